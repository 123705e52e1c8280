#include "platform/widgets/TDBGridAccessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>

#include "platform/widgets/TDBGrid.h"

namespace vandrel {

namespace {

TDBGridAccessible* tableOf(TDBGrid* grid)
{
    return grid ? dynamic_cast<TDBGridAccessible*>(QAccessible::queryAccessibleInterface(grid))
                : nullptr;
}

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
    QPointer<TDBGrid> m_grid;
    int m_row;
    int m_column;
};

class GridCell : public GridPart, public QAccessibleTableCellInterface {
public:
    using GridPart::GridPart;

    QModelIndex modelIndex() const
    {
        return grid() && grid()->model() ? grid()->model()->index(row(), column()) : QModelIndex();
    }

    // The open editor is the child of the cell it edits.
    QAccessibleInterface* editor() const
    {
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
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex index = modelIndex();
        s.selectable = true;
        s.focusable = true;
        s.selected = grid()->selectionModel()->isSelected(index);
        s.focused = grid()->hasFocus() && grid()->currentIndex() == index;
        if (!grid()->viewport()->rect().intersects(grid()->visualRect(index))) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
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
        const TDBGridAccessible* table = tableOf(grid());
        QAccessibleInterface* header = table ? table->part(atRow, atColumn) : nullptr;
        return header ? QList<QAccessibleInterface*> { header } : QList<QAccessibleInterface*> {};
    }
};

/// A column's title (row -1) or a row's indicator (column -1).
class GridHeader : public GridPart, public QAccessibleActionInterface {
public:
    using GridPart::GridPart;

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
        TDBGridAccessible* table = tableOf(grid());
        if (name == QAccessibleActionInterface::pressAction() && table) {
            table->sortByColumn(column());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

/// The cell editor: a line of text whose parent, for a reader, is its cell.
class GridCellEditor : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    GridCellEditor(QLineEdit* editor, TDBGrid* grid)
        : QAccessibleWidget(editor, QAccessible::EditableText)
        , m_grid(grid)
    {
    }

    QLineEdit* line() const { return static_cast<QLineEdit*>(widget()); }

    QAccessibleInterface* parent() const override
    {
        TDBGridAccessible* table = tableOf(m_grid.data());
        if (!table) {
            return QAccessibleWidget::parent();
        }
        const QModelIndex index = m_grid->currentIndex();
        QAccessibleInterface* cell
            = index.isValid() ? table->cellAt(index.row(), index.column()) : nullptr;
        return cell ? cell : table;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return line()->text();
        }
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value) {
            line()->setText(text);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !line()->isReadOnly();
        s.selectableText = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
        if (selectionIndex == 0 && line()->hasSelectedText()) {
            *startOffset = line()->selectionStart();
            *endOffset = line()->selectionEnd();
        }
    }
    int selectionCount() const override { return line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0) {
            line()->deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0) {
            line()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return line()->cursorPosition(); }
    void setCursorPosition(int position) override { line()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = line()->text();
        if (startOffset < 0 || startOffset > endOffset || startOffset > all.size()) {
            return {};
        }
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(line()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Where the character stands when the text starts at the left of
        // the line, as a short cell's text does.
        const QString all = line()->text();
        if (offset < 0 || offset >= all.size()) {
            return {};
        }
        const QFontMetrics metrics = line()->fontMetrics();
        const QRect inside = line()->contentsRect().marginsRemoved(line()->textMargins());
        const int x = inside.left() + metrics.horizontalAdvance(all.left(offset));
        const QRect local(
            x, inside.top(), metrics.horizontalAdvance(all.at(offset)), inside.height());
        return globalRect(line(), local);
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return line()->cursorPositionAt(line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        line()->setCursorPosition(endIndex);
        line()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

    // QAccessibleEditableTextInterface: through the line's own editing, so
    // that the grid hears of it as typing.
    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        line()->setSelection(startOffset, endOffset - startOffset);
        line()->insert(text);
    }

private:
    QPointer<TDBGrid> m_grid;
};

/// The grid whose viewport holds `editor`, or nullptr.
TDBGrid* gridOfEditor(QObject* editor)
{
    QObject* viewport = editor->parent();
    auto* grid = viewport ? qobject_cast<TDBGrid*>(viewport->parent()) : nullptr;
    return grid && grid->viewport() == viewport ? grid : nullptr;
}

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vandrel::TDBGrid")) {
        if (auto* grid = qobject_cast<TDBGrid*>(object)) {
            return new TDBGridAccessible(grid);
        }
    }
    if (className == QLatin1String("QLineEdit")) {
        if (TDBGrid* grid = gridOfEditor(object)) {
            return new GridCellEditor(static_cast<QLineEdit*>(object), grid);
        }
    }
    return nullptr;
}

// --- focus events ------------------------------------------------------------------

QAccessible::UpdateHandler g_previousHandler = nullptr;
/// What a reader was last told has the focus.
QAccessible::Id g_lastFocus = 0;

void filterEvent(QAccessibleEvent* event);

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
        if (grid && event->child() < 0) {
            // The grid took the focus: a reader is told of its current cell,
            // once, and of nothing while the grid holds its announcements.
            const QModelIndex current = grid->currentIndex();
            TDBGridAccessible* table = tableOf(grid);
            if (!current.isValid() || !table) {
                g_lastFocus = QAccessible::uniqueId(event->accessibleInterface());
                passOn(event);
            } else if (table->announcing()) {
                AnnounceGridCell(grid, current);
            }
            return;
        }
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

TDBGrid* TDBGridAccessible::grid() const
{
    return static_cast<TDBGrid*>(widget());
}

bool TDBGridAccessible::announcing() const
{
    return grid()->announcing();
}

void TDBGridAccessible::sortByColumn(int column)
{
    grid()->titleClicked(column);
}

void TDBGridAccessible::forgetParts()
{
    for (const auto& part : m_parts) {
        QAccessible::deleteAccessibleInterface(part.second);
    }
    m_parts.clear();
}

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
    QAccessibleInterface* made = nullptr;
    if (row < 0 || column < 0) {
        made = new GridHeader(grid(), row, column);
    } else {
        made = new GridCell(grid(), row, column);
    }
    m_parts[{ row, column }] = QAccessible::registerAccessibleInterface(made);
    return made;
}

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
    return part(inRows / (columns + 1), inRows % (columns + 1) - 1);
}

int TDBGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* p = dynamic_cast<const GridPart*>(child);
    if (!p || p->parent() != this || !p->isValid()) {
        return -1;
    }
    return indexOfPart(p->row(), p->column());
}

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
    if (grid()->hasFocus() && current.isValid()) {
        return part(current.row(), current.column());
    }
    return QAccessibleWidget::focusChild();
}

void* TDBGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface) {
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
            g_lastFocus = 0;
        }
    });
}

void AnnounceGridCell(TDBGrid* grid, const QModelIndex& index)
{
    TDBGridAccessible* table = tableOf(grid);
    QAccessibleInterface* cell
        = table && index.isValid() ? table->cellAt(index.row(), index.column()) : nullptr;
    if (!cell || QAccessible::uniqueId(cell) == g_lastFocus) {
        return;
    }
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace vandrel
