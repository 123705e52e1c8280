/*
 * Presents the grid to screen readers as a table whose titles, row indicators and cells are
 * accessible parts, and turns a focus on the grid into a focus on its current cell. Once
 * installed, the factory makes a table interface for a grid, and the table makes parts when asked
 * and keeps their ids by place until the model changes shape. Focus events pass through an update
 * handler, which records the last one told so that the same cell is not announced twice. Rows here
 * are model rows, so a reader sees the grid's window and not the whole data set.
 */
#include "platform/widgets/TDBGridAccessible.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDBGridCellAccessible.h"
#include "platform/widgets/TDBGridEditorAccessible.h"

namespace vandrel {

namespace {

// Qt asks with the class name of the object and then of its base classes, so nullptr leaves the
// object to the next name or factory. Line edits elsewhere in the application are left alone this
// way when GridOfEditor finds no grid.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vandrel::TDBGrid")) {
        if (auto* grid = qobject_cast<TDBGrid*>(object)) {
            return new TDBGridAccessible(grid);
        }
    }
    if (className == QLatin1String("QLineEdit")) {
        if (TDBGrid* grid = GridOfEditor(object)) {
            return MakeGridEditorAccessible(object, grid);
        }
    }
    return nullptr;
}

// --- focus events ------------------------------------------------------------------

QAccessible::UpdateHandler g_previousHandler = nullptr;
/// What a reader was last told has the focus.
QAccessible::Id g_lastFocus = 0;

void filterEvent(QAccessibleEvent* event);

// The handler steps aside for the length of one call. With filterEvent still installed,
// updateAccessibility would call it again, and that would call passOn without end.
void passOn(QAccessibleEvent* event)
{
    if (g_previousHandler) {
        g_previousHandler(event);
        return;
    }
    // Qt hands an event to the platform only with no handler in place.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filterEvent);
}

void filterEvent(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus) {
        auto* grid = qobject_cast<TDBGrid*>(event->object());
        // A negative child means the event is about the grid itself and not one of its children.
        if (grid && event->child() < 0) {
            // The grid took the focus: a reader is told of its current cell,
            // once, and of nothing while the grid holds its announcements.
            const QModelIndex current = grid->currentIndex();
            TDBGridAccessible* table = TDBGridAccessible::of(grid);
            // With no current cell, as in an empty grid, the focus is told of the grid itself.
            if (!current.isValid() || !table) {
                g_lastFocus = QAccessible::uniqueId(event->accessibleInterface());
                passOn(event);
            } else if (table->announcing()) {
                // This sends a second focus event, which comes back through filterEvent and is
                // recorded and passed on below. It must not name the grid as its object, or it
                // would be taken for the grid's own focus again.
                AnnounceGridCell(grid, current);
            }
            return;
        }
        // Focus on other objects is recorded too, so that coming back to the same cell from
        // another field is announced.
        if (QAccessibleInterface* focused = event->accessibleInterface()) {
            g_lastFocus = QAccessible::uniqueId(focused);
        }
    }
    passOn(event);
}

} // namespace

// --- the table ---------------------------------------------------------------------

TDBGridAccessible::TDBGridAccessible(TDBGrid* grid)
    : QAccessibleWidget(grid, QAccessible::Table)
{
    // Qt's view tells of its model's changes only while a reader listens
    // (modelChange); parts made while none did must not outlive them either.
    const QAbstractItemModel* model = grid->model();
    const auto forget = [this] { forgetParts(); };
    // The lambda holds this interface, but the connections live as long as the grid, so they are
    // kept for the destructor to cut.
    m_modelChanges = {
        QObject::connect(model, &QAbstractItemModel::modelReset, grid, forget),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, grid, forget),
        QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, forget),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, grid, forget),
        QObject::connect(model, &QAbstractItemModel::columnsInserted, grid, forget),
        QObject::connect(model, &QAbstractItemModel::columnsRemoved, grid, forget),
    };
}

TDBGridAccessible::~TDBGridAccessible()
{
    for (const QMetaObject::Connection& c : m_modelChanges) {
        QObject::disconnect(c);
    }
    forgetParts();
}

// Qt makes an object's interface once and keeps it, so InstallGridAccessibility must run before a
// grid is first queried. Otherwise the interface is of another kind and this gives nullptr.
TDBGridAccessible* TDBGridAccessible::of(TDBGrid* grid)
{
    return grid ? dynamic_cast<TDBGridAccessible*>(QAccessible::queryAccessibleInterface(grid))
                : nullptr;
}

TDBGrid* TDBGridAccessible::grid() const
{
    return static_cast<TDBGrid*>(widget());
}

// The grid's announcing is private and this class is its friend, so filterEvent asks through here.
bool TDBGridAccessible::announcing() const
{
    return grid()->announcing();
}

void TDBGridAccessible::sortByColumn(int column)
{
    grid()->titleClicked(column);
}

// The parts belong to Qt's registry and are deleted through it; the map holds only ids. A pointer
// got from part() must not be kept across this call.
void TDBGridAccessible::forgetParts()
{
    for (const auto& part : m_parts) {
        QAccessible::deleteAccessibleInterface(part.second);
    }
    m_parts.clear();
}

// Row -1 stands for the titles and column -1 for the row indicators; both at once is the empty
// corner and gives nullptr, as does a place past the end. A part is made on first request and
// registered, which hands its ownership to Qt.
QAccessibleInterface* TDBGridAccessible::part(int row, int column) const
{
    const QAbstractItemModel* model = grid()->model();
    if (!model || row < -1 || column < -1 || (row < 0 && column < 0) || row >= model->rowCount()
        || column >= model->columnCount()) {
        return nullptr;
    }
    const auto known = m_parts.find({ row, column });
    if (known != m_parts.end()) {
        return QAccessible::accessibleInterface(known->second);
    }
    QAccessibleInterface* made = MakeGridPartAccessible(grid(), row, column);
    m_parts[{ row, column }] = QAccessible::registerAccessibleInterface(made);
    return made;
}

// Titles come first, then each row. With 3 columns the titles are 0 to 2, the indicator of row 0
// is 3, and the cell in row 1, column 2 is 3 + 1 * 4 + 2 + 1 = 10. child() undoes this sum, so the
// two must change together.
int TDBGridAccessible::indexOfPart(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0) {
        return column;
    }
    // Each row: its indicator, then its cells.
    return columns + row * (columns + 1) + column + 1;
}

int TDBGridAccessible::childCount() const
{
    const int columns = columnCount();
    // Without columns the indicators are not counted either, which matches child().
    return columns == 0 ? 0 : columns + rowCount() * (columns + 1);
}

QAccessibleInterface* TDBGridAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0) {
        return nullptr;
    }
    if (index < columns) {
        return part(-1, index);
    }
    const int inRows = index - columns;
    // Index 10 with 3 columns leaves 7: 7 / 4 is row 1, and 7 % 4 - 1 is column 2. A remainder of
    // 0 gives column -1, the indicator.
    return part(inRows / (columns + 1), inRows % (columns + 1) - 1);
}

int TDBGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    int row = 0;
    int column = 0;
    // A part of another grid can have the same place, so its parent is compared as well.
    if (!GridPartPlace(child, &row, &column) || child->parent() != this || !child->isValid()) {
        return -1;
    }
    return indexOfPart(row, column);
}

// Takes screen coordinates and tries both headers before the cells. Past the last section
// logicalIndexAt gives -1, which makes the place (-1, -1) and so nullptr.
QAccessibleInterface* TDBGridAccessible::childAt(int x, int y) const
{
    const QPoint at(x, y);
    QHeaderView* titles = grid()->horizontalHeader();
    if (titles->isVisible() && titles->rect().contains(titles->viewport()->mapFromGlobal(at))) {
        return part(-1, titles->logicalIndexAt(titles->viewport()->mapFromGlobal(at)));
    }
    QHeaderView* rows = grid()->verticalHeader();
    if (rows->isVisible() && rows->rect().contains(rows->viewport()->mapFromGlobal(at))) {
        return part(rows->logicalIndexAt(rows->viewport()->mapFromGlobal(at)), -1);
    }
    const QModelIndex index = grid()->indexAt(grid()->viewport()->mapFromGlobal(at));
    return index.isValid() ? part(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* TDBGridAccessible::focusChild() const
{
    const QModelIndex current = grid()->currentIndex();
    // While a cell editor has the focus the grid itself does not, and the base class answers.
    if (grid()->hasFocus() && current.isValid()) {
        return part(current.row(), current.column());
    }
    return QAccessibleWidget::focusChild();
}

void* TDBGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface) {
        // The cast matters: the caller reads the void pointer as a table interface, which is not
        // where this object starts.
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* TDBGridAccessible::caption() const
{
    return nullptr;
}

QAccessibleInterface* TDBGridAccessible::summary() const
{
    return nullptr;
}

QAccessibleInterface* TDBGridAccessible::cellAt(int row, int column) const
{
    // Negative places are refused here because part() would answer them with a title or an
    // indicator.
    return row >= 0 && column >= 0 ? part(row, column) : nullptr;
}

int TDBGridAccessible::selectedCellCount() const
{
    return static_cast<int>(grid()->selectionModel()->selectedIndexes().size());
}

QList<QAccessibleInterface*> TDBGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : grid()->selectionModel()->selectedIndexes()) {
        if (QAccessibleInterface* cell = part(index.row(), index.column())) {
            cells.append(cell);
        }
    }
    return cells;
}

QString TDBGridAccessible::columnDescription(int column) const
{
    return grid()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString TDBGridAccessible::rowDescription(int row) const
{
    // Without such a text from the model this is an empty string.
    return grid()->model()->headerData(row, Qt::Vertical, Qt::AccessibleTextRole).toString();
}

int TDBGridAccessible::selectedColumnCount() const
{
    return static_cast<int>(selectedColumns().size());
}

int TDBGridAccessible::selectedRowCount() const
{
    return static_cast<int>(selectedRows().size());
}

int TDBGridAccessible::columnCount() const
{
    return grid()->model() ? grid()->model()->columnCount() : 0;
}

int TDBGridAccessible::rowCount() const
{
    return grid()->model() ? grid()->model()->rowCount() : 0;
}

// Qt lists a column only when all its rows are selected, so one selected cell gives an empty list
// unless the grid has a single row. selectedRows() works likewise across the columns.
QList<int> TDBGridAccessible::selectedColumns() const
{
    QList<int> columns;
    for (const QModelIndex& index : grid()->selectionModel()->selectedColumns()) {
        columns.append(index.column());
    }
    return columns;
}

QList<int> TDBGridAccessible::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : grid()->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    return rows;
}

bool TDBGridAccessible::isColumnSelected(int column) const
{
    return grid()->selectionModel()->isColumnSelected(column, QModelIndex());
}

bool TDBGridAccessible::isRowSelected(int row) const
{
    return grid()->selectionModel()->isRowSelected(row, QModelIndex());
}

// The grid selects one cell, the current one, which only its own moves set:
// a reader cannot select rows or columns.
bool TDBGridAccessible::selectRow(int)
{
    return false;
}

bool TDBGridAccessible::selectColumn(int)
{
    return false;
}

bool TDBGridAccessible::unselectRow(int)
{
    return false;
}

bool TDBGridAccessible::unselectColumn(int)
{
    return false;
}

// When a model signal has already dropped the parts, the second call finds the map empty and does
// nothing.
void TDBGridAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // A part reads its text when asked, so changed data needs nothing; rows
    // or columns that came, went or moved leave places that stand for
    // others, which are made anew when next asked for.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
        forgetParts();
    }
}

// --- installing ------------------------------------------------------------------

void InstallGridAccessibility()
{
    static bool installed = false;
    // A second run would store filterEvent as its own previous handler, and passOn would then call
    // it without end. The application object must exist by the first run, since the connection
    // below needs it.
    if (installed) {
        return;
    }
    installed = true;
    QAccessible::installFactory(factory);
    g_previousHandler = QAccessible::installUpdateHandler(&filterEvent);
    // Back from another window or program, the cell is told again: it is
    // news to a reader that followed the focus elsewhere.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (!now) {
            // No part has the id 0, so the next cell is told whichever it is.
            g_lastFocus = 0;
        }
    });
}

// Does nothing for an invalid index or the cell last told. It does not look at announcing(), which
// is for the caller to check, and leaves g_lastFocus to filterEvent, which the event reaches
// before this returns.
void AnnounceGridCell(TDBGrid* grid, const QModelIndex& index)
{
    TDBGridAccessible* table = TDBGridAccessible::of(grid);
    QAccessibleInterface* cell
        = table && index.isValid() ? table->cellAt(index.row(), index.column()) : nullptr;
    if (!cell || QAccessible::uniqueId(cell) == g_lastFocus) {
        return;
    }
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace vandrel
