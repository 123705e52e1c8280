#include "platform/widgets/TDBGridModel.h"

#include <QTimer>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"

namespace vandrel {

namespace {

// How long a row the file would not give is left empty before it is asked
// for again.
constexpr int kAskAgainMs = 300;

} // namespace

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TDBGridModel::~TDBGridModel()
{
    if (m_dataSet) {
        m_dataSet->RemoveObserver(this);
    }
}

void TDBGridModel::SetDataSet(TTable* dataSet)
{
    beginResetModel();
    if (m_dataSet) {
        m_dataSet->RemoveObserver(this);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->AddObserver(this);
    }
    m_rows = m_dataSet && m_dataSet->Active() ? m_dataSet->RowCount() : 0;
    endResetModel();
}

void TDBGridModel::SetColumns(std::vector<TColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

TField* TDBGridModel::FieldAt(int column) const
{
    return column >= 0 && column < static_cast<int>(m_columns.size())
        ? m_columns[static_cast<std::size_t>(column)].Field
        : nullptr;
}

int TDBGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

void TDBGridModel::askAgainLater() const
{
    if (m_askAgainQueued) {
        return;
    }
    m_askAgainQueued = true;
    auto* self = const_cast<TDBGridModel*>(this);
    QTimer::singleShot(kAskAgainMs, self, [self] {
        self->m_askAgainQueued = false;
        if (self->m_rows > 0 && !self->m_columns.empty()) {
            emit self->dataChanged(self->index(0, 0),
                self->index(self->m_rows - 1, static_cast<int>(self->m_columns.size()) - 1));
        }
    });
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const
{
    // Between a change of state and the announcement of the rows that came
    // or went, the view may still ask for a row the data set no longer has.
    if (!index.isValid() || !m_dataSet || !m_dataSet->Active() || index.row() >= m_rows
        || index.row() >= m_dataSet->RowCount()) {
        return {};
    }
    const TColumn& column = m_columns[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (!column.Field) {
            return {};
        }
        std::string text;
        try {
            m_dataSet->ReadRow(index.row(), [&] {
                text = role == Qt::EditRole ? column.Field->Text() : column.Field->DisplayText();
            });
        } catch (const EDatabaseError&) {
            // Another program holds the file past the busy timeout while the
            // grid paints: a box in the middle of painting helps nobody, so
            // the row shows empty for now and is asked for again shortly.
            askAgainLater();
            return {};
        }
        return QString::fromStdString(text);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
    case Qt::AccessibleDescriptionRole:
        // A screen reader reads a cell's value with its column and row.
        return QStringLiteral("%1, fila %2").arg(column.Title).arg(index.row() + 1);
    default:
        return {};
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0
        && section < static_cast<int>(m_columns.size())) {
        const TColumn& column = m_columns[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) {
            return column.Title;
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(column.TitleAlignment | Qt::AlignVCenter);
        }
    }
    return {};
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TField* field = FieldAt(index.column());
    if (field && !field->ReadOnly && !field->Calculated && m_dataSet && m_dataSet->CanModify()) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

void TDBGridModel::DataSetEvent(DataEvent event, const TField*)
{
    const int rows = m_dataSet && m_dataSet->Active() ? m_dataSet->RowCount() : 0;
    switch (event) {
    case DataEvent::ActiveChanged:
        beginResetModel();
        m_rows = rows;
        endResetModel();
        break;
    case DataEvent::DataSetChanged:
        if (rows != m_rows) {
            // Rows came or went: a new entry appeared or a saved or deleted
            // one moved the rest. Counting them anew is all the view needs.
            beginResetModel();
            m_rows = rows;
            endResetModel();
        } else if (m_rows > 0) {
            emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
        }
        break;
    case DataEvent::RecordChanged:
        if (m_dataSet->CurrentRow() >= 0 && m_dataSet->CurrentRow() < m_rows) {
            const int row = m_dataSet->CurrentRow();
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
        break;
    case DataEvent::StateChanged:
    case DataEvent::Scrolled:
    case DataEvent::UpdateRecord:
        break;
    }
    emit dataSetEvent(event);
}

} // namespace vandrel
