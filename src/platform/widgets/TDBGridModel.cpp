#include "platform/widgets/TDBGridModel.h"

#include <algorithm>

#include <QTimer>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"
#include "platform/widgets/ErrorBox.h"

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
    m_base = 0;
    countRows();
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

void TDBGridModel::countRows()
{
    m_total = m_dataSet && m_dataSet->Active() ? m_dataSet->RowCount() : 0;
    m_rows = std::min(m_total, m_limit);
    m_base = std::clamp(m_base, 0, m_total - m_rows);
}

void TDBGridModel::SetWindowLimit(int rows)
{
    beginResetModel();
    m_limit = std::max(1, rows);
    countRows();
    endResetModel();
}

int TDBGridModel::ModelRow(int row) const
{
    const int r = row - m_base;
    return r >= 0 && r < m_rows ? r : -1;
}

void TDBGridModel::MoveWindow(int base)
{
    base = std::clamp(base, 0, m_total - m_rows);
    if (base == m_base) {
        return;
    }
    // The rows keep their number of model rows, each now another entry: to
    // a view that is a reordering, told with the hint that spares the
    // columns' header.
    const int shift = m_base - base;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        const int row = i.row() + shift;
        to.append(row >= 0 && row < m_rows ? index(row, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    m_base = base;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TDBGridModel::allRowsChanged()
{
    if (m_rows > 0 && !m_columns.empty()) {
        emit dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_columns.size()) - 1));
    }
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
        self->allRowsChanged();
    });
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const
{
    // Between a change of state and the announcement of the rows that came
    // or went, the view may still ask for a row the data set no longer has.
    const int row = m_base + index.row();
    if (!index.isValid() || !m_dataSet || !m_dataSet->Active() || index.row() >= m_rows
        || row >= m_dataSet->RowCount()) {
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
            m_dataSet->ReadRow(row, [&] {
                text = role == Qt::EditRole ? column.Field->Text() : column.Field->DisplayText();
            });
        } catch (const EDatabaseError& error) {
            // Another program holds the file past the busy timeout while the
            // grid paints: a box in the middle of painting helps nobody, so
            // the row shows empty for now and is asked for again shortly.
            // Any other failure is shown once the paint is over, once, as
            // the watcher's are, and not asked for again until the user acts.
            if (ChangeWatcher::IsLock(error)) {
                askAgainLater();
            } else if (m_dataSet->Watcher().Report(error)) {
                QTimer::singleShot(
                    0, const_cast<TDBGridModel*>(this), [error] { ShowException(error); });
            }
            return {};
        }
        return QString::fromStdString(text);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
    case Qt::AccessibleDescriptionRole:
        // A screen reader reads a cell's value with its column and its row
        // in the ledger, wherever the window stands.
        return QStringLiteral("%1, fila %2").arg(column.Title).arg(row + 1);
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
        if (role == Qt::AccessibleDescriptionRole) {
            // What the arrow in the title shows, for a screen reader.
            const bool sorted = m_dataSet && m_dataSet->Active() && column.Field
                && m_dataSet->SortField() == column.Field;
            if (!sorted) {
                return QString();
            }
            return m_dataSet->SortDescending() ? QStringLiteral("orden descendente")
                                               : QStringLiteral("orden ascendente");
        }
    }
    if (orientation == Qt::Vertical && role == Qt::AccessibleTextRole && section >= 0
        && section < m_rows) {
        // The indicator's mark in words: the current row, and whether its
        // entry is being changed or is a new one.
        const int row = m_base + section;
        QString name = QStringLiteral("Fila %1").arg(row + 1);
        if (m_dataSet && m_dataSet->Active() && row == m_dataSet->CurrentRow()) {
            switch (m_dataSet->State()) {
            case DataSetState::Edit:
                name += QStringLiteral(", actual, en edición");
                break;
            case DataSetState::Insert:
                name += QStringLiteral(", actual, nueva");
                break;
            default:
                name += QStringLiteral(", actual");
                break;
            }
        }
        return name;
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
    switch (event) {
    case DataEvent::ActiveChanged:
        beginResetModel();
        m_base = 0;
        countRows();
        endResetModel();
        break;
    case DataEvent::DataSetChanged: {
        const int rows
            = std::min(m_dataSet && m_dataSet->Active() ? m_dataSet->RowCount() : 0, m_limit);
        if (rows != m_rows) {
            // Rows came or went: a new entry appeared or a saved or deleted
            // one moved the rest. Counting them anew is all the view needs.
            beginResetModel();
            countRows();
            endResetModel();
        } else {
            // A window as long as before, its rows perhaps others now: the
            // grid puts its current cell back on the current entry.
            countRows();
            allRowsChanged();
        }
        break;
    }
    case DataEvent::RecordChanged: {
        const int row = ModelRow(m_dataSet->CurrentRow());
        if (row >= 0) {
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
        break;
    }
    case DataEvent::StateChanged:
    case DataEvent::Scrolled:
    case DataEvent::UpdateRecord:
    case DataEvent::WorkChanged:
        break;
    }
    emit dataSetEvent(event);
}

} // namespace vandrel
