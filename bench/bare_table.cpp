// The floor of Qt itself for the grid: a plain QTableView over a model of
// N rows that keeps no data, in a window of the main window's size:
// `vandrel_bare_table N WIDTH HEIGHT`. Its start, keys and memory are what
// Qt alone costs.

#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>

namespace {

class CountedRows : public QAbstractTableModel {
public:
    explicit CountedRows(int rows)
        : m_rows(rows)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 5;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole) {
            return {};
        }
        return QStringLiteral("Asiento %1").arg(index.row() * 5 + index.column());
    }

private:
    int m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CountedRows model(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0);
    QTableView view;
    view.setModel(&model);
    view.setWindowTitle(QStringLiteral("Vandrel bare table"));
    view.resize(argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 688,
        argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 433);
    view.show();
    view.setFocus();
    view.setCurrentIndex(model.index(0, 0));
    return app.exec();
}
