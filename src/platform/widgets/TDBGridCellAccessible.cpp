/*
 * Answers a screen reader's questions about the grid's cells, column titles and row indicators by
 * asking the live grid, its model and its headers at each call. A part stores a guarded pointer to
 * the grid and a (row, column) pair, so it can outlive both the entry it showed and the grid
 * itself. The factory at the end picks a cell or a header by the sign of that pair, and
 * GridPartPlace reads the pair back from an interface. Links up and across, from cell to table and
 * to its headings, go through the table's interface.
 */
#include "platform/widgets/TDBGridCellAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>

#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDBGridAccessible.h"

namespace vandrel {

namespace {

// Maps a rectangle of the widget to the screen: with the widget's corner at (100, 200), (10, 20)
// sized 80 x 18 becomes (110, 220) with the same size. A null rectangle, as a hidden cell gives,
// stays null; moved, it would name the widget's corner as the cell's place.
QRect globalRect(const QWidget* widget, QRect local)
{
    return local.isNull() ? QRect() : local.translated(widget->mapToGlobal(QPoint(0, 0)));
}

/// A cell, a column title or a row's indicator: a part of the table with no
/// widget of its own, standing for a place in the model, not for an entry.
class GridPart : public QAccessibleInterface {
public:
    GridPart(TDBGrid* grid, int row, int column)
        : m_grid(grid)
        , m_row(row)
        , m_column(column)
    {
    }

    int row() const { return m_row; }
    int column() const { return m_column; }

    // Checks upper bounds only, since -1 is a proper coordinate of a title or an indicator. A
    // title thus stays valid in an empty table (-1 < 0), while a cell at row 0 does not. A part
    // kept from a longer table turns invalid by itself when the rows shrink.
    bool isValid() const override
    {
        if (!m_grid || !m_grid->model()) {
            return false;
        }
        const QAbstractItemModel* model = m_grid->model();
        return m_row < model->rowCount() && m_column < model->columnCount();
    }
    // No object of its own: an event about a part names it by its id.
    QObject* object() const override { return nullptr; }
    // The handle of the top-level window, because a child widget such as the grid need not have a
    // native window of its own.
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_grid.data());
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override { }

protected:
    TDBGrid* grid() const { return m_grid.data(); }

private:
    // Guarded, as a reader may still hold the part after the grid is destroyed; it then reads
    // null, which the methods test before using the grid.
    QPointer<TDBGrid> m_grid;
    int m_row;
    int m_column;
};

class GridCell : public GridPart, public QAccessibleTableCellInterface {
public:
    using GridPart::GridPart;

    // Looked up anew at each call instead of being stored, since an index does not survive a model
    // reset. A place outside the model gives an invalid index, whose data reads as empty.
    QModelIndex modelIndex() const
    {
        return grid() && grid()->model() ? grid()->model()->index(row(), column()) : QModelIndex();
    }

    // The open editor is the child of the cell it edits.
    QAccessibleInterface* editor() const
    {
        // The grid has one open editor at a time, on its current cell, so comparing the current
        // index tells whether it belongs here. GridCellEditor::parent() finds its cell by the same
        // index; the two must agree, or a reader going down and up again would land elsewhere.
        QLineEdit* editor = grid() ? grid()->CellEditor() : nullptr;
        if (!editor || grid()->currentIndex() != modelIndex()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(editor);
    }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? editor() : nullptr;
    }
    int childCount() const override { return editor() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child == editor() ? 0 : -1;
    }

    // The name is the cell's value and the description its place, which TDBGridModel counts in the
    // data set and not in the window: with the window starting at row 100, model row 20 reads
    // "fila 121".
    QString text(QAccessible::Text t) const override
    {
        const QModelIndex index = modelIndex();
        switch (t) {
        case QAccessible::Name:
            return index.data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        if (!grid()) {
            return {};
        }
        return globalRect(grid()->viewport(), grid()->visualRect(modelIndex()));
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Comes first because it also covers a missing grid or model, which the lines below use
        // unchecked.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex index = modelIndex();
        s.selectable = true;
        s.focusable = true;
        s.selected = grid()->selectionModel()->isSelected(index);
        // The current cell counts as focused only while the grid itself has the focus; without it,
        // a reader would find a focused cell in an inactive grid.
        s.focused = grid()->hasFocus() && grid()->currentIndex() == index;
        // A cell scrolled out of view still exists for the reader, so it is marked as out of sight
        // and not as invalid. One that shows in part still intersects the viewport and stays
        // visible.
        if (!grid()->viewport()->rect().intersects(grid()->visualRect(index))) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the cell interface is a second base class at another address in the
        // object, and a plain this turned into void* would point at the wrong one.
        return type == QAccessible::TableCellInterface
            ? static_cast<QAccessibleTableCellInterface*>(this)
            : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return grid() && grid()->selectionModel()->isSelected(modelIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        return headerCell(-1, column());
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerCell(row(), -1); }
    int columnIndex() const override { return column(); }
    int rowIndex() const override { return row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // The title of a column (atRow -1) or the indicator of a row (atColumn -1).
    QList<QAccessibleInterface*> headerCell(int atRow, int atColumn) const
    {
        // When another interface stands in for the grid's, there is no table to ask, and the list
        // comes back empty instead of holding a null entry.
        const TDBGridAccessible* table = TDBGridAccessible::of(grid());
        QAccessibleInterface* header = table ? table->part(atRow, atColumn) : nullptr;
        return header ? QList<QAccessibleInterface*> { header } : QList<QAccessibleInterface*> {};
    }
};

/// A column's title (row -1) or a row's indicator (column -1).
class GridHeader : public GridPart, public QAccessibleActionInterface {
public:
    using GridPart::GridPart;

    // The row's sign decides alone, and section() follows the same test: (-1, 3) is section 3 of
    // the horizontal header, (5, -1) section 5 of the vertical one.
    Qt::Orientation orientation() const { return row() < 0 ? Qt::Horizontal : Qt::Vertical; }
    int section() const { return row() < 0 ? column() : row(); }
    QHeaderView* header() const
    {
        if (!grid()) {
            return nullptr;
        }
        return orientation() == Qt::Horizontal ? grid()->horizontalHeader()
                                               : grid()->verticalHeader();
    }

    QString text(QAccessible::Text t) const override
    {
        if (!grid() || !grid()->model()) {
            return {};
        }
        const QAbstractItemModel* model = grid()->model();
        if (t == QAccessible::Name) {
            // The title, or the indicator's mark in words.
            const int role
                = orientation() == Qt::Horizontal ? Qt::DisplayRole : Qt::AccessibleTextRole;
            return model->headerData(section(), orientation(), role).toString();
        }
        if (t == QAccessible::Description && orientation() == Qt::Horizontal) {
            // Which way the rows are sorted by this column, if they are.
            return model->headerData(section(), orientation(), Qt::AccessibleDescriptionRole)
                .toString();
        }
        return {};
    }
    QRect rect() const override
    {
        QHeaderView* h = header();
        if (!h) {
            return {};
        }
        // The header takes the logical section and allows for scrolling and moved columns. A title
        // at 120, 80 wide, in a header 22 high gives (120, 0, 80, 22); for an indicator the
        // position and size run down the header instead.
        const int at = h->sectionViewportPosition(section());
        const int size = h->sectionSize(section());
        const QRect local = orientation() == Qt::Horizontal ? QRect(at, 0, size, h->height())
                                                            : QRect(0, at, h->width(), size);
        return globalRect(h->viewport(), local);
    }
    QAccessible::Role role() const override
    {
        return orientation() == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QHeaderView* h = header();
        if (!isValid() || !h) {
            s.invalid = true;
            return s;
        }
        if (h->isHidden() || h->isSectionHidden(section())) {
            s.invisible = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // An indicator is refused here, so a reader is offered no action on it, although the class
        // has the methods for one.
        return type == QAccessible::ActionInterface && orientation() == Qt::Horizontal
            ? static_cast<QAccessibleActionInterface*>(this)
            : nullptr;
    }

    // QAccessibleActionInterface: a column's title sorts by its column.
    QStringList actionNames() const override
    {
        return { QAccessibleActionInterface::pressAction() };
    }
    QString localizedActionName(const QString& name) const override
    {
        return name == QAccessibleActionInterface::pressAction() ? QStringLiteral("Ordenar")
                                                                 : QString();
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return name == QAccessibleActionInterface::pressAction()
            ? QStringLiteral("Ordena por esta columna: ascendente, descendente, orden de la tabla")
            : QString();
    }
    void doAction(const QString& name) override
    {
        // The table does the sorting, so that a press and a click share one path. An unknown
        // action name, or a grid without its own table interface, leaves the order as it is.
        TDBGridAccessible* table = TDBGridAccessible::of(grid());
        if (name == QAccessibleActionInterface::pressAction() && table) {
            table->sortByColumn(column());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

} // namespace

// Makes a new object at each call, which belongs to the caller until it is registered with the
// cache. Any negative coordinate gives a header: (-1, 3) a title, (5, -1) an indicator, (5, 3) a
// cell.
QAccessibleInterface* MakeGridPartAccessible(TDBGrid* grid, int row, int column)
{
    if (row < 0 || column < 0) {
        return new GridHeader(grid, row, column);
    }
    return new GridCell(grid, row, column);
}

bool GridPartPlace(const QAccessibleInterface* part, int* row, int* column)
{
    // The cast fails for null as well as for foreign interfaces; row and column are then left
    // untouched, so the result must be tested before they are read.
    const auto* p = dynamic_cast<const GridPart*>(part);
    if (!p) {
        return false;
    }
    *row = p->row();
    *column = p->column();
    return true;
}

} // namespace vandrel
