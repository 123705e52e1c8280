#include "platform/widgets/TDBGrid.h"

#include <chrono>
#include <exception>

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TDBGridAccessible.h"
#include "platform/widgets/TDBGridIndicator.h"
#include "platform/widgets/TFindBar.h"

namespace vandrel {

namespace {

const char* const kDeleteQuestion = "Delete record?";
// How often the grid asks whether another program changed the file: a
// commit elsewhere shows within a second.
// A row is this much taller than a line of the grid's font until it is set.
constexpr int kRowPadding = 3;
const char* const kDeleteCaption = "Confirm";

char32_t firstCodePoint(const QString& text)
{
    const auto ucs4 = text.toUcs4();
    return ucs4.isEmpty() ? 0 : static_cast<char32_t>(ucs4.front());
}

bool isTypedText(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const QString text = event->text();
    return !text.isEmpty() && text.front().isPrint();
}

// What a key does in the grid.
enum class GridAction {
    OpenEditor,
    ApplyOrOpenEditor,
    DropTextOrCancel,
    InsertEntry,
    DeleteEntry,
    NextRow,
    PreviousRow,
    NextCell,
    PreviousCell,
    /// Ctrl+Tab, Qt's convention for item views: on to the window's next
    /// control (previous with Shift).
    LeaveGrid,
    PageDown,
    PageUp,
    TopVisibleRow,
    BottomVisibleRow,
    FirstEntry,
    LastEntry,
    FirstColumn,
    LastColumn,
    PreviousColumn,
    NextColumn,
    UndoSave,
    RedoSave,
    /// The current column's sort: rising, falling, the table's order.
    CycleSort,
};

// The modifiers a binding asks for: any, neither Ctrl nor Shift, or one held.
enum class KeyModifiers {
    Any,
    None,
    Ctrl,
    Shift,
    CtrlShift, ///< both held
};

struct GridKey {
    Qt::Key key;
    KeyModifiers modifiers;
    /// Taken from an open cell editor; otherwise the editor keeps the key
    /// and the grid leaves it alone while one is open.
    bool fromEditor;
    GridAction action;
};

// Every key the grid handles, in one place. The first binding of a key
// whose modifiers match wins.
// clang-format off
constexpr GridKey kGridKeys[] = {
    {Qt::Key_F2,       KeyModifiers::Any,   false, GridAction::OpenEditor},
    {Qt::Key_Return,   KeyModifiers::Any,   true,  GridAction::ApplyOrOpenEditor},
    {Qt::Key_Enter,    KeyModifiers::Any,   true,  GridAction::ApplyOrOpenEditor},
    {Qt::Key_Escape,   KeyModifiers::Any,   true,  GridAction::DropTextOrCancel},
    {Qt::Key_Insert,   KeyModifiers::None,  true,  GridAction::InsertEntry},
    {Qt::Key_Delete,   KeyModifiers::Ctrl,  true,  GridAction::DeleteEntry},
    {Qt::Key_Down,     KeyModifiers::Ctrl,  true,  GridAction::BottomVisibleRow},
    {Qt::Key_Down,     KeyModifiers::Any,   true,  GridAction::NextRow},
    {Qt::Key_Up,       KeyModifiers::Ctrl,  true,  GridAction::TopVisibleRow},
    {Qt::Key_Up,       KeyModifiers::Any,   true,  GridAction::PreviousRow},
    {Qt::Key_Tab,      KeyModifiers::Ctrl,  true,  GridAction::LeaveGrid},
    {Qt::Key_Backtab,  KeyModifiers::Ctrl,  true,  GridAction::LeaveGrid},
    {Qt::Key_Tab,      KeyModifiers::Shift, true,  GridAction::PreviousCell},
    {Qt::Key_Tab,      KeyModifiers::Any,   true,  GridAction::NextCell},
    {Qt::Key_Backtab,  KeyModifiers::Any,   true,  GridAction::PreviousCell},
    {Qt::Key_PageDown, KeyModifiers::Ctrl,  true,  GridAction::BottomVisibleRow},
    {Qt::Key_PageDown, KeyModifiers::Any,   true,  GridAction::PageDown},
    {Qt::Key_PageUp,   KeyModifiers::Ctrl,  true,  GridAction::TopVisibleRow},
    {Qt::Key_PageUp,   KeyModifiers::Any,   true,  GridAction::PageUp},
    {Qt::Key_Home,     KeyModifiers::Ctrl,  true,  GridAction::FirstEntry},
    {Qt::Key_Home,     KeyModifiers::Any,   false, GridAction::FirstColumn},
    {Qt::Key_End,      KeyModifiers::Ctrl,  true,  GridAction::LastEntry},
    {Qt::Key_End,      KeyModifiers::Any,   false, GridAction::LastColumn},
    {Qt::Key_Left,     KeyModifiers::Ctrl,  false, GridAction::FirstColumn},
    {Qt::Key_Left,     KeyModifiers::Any,   false, GridAction::PreviousColumn},
    {Qt::Key_Right,    KeyModifiers::Ctrl,  false, GridAction::LastColumn},
    {Qt::Key_Right,    KeyModifiers::Any,   false, GridAction::NextColumn},
    // An open cell editor keeps these for its own undo of typing.
    {Qt::Key_Z,        KeyModifiers::CtrlShift, false, GridAction::RedoSave},
    {Qt::Key_Z,        KeyModifiers::Ctrl,  false, GridAction::UndoSave},
    {Qt::Key_Y,        KeyModifiers::Ctrl,  false, GridAction::RedoSave},
    {Qt::Key_O,        KeyModifiers::CtrlShift, true, GridAction::CycleSort},
};
// clang-format on

const GridKey* findGridKey(const QKeyEvent& event)
{
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    for (const GridKey& k : kGridKeys) {
        if (k.key != event.key()) {
            continue;
        }
        const bool matches = k.modifiers == KeyModifiers::Any
            || (k.modifiers == KeyModifiers::None && !ctrl && !shift)
            || (k.modifiers == KeyModifiers::Ctrl && ctrl)
            || (k.modifiers == KeyModifiers::Shift && shift)
            || (k.modifiers == KeyModifiers::CtrlShift && ctrl && shift);
        if (matches) {
            return &k;
        }
    }
    return nullptr;
}

bool fieldEditable(const TField* field)
{
    return field && !field->ReadOnly && !field->Calculated;
}

} // namespace

/// Makes the cell editors and leaves every key to the grid: the grid, not
/// the delegate, decides when typed text is applied or dropped.
class TDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TDBGridDelegate(TDBGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const TField* field = m_grid->m_model->FieldAt(index.column());
        if (field && field->DataType() == FieldKind::String && field->Size() > 0) {
            editor->setMaxLength(field->Size());
        }
        editor->setAlignment(
            m_grid->m_model->Columns()[static_cast<std::size_t>(index.column())].Alignment);
        // Read as its cell is: "Concepto, fila 3".
        editor->setAccessibleName(index.data(Qt::AccessibleDescriptionRole).toString());
        m_grid->editorCreated(editor);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override { }

protected:
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    TDBGrid* m_grid;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new TDBGridModel(this))
    , m_indicator(new TDBGridIndicator(this))
    , m_rowBar(new QScrollBar(Qt::Vertical))
    , m_busyLine(new QLabel)
{
    setVerticalHeader(m_indicator);
    setModel(m_model);
    setItemDelegate(new TDBGridDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    // Whole rows only, as a ledger is read line by line.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    m_indicator->setSectionResizeMode(QHeaderView::Fixed);
    // Rows may be made smaller than the header's own text would want.
    m_indicator->setMinimumSectionSize(1);
    applyRowHeight(fontMetrics().height() + kRowPadding);
    m_indicator->setFixedWidth(m_indicator->sizeHint().width());
    // Qt's own bar scrolls the window the view holds; the one on show, in
    // its place, scrolls the whole ledger and moves the window as it goes.
    verticalScrollBar()->hide();
    addScrollBarWidget(m_rowBar, Qt::AlignBottom);
    connect(m_rowBar, &QScrollBar::valueChanged, this, &TDBGrid::rowBarMoved);

    // A click on a title sorts by its column; a drag still moves the column.
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
    connect(m_model, &TDBGridModel::dataSetEvent, this, &TDBGrid::syncFromDataSet);
    auto* live = new QTimer(this);
    connect(live, &QTimer::timeout, this, &TDBGrid::FollowLiveChanges);
    live->start(ChangeWatcher::kIntervalMs);
    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusChanged);
    // Read out as it shows, as the find bar's line is: marked before it
    // joins the grid, where a screen reader's view of it is made once.
    m_busyLine->setProperty(kAnnouncementProperty, true);
    m_busyLine->setParent(this);
    m_busyLine->setObjectName(QStringLiteral("BusyLine"));
    m_busyLine->setTextFormat(Qt::PlainText);
    m_busyLine->setAutoFillBackground(true);
    m_busyLine->setFrameShape(QFrame::StyledPanel);
    m_busyLine->setMargin(2);
    m_busyLine->hide();
}

TDBGrid::~TDBGrid()
{
    disconnect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusChanged);
    hideBusy();
    if (m_watchingKeys) {
        qApp->removeEventFilter(this);
    }
}

void TDBGrid::SetDataSource(TDataSource* source)
{
    m_source = source;
    m_model->SetDataSet(DataSet());
    syncFromDataSet(DataEvent::ActiveChanged);
}

void TDBGrid::SetColumns(std::vector<TColumn> columns)
{
    m_model->SetColumns(std::move(columns));
    m_column = horizontalHeader()->logicalIndex(0);
    const auto& cols = m_model->Columns();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const int width = cols[i].Width >= 0 ? cols[i].Width : DefaultColumnWidth(cols[i]);
        horizontalHeader()->resizeSection(static_cast<int>(i), width);
    }
    syncFromDataSet(DataEvent::ActiveChanged);
}

int TDBGrid::DefaultColumnWidth(const TColumn& column) const
{
    const int displayWidth = column.Field ? column.Field->DisplayWidth : 10;
    // Qt's fonts have no GDI overhang: synthetic bold or italic widens each
    // glyph's advance instead, so the overhang term is zero here.
    constexpr int overhang = 0;
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int width = (digit - overhang) * displayWidth + overhang + 4;
    const int title = horizontalHeader()->fontMetrics().horizontalAdvance(column.Title) + 4;
    return std::max(width, title);
}

void TDBGrid::SetTitleFont(const QFont& font)
{
    horizontalHeader()->setFont(font);
}

QFont TDBGrid::TitleFont() const
{
    return horizontalHeader()->font();
}

std::vector<int> TDBGrid::ColumnWidths() const
{
    std::vector<int> widths { m_indicator->width() };
    const QHeaderView* titles = horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        widths.push_back(titles->sectionSize(titles->logicalIndex(visual)));
    }
    return widths;
}

void TDBGrid::SetColumnWidths(const std::vector<int>& widths)
{
    if (widths.empty()) {
        return;
    }
    m_indicator->setFixedWidth(std::max(0, widths.front()));
    QHeaderView* titles = horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const std::size_t i = static_cast<std::size_t>(visual) + 1;
        if (i < widths.size()) {
            titles->resizeSection(titles->logicalIndex(visual), std::max(0, widths[i]));
        }
    }
    // The indicator's width is a margin of the cells' area.
    settleGeometries();
}

int TDBGrid::RowHeight() const
{
    return m_indicator->defaultSectionSize();
}

void TDBGrid::SetRowHeight(int height)
{
    m_rowHeightSet = true;
    applyRowHeight(height);
}

void TDBGrid::applyRowHeight(int height)
{
    height = std::max(1, height);
    if (height == m_indicator->defaultSectionSize()) {
        return;
    }
    {
        // A header resizes its rows one by one and tells of each, which on a
        // million rows takes longer than a frame. Without rows it takes the
        // new size at once, and given its rows back it makes them all at
        // that size. The view hears of neither step; it is told below.
        const QSignalBlocker quiet(m_indicator);
        QItemSelectionModel* before = m_indicator->selectionModel();
        m_indicator->setModel(nullptr);
        QItemSelectionModel* empty = m_indicator->selectionModel();
        m_indicator->setDefaultSectionSize(height);
        m_indicator->setModel(m_model);
        // The header keeps the selection model it made for the rows (it
        // highlights nothing, so it needs no share in the view's); the ones
        // made before are dropped.
        for (QItemSelectionModel* made : { before, empty }) {
            if (made && made->parent() == m_indicator) {
                delete made;
            }
        }
    }
    settleGeometries();
    viewport()->update();
    m_indicator->viewport()->update();
}

void TDBGrid::settleGeometries()
{
    // The scroll ranges follow at once, but the scroll bars show or hide
    // on a queued call; the second pass lays them out now, so that the
    // inner size is right when the caller asks for it.
    updateGeometries();
    updateGeometries();
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    keepTopRowWhole();
    if (dy != 0 && !m_placing) {
        followWindowTop();
    }
    syncRowBar();
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    keepTopRowWhole();
    syncRowBar();
    placeBusyLine();
}

// --- the window of rows ------------------------------------------------------

int TDBGrid::TopRow() const
{
    // Whole rows scroll, so Qt's bar's value is the top row of the window.
    return m_model->rowCount() > 0 ? m_model->WindowBase() + verticalScrollBar()->value() : -1;
}

int TDBGrid::RowOf(const QModelIndex& index) const
{
    return index.isValid() && index.model() == m_model ? m_model->DataSetRow(index.row()) : -1;
}

QModelIndex TDBGrid::IndexOf(int row, int column) const
{
    const int r = m_model->ModelRow(row);
    return r < 0 ? QModelIndex() : m_model->index(r, column);
}

void TDBGrid::SetWindowRows(int rows)
{
    const int top = std::max(0, TopRow());
    m_model->SetWindowLimit(rows);
    SetTopRow(top);
    syncFromDataSet(DataEvent::Scrolled);
}

void TDBGrid::SetTopRow(int row)
{
    // After rows came or went, Qt's bar learns its range from a layout
    // still to come.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    const int last = m_model->DataSetRows() - m_model->rowCount() + bar->maximum();
    row = std::clamp(row, 0, std::max(0, last));
    placeWindow(row);
    {
        const QScopedValueRollback placing(m_placing, true);
        bar->setValue(row - m_model->WindowBase());
    }
    syncRowBar();
}

bool TDBGrid::placeWindow(int top)
{
    const int rows = m_model->rowCount();
    const int total = m_model->DataSetRows();
    if (rows >= total) {
        return true;
    }
    const int view = std::max(1, verticalScrollBar()->pageStep());
    const int base = m_model->WindowBase();
    // Room left to scroll within the window either way, unless it ends
    // where the rows do; Qt's scrolling then never meets its edge.
    const int margin = std::max(1, (rows - view) / 4);
    const bool roomAbove = base == 0 || top - base >= margin;
    const bool roomBelow = base + rows == total || base + rows - (top + view) >= margin;
    if (top >= base && top + view <= base + rows && roomAbove && roomBelow) {
        return true;
    }
    int want = top - (rows - view) / 2;
    const TTable* t = DataSet();
    if (m_editor && t) {
        const int row = t->CurrentRow();
        const int lo = std::max({ row - rows + 1, top + view - rows, 0 });
        const int hi = std::min({ row, top, total - rows });
        if (lo <= hi) {
            want = std::clamp(want, lo, hi);
        } else if (!applyEditorBeforeItLeaves()) {
            return false;
        }
    }
    m_model->MoveWindow(want);
    restoreCurrentCell();
    viewport()->update();
    m_indicator->viewport()->update();
    return true;
}

// Leaving the window is leaving the row as far as the cell editor goes: its
// text goes into the field, the entry staying pending, as when the focus
// leaves the grid.
bool TDBGrid::applyEditorBeforeItLeaves()
{
    try {
        applyEditor();
        dropEditor();
        return true;
    } catch (...) {
        if (m_leaveErrorQueued) {
            return false;
        }
        m_leaveErrorQueued = true;
        const std::exception_ptr error = std::current_exception();
        auto show = [this, error] {
            m_leaveErrorQueued = false;
            try {
                std::rethrow_exception(error);
            } catch (...) {
                reportError();
            }
        };
        // Not in the middle of dragging the bar: a box would take the
        // button's release from it.
        if (m_rowBar->isSliderDown()) {
            connect(m_rowBar, &QScrollBar::sliderReleased, this, show, Qt::SingleShotConnection);
        } else {
            QTimer::singleShot(0, this, show);
        }
        return false;
    }
}

void TDBGrid::followWindowTop()
{
    const int base = m_model->WindowBase();
    const int top = base + verticalScrollBar()->value();
    if (!placeWindow(top) || m_model->WindowBase() == base) {
        return;
    }
    const QScopedValueRollback placing(m_placing, true);
    verticalScrollBar()->setValue(top - m_model->WindowBase());
}

void TDBGrid::revealRow(int row)
{
    const int top = TopRow();
    const int view = std::max(1, verticalScrollBar()->pageStep());
    int want = top;
    if (row < top) {
        want = row;
    } else if (row >= top + view) {
        want = row - view + 1;
    }
    if (want != top || m_model->ModelRow(row) < 0) {
        SetTopRow(want);
    }
}

void TDBGrid::restoreCurrentCell()
{
    const TTable* t = DataSet();
    if (!t || !t->Active()) {
        return;
    }
    const QModelIndex index = IndexOf(t->CurrentRow(), CurrentColumn());
    if (!index.isValid() || index == currentIndex()) {
        return;
    }
    const bool autoScrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(autoScrolls);
}

QModelIndex TDBGrid::currentCell()
{
    const TTable* t = DataSet();
    if (t && t->Active() && t->CurrentRow() >= 0) {
        if (m_model->ModelRow(t->CurrentRow()) < 0) {
            revealRow(t->CurrentRow());
        }
        restoreCurrentCell();
    }
    return currentIndex();
}

void TDBGrid::syncRowBar()
{
    const QScrollBar* bar = verticalScrollBar();
    const int beyond = m_model->DataSetRows() - m_model->rowCount();
    const QSignalBlocker quiet(m_rowBar);
    m_rowBar->setRange(0, bar->maximum() + beyond);
    m_rowBar->setPageStep(bar->pageStep());
    m_rowBar->setSingleStep(bar->singleStep());
    m_rowBar->setValue(m_model->WindowBase() + bar->value());
}

void TDBGrid::rowBarMoved(int value)
{
    SetTopRow(value);
}

// Scrolled to its end, Qt lines the last row up with the bottom edge, which
// leaves the top row cut under the title row. The grid shows whole rows
// from the top, the space left over at the bottom, as a ledger is read.
void TDBGrid::keepTopRowWhole()
{
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() != QAbstractItemView::ScrollPerItem || bar->value() != bar->maximum()
        || bar->maximum() <= 0) {
        return;
    }
    const int top = m_indicator->sectionPosition(m_indicator->logicalIndex(bar->value()));
    if (m_indicator->offset() != top) {
        m_indicator->setOffset(top);
        viewport()->update();
    }
}

QSize TDBGrid::InnerSize() const
{
    // From the inside of the border to the far edges of the cells' area:
    // the title row and the indicator lie before that area, the scroll
    // bars after it.
    const QRect inside = contentsRect();
    const QRect cells = viewport()->geometry();
    return { std::max(0, cells.right() + 1 - inside.left()),
        std::max(0, cells.bottom() + 1 - inside.top()) };
}

void TDBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_rowHeightSet) {
        applyRowHeight(fontMetrics().height() + kRowPadding);
    }
}

int TDBGrid::CurrentColumn() const
{
    return std::clamp(m_column, 0, std::max(0, m_model->columnCount() - 1));
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (current.isValid()) {
        m_column = current.column();
    }
    // Past QTableView on purpose: it tells a screen reader of every new
    // current cell as a focus change, focused or not (while the user types
    // in the find bar, after a calendar or the check box moved the rows, for
    // every row of a print run), and names the cell by the numbering of its
    // own table interface, not the grid's (TDBGridAccessible). Only the
    // control with the focus speaks.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::currentChanged(current, previous);
    announceCurrentCell();
}

void TDBGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Past QTableView too: its selection events name cells by its numbering.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::selectionChanged(selected, deselected);
}

// --- screen reader ----------------------------------------------------------------

bool TDBGrid::announcing() const
{
    return m_announcementHolds == 0 && hasFocus();
}

void TDBGrid::HoldAnnouncements(bool hold)
{
    m_announcementHolds = std::max(0, m_announcementHolds + (hold ? 1 : -1));
    if (!hold) {
        announceCurrentCell();
    }
}

void TDBGrid::announceCurrentCell()
{
    if (QAccessible::isActive() && announcing()) {
        AnnounceGridCell(this, currentIndex());
    }
}

TField* TDBGrid::SelectedField() const
{
    return m_model->FieldAt(CurrentColumn());
}

int TDBGrid::visualColumn() const
{
    return std::max(0, horizontalHeader()->visualIndex(CurrentColumn()));
}

int TDBGrid::visibleRows() const
{
    const int rowHeight = std::max(1, m_indicator->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
}

int TDBGrid::bottomVisibleRow() const
{
    const int bottom = rowAt(viewport()->height() - 1);
    return m_model->DataSetRow(bottom < 0 ? m_model->rowCount() - 1 : bottom);
}

bool TDBGrid::untouchedNewEntry() const
{
    const TTable* t = DataSet();
    return t && t->State() == DataSetState::Insert && !t->Modified() && !m_editorModified;
}

// --- the data set's side --------------------------------------------------------

void TDBGrid::syncFromDataSet(DataEvent event)
{
    TTable* t = DataSet();
    if (event == DataEvent::UpdateRecord) {
        // The data set is about to save: the text in the cell is part of it.
        applyEditor();
        return;
    }
    if (event == DataEvent::RecordChanged) {
        return;
    }
    if (event == DataEvent::WorkChanged) {
        workChanged();
        return;
    }
    showSortOrder();
    if (!t || !t->Active()) {
        m_indicator->viewport()->update();
        return;
    }
    if (t->State() == DataSetState::Browse && m_editor) {
        dropEditor();
    }
    const int row = t->CurrentRow();
    if (row >= 0 && row < m_model->DataSetRows()) {
        revealRow(row);
        const QModelIndex index = IndexOf(row, CurrentColumn());
        if (index.isValid()) {
            if (index != currentIndex()) {
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            }
            scrollTo(index);
        }
    }
    syncRowBar();
    m_indicator->viewport()->update();
}

// --- sorting ------------------------------------------------------------------------

void TDBGrid::titleClicked(int column)
{
    TTable* t = DataSet();
    const TField* field = m_model->FieldAt(column);
    if (!t || !t->Active() || !field) {
        showSortOrder();
        return;
    }
    // Rising, falling, then the table's own order again; a long sort goes
    // on between events, the title showing the order the rows are in. A
    // click while one runs goes on from the order it is making.
    const bool sorting = t->Working() && t->CurrentWork() == WorkKind::Sort && m_sortAsked;
    const TField* from = sorting ? m_sortAsked->field : t->SortField();
    const bool descending = sorting ? m_sortAsked->descending : t->SortDescending();
    SortAsked next { nullptr, false };
    if (from != field) {
        next = { field, false };
    } else if (!descending) {
        next = { field, true };
    }
    try {
        m_sortAsked = next;
        t->BeginSort(next.field, next.descending);
    } catch (...) {
        reportError();
    }
    showSortOrder();
}

void TDBGrid::showSortOrder()
{
    TTable* t = DataSet();
    const TField* sortedBy = t && t->Active() ? t->SortField() : nullptr;
    for (int c = 0; sortedBy && c < m_model->columnCount(); ++c) {
        if (m_model->FieldAt(c) == sortedBy) {
            horizontalHeader()->setSortIndicator(
                c, t->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
            horizontalHeader()->setSortIndicatorShown(true);
            return;
        }
    }
    horizontalHeader()->setSortIndicatorShown(false);
}

// --- cell editor -------------------------------------------------------------------

void TDBGrid::editorCreated(QLineEdit* editor)
{
    m_editor = editor;
    m_editorModified = false;
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::textEdited, this, [this] {
        TTable* t = DataSet();
        if (t && t->State() == DataSetState::Browse) {
            try {
                t->Edit();
            } catch (...) {
                reportError();
                return;
            }
        }
        m_editorModified = true;
        emit CellTextEdited();
    });
}

void TDBGrid::openEditor(const QString* startText)
{
    if (m_editor) {
        return;
    }
    const QModelIndex index = currentCell();
    if (!index.isValid()) {
        return;
    }
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr) || !m_editor) {
        return;
    }
    if (startText) {
        // The key that opened the editor is typing too, though setText
        // does not say so.
        m_editor->setText(*startText);
        m_editorModified = true;
        emit CellTextEdited();
    } else {
        m_editor->selectAll();
    }
    m_editor->setFocus();
}

void TDBGrid::applyEditor()
{
    if (!m_editor || !m_editorModified) {
        return;
    }
    TField* field = m_model->FieldAt(CurrentColumn());
    if (!field) {
        return;
    }
    field->SetText(m_editor->text().toStdString());
    m_editorModified = false;
}

void TDBGrid::dropEditor()
{
    if (m_editor) {
        QLineEdit* editor = m_editor;
        m_editor = nullptr;
        m_editorModified = false;
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor) {
        m_editor = nullptr;
        m_editorModified = false;
    }
    QTableView::closeEditor(editor, hint);
}

QString TDBGrid::typedText(const QKeyEvent* event) const
{
    // The keypad's decimal key gives "." or "," by the keyboard's layout; in
    // an amount it means the regional settings' decimal separator, so that
    // keypad 1 2 . 5 is 12,5 in Spain and not a refused "." that leaves 125.
    const bool keypadDecimal = (event->modifiers() & Qt::KeypadModifier)
        && (event->key() == Qt::Key_Period || event->key() == Qt::Key_Comma);
    const TField* field = m_model->FieldAt(CurrentColumn());
    const TTable* t = DataSet();
    if (!keypadDecimal || !field || !t
        || (field->DataType() != FieldKind::Currency && field->DataType() != FieldKind::Float)) {
        return event->text();
    }
    return QString::fromStdString(t->GetFormatSettings().DecimalSeparator);
}

void TDBGrid::typeCharacter(const QString& text)
{
    TTable* t = DataSet();
    TField* field = m_model->FieldAt(CurrentColumn());
    if (!t || !t->Active() || !field) {
        return;
    }
    if (!field->IsValidChar(firstCodePoint(text))) {
        QApplication::beep();
        return;
    }
    if (!fieldEditable(field) || !t->CanModify()) {
        return;
    }
    t->Edit();
    openEditor(&text);
}

// --- moves -----------------------------------------------------------------------------

void TDBGrid::moveToColumn(int visual)
{
    const int count = m_model->columnCount();
    if (count == 0) {
        return;
    }
    visual = std::clamp(visual, 0, count - 1);
    applyEditor();
    dropEditor();
    const int row = std::max(0, currentCell().row());
    const QModelIndex index = m_model->index(row, horizontalHeader()->logicalIndex(visual));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TDBGrid::moveToRow(int row)
{
    TTable* t = DataSet();
    if (!t || !t->Active() || t->RowCount() == 0) {
        return;
    }
    t->MoveToRow(std::clamp(row, 0, t->RowCount() - 1));
}

void TDBGrid::moveRows(int delta)
{
    TTable* t = DataSet();
    if (t && t->Active()) {
        moveToRow(t->CurrentRow() + delta);
    }
}

void TDBGrid::downArrow()
{
    TTable* t = DataSet();
    applyEditor();
    if (t->RowCount() == 0) {
        if (t->CanModify()) {
            t->Append();
        }
        return;
    }
    if (untouchedNewEntry()) {
        // An untouched entry appended at the end stays; one inserted above
        // other rows is dropped, leaving the row below it current.
        if (t->InsertRow() != t->RowCount() - 1) {
            t->Cancel();
        }
        return;
    }
    if (t->CurrentRow() == t->RowCount() - 1) {
        if (t->CanModify()) {
            t->Append();
        } else {
            t->CheckBrowseMode();
        }
        return;
    }
    t->MoveToRow(t->CurrentRow() + 1);
}

void TDBGrid::upArrow()
{
    TTable* t = DataSet();
    applyEditor();
    const int row = t->CurrentRow();
    if (row < 0) {
        return;
    }
    if (row == 0) {
        // Nowhere to go; the entry is left as for a move all the same.
        t->CheckBrowseMode();
        return;
    }
    t->MoveToRow(row - 1);
}

void TDBGrid::tabForward(bool forward)
{
    TTable* t = DataSet();
    const int count = m_model->columnCount();
    const int visual = visualColumn();
    applyEditor();
    if (forward) {
        if (visual < count - 1) {
            moveToColumn(visual + 1);
            return;
        }
        if (t->RowCount() == 0 || t->CurrentRow() == t->RowCount() - 1) {
            if (untouchedNewEntry() && t->InsertRow() == t->RowCount() - 1) {
                return;
            }
            if (!t->CanModify()) {
                return;
            }
            t->Append();
        } else {
            t->MoveToRow(t->CurrentRow() + 1);
        }
        moveToColumn(0);
    } else {
        if (visual > 0) {
            moveToColumn(visual - 1);
            return;
        }
        if (t->CurrentRow() <= 0) {
            return;
        }
        t->MoveToRow(t->CurrentRow() - 1);
        moveToColumn(count - 1);
    }
}

void TDBGrid::deleteRecord()
{
    TTable* t = DataSet();
    if (!t->CanModify() || t->IsEmpty()) {
        return;
    }
    if (ConfirmBox(QString::fromLatin1(kDeleteQuestion), QString::fromLatin1(kDeleteCaption))) {
        dropEditor();
        t->Delete();
    }
}

// --- keys ----------------------------------------------------------------------------------

bool TDBGrid::handleKey(QKeyEvent* event)
{
    TTable* t = DataSet();
    const GridKey* binding = findGridKey(*event);
    if (!t || !t->Active() || !binding || (m_editor && !binding->fromEditor)) {
        return false;
    }
    switch (binding->action) {
    case GridAction::OpenEditor:
        openEditor(nullptr);
        break;
    case GridAction::ApplyOrOpenEditor:
        if (m_editor) {
            applyEditor();
            dropEditor();
        } else {
            openEditor(nullptr);
        }
        break;
    case GridAction::DropTextOrCancel:
        if (m_editor && m_editorModified) {
            dropEditor();
        } else {
            dropEditor();
            t->Cancel();
        }
        break;
    case GridAction::InsertEntry:
        if (t->CanModify()) {
            t->Insert();
        }
        break;
    case GridAction::DeleteEntry:
        deleteRecord();
        break;
    case GridAction::NextRow:
        downArrow();
        break;
    case GridAction::PreviousRow:
        upArrow();
        break;
    case GridAction::NextCell:
        tabForward(true);
        break;
    case GridAction::PreviousCell:
        tabForward(false);
        break;
    case GridAction::LeaveGrid:
        // The window's tab chain, not the view's move to the next cell.
        QWidget::focusNextPrevChild( // NOLINT(bugprone-parent-virtual-call)
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        break;
    case GridAction::PageDown:
        moveRows(visibleRows());
        break;
    case GridAction::PageUp:
        moveRows(-visibleRows());
        break;
    case GridAction::TopVisibleRow:
        moveToRow(TopRow());
        break;
    case GridAction::BottomVisibleRow:
        moveToRow(bottomVisibleRow());
        break;
    case GridAction::FirstEntry:
        t->First();
        break;
    case GridAction::LastEntry:
        t->Last();
        break;
    case GridAction::FirstColumn:
        moveToColumn(0);
        break;
    case GridAction::LastColumn:
        moveToColumn(m_model->columnCount() - 1);
        break;
    case GridAction::PreviousColumn:
        moveToColumn(visualColumn() - 1);
        break;
    case GridAction::NextColumn:
        moveToColumn(visualColumn() + 1);
        break;
    case GridAction::UndoSave:
        // With an entry pending there is no saved change to take back yet.
        if (t->State() == DataSetState::Browse && t->CanModify() && t->CanUndo()) {
            t->Undo();
        }
        break;
    case GridAction::RedoSave:
        if (t->State() == DataSetState::Browse && t->CanModify() && t->CanRedo()) {
            t->Redo();
        }
        break;
    case GridAction::CycleSort:
        titleClicked(CurrentColumn());
        break;
    }
    return true;
}

bool TDBGrid::event(QEvent* event)
{
    // Tab moves between cells here, never to the next control.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTableView::event(event);
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    try {
        if (handleKey(event)) {
            event->accept();
            return;
        }
        if (isTypedText(event)) {
            typeCharacter(typedText(event));
            event->accept();
            return;
        }
    } catch (...) {
        reportError();
        event->accept();
        return;
    }
    event->ignore();
}

bool TDBGrid::viewportEvent(QEvent* event)
{
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Paint) {
        continueRowList();
    }
    return handled;
}

// Opening reads the rowids of the first screens only. Once the grid has
// painted, the rest are read a step at a time between events, so that no key
// or click waits long for them; so is the check of another program's commit.
void TDBGrid::continueRowList()
{
    const TTable* t = DataSet();
    if (m_rowListQueued || !t || !t->Active() || (t->RowListComplete() && !t->RowCheckRunning())) {
        return;
    }
    m_rowListQueued = true;
    const int gap = t->RowListComplete() ? TTable::kCheckStepGapMs : 0;
    QTimer::singleShot(gap, this, [this] {
        m_rowListQueued = false;
        TTable* t = DataSet();
        if (!t || !t->Active()) {
            return;
        }
        try {
            const int top = std::max(0, TopRow());
            int follow = top;
            const bool done = t->ContinueRowList(TTable::kRowListStep, &follow);
            // Rows that came or went above move the view: the entry at the
            // top stays there.
            if (follow >= 0 && follow != TopRow()) {
                SetTopRow(follow);
            }
            if (!done) {
                continueRowList();
            }
        } catch (const EDatabaseError& error) {
            // Locked for now: the rows wanted next read their rowids
            // themselves. Anything else is shown once, as the watcher's are.
            if (t->Watcher().Report(error)) {
                reportError();
            }
        }
    });
}

void TDBGrid::HoldLiveChanges(bool hold)
{
    if (TTable* t = DataSet()) {
        if (hold) {
            t->Watcher().Hold();
        } else {
            t->Watcher().Release();
        }
    }
}

// --- work in steps ------------------------------------------------------------------

void TDBGrid::workChanged()
{
    const TTable* t = DataSet();
    if (t && t->Active() && t->Working()) {
        if (!m_watchingKeys) {
            qApp->installEventFilter(this);
            m_watchingKeys = true;
        }
        QTimer::singleShot(kBusyDelayMs, this, &TDBGrid::showBusy);
        continueWork();
        return;
    }
    hideBusy();
    if (m_watchingKeys) {
        qApp->removeEventFilter(this);
        m_watchingKeys = false;
    }
    m_sortAsked.reset();
    showSortOrder();
    // Told once the operation that ended it is over: one that stops a work
    // to begin the next (a change of the range after its options) is no end.
    QTimer::singleShot(0, this, [this] {
        const TTable* t = DataSet();
        if (!t || !t->Working()) {
            emit WorkEnded();
        }
    });
}

// A step at a time between events, as the row list is read, so that keys
// and paints wait no longer than a step.
void TDBGrid::continueWork()
{
    if (m_workQueued) {
        return;
    }
    m_workQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_workQueued = false;
        TTable* t = DataSet();
        if (!t || !t->Active() || !t->Working()) {
            return;
        }
        try {
            if (!t->ContinueWork()) {
                continueWork();
            }
        } catch (...) {
            reportError();
        }
    });
}

void TDBGrid::showBusy()
{
    const TTable* t = DataSet();
    if (!t || !t->Active() || !t->Working()) {
        return;
    }
    // A work begun since the one that set this off waits its own while.
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(t->WorkTime());
    if (ran.count() < kBusyDelayMs) {
        QTimer::singleShot(kBusyDelayMs - static_cast<int>(ran.count()), this, &TDBGrid::showBusy);
        return;
    }
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
    }
    const QString text = t->CurrentWork() == WorkKind::Sort ? m_busyTexts.sorting
        : t->CurrentWork() == WorkKind::Filter              ? m_busyTexts.filtering
                                                            : QString();
    if (!text.isEmpty()) {
        m_busyLine->setText(text);
        placeBusyLine();
        m_busyLine->show();
        m_busyLine->raise();
    }
}

void TDBGrid::hideBusy()
{
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    if (m_busyLine) {
        m_busyLine->hide();
    }
}

void TDBGrid::placeBusyLine()
{
    if (!m_busyLine) {
        return;
    }
    // Along the foot of the cells, over the rows rather than beside them.
    const QRect cells = viewport()->geometry();
    const int height = m_busyLine->sizeHint().height();
    m_busyLine->setGeometry(cells.left(), cells.bottom() + 1 - height,
        std::min(cells.width(), m_busyLine->sizeHint().width() * 2), height);
}

bool TDBGrid::stopsWork(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* widget = qobject_cast<QWidget*>(watched);
    TTable* t = DataSet();
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !widget
        || widget->window() != window() || !t || !t->Working()) {
        return false;
    }
    // Claimed before any shortcut or control of the window sees it (the
    // find bar would close, an open box stays as it is).
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        t->CancelWork();
    }
    return true;
}

// The data set's watcher decides when to look and what a failure means;
// the grid tells it what is on the screen, and repaints only when the rows
// were read anew.
void TDBGrid::FollowLiveChanges()
{
    TTable* t = DataSet();
    if (!t || !t->Active()) {
        return;
    }
    int top = std::max(0, TopRow());
    const int current = t->CurrentRow();
    const bool inSight = current >= top && current < top + visibleRows();
    const WatchMoment moment { m_editor != nullptr,
        m_reporting || QApplication::activeModalWidget() != nullptr };
    try {
        const ChangeWatcher::Look look = t->Watcher().Check(moment, &top);
        if (look == ChangeWatcher::Look::Replaced) {
            emit LedgerReplaced();
            return;
        }
        if (look != ChangeWatcher::Look::Refreshed) {
            return;
        }
    } catch (const EDatabaseError&) {
        reportError();
        return;
    }
    if (top >= 0) {
        SetTopRow(top);
    }
    // Rows that came between the top and the current entry push it
    // down: it stays in sight if it was. Scrolled away from it, the
    // user stays where they are.
    if (inSight && currentIndex().isValid()) {
        scrollTo(currentIndex());
    }
    // Which rows there are now is checked in steps between events.
    continueRowList();
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingKeys && stopsWork(watched, event)) {
        return true;
    }
    if (watched == m_editor
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const GridKey* binding = findGridKey(*key);
        const bool route = binding && binding->fromEditor;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the keys the grid handles before any shortcut does.
            if (route) {
                event->accept();
                return true;
            }
            return false;
        }
        if (route) {
            keyPressEvent(key);
            return true;
        }
        if (isTypedText(key) && typedText(key) != key->text()) {
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), typedText(key),
                key->isAutoRepeat(), static_cast<ushort>(key->count()));
            QCoreApplication::sendEvent(m_editor, &typed);
            return true;
        }
        if (isTypedText(key)) {
            const TField* field = m_model->FieldAt(CurrentColumn());
            if (field && !field->IsValidChar(firstCodePoint(key->text()))) {
                QApplication::beep();
                return true;
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}

// --- mouse and focus ----------------------------------------------------------------------

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    TTable* t = DataSet();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!t || !t->Active() || !index.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    try {
        if (RowOf(index) != t->CurrentRow()) {
            t->MoveToRow(RowOf(index));
        } else if (index.column() != CurrentColumn()) {
            applyEditor();
        }
    } catch (...) {
        reportError();
        return;
    }
    const QModelIndex target = IndexOf(t->CurrentRow(), index.column());
    if (target.isValid() && target != currentIndex()) {
        dropEditor();
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    }
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index == currentIndex()) {
        try {
            openEditor(nullptr);
        } catch (...) {
            reportError();
        }
    }
}

void TDBGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    TTable* t = DataSet();
    // Scrolled far from the current entry, the grid stays where it is.
    if (t && t->Active() && !currentIndex().isValid() && m_model->ModelRow(t->CurrentRow()) >= 0) {
        syncFromDataSet(DataEvent::Scrolled);
    }
}

void TDBGrid::focusChanged(QWidget* old, QWidget* now)
{
    auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    // Only a move to another control of this window counts as leaving the
    // grid; boxes and other windows taking the focus do not.
    if (m_reporting || !inside(old) || !now || inside(now) || now->window() != window()) {
        return;
    }
    focusLeaving();
}

void TDBGrid::focusLeaving()
{
    TTable* t = DataSet();
    if (!t || !t->Active()) {
        return;
    }
    try {
        if (untouchedNewEntry()) {
            dropEditor();
            t->Cancel();
        } else {
            applyEditor();
            dropEditor();
        }
    } catch (...) {
        reportError();
        setFocus(Qt::OtherFocusReason);
    }
}

void TDBGrid::reportError()
{
    // A change of an entry refused while a sort, find or filter runs: the
    // line says why, a box would only stand in the way.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const EDatabaseError& error) {
            const TTable* t = DataSet();
            if (t && t->Working() && error.Message() == TTable::kBusy) {
                QApplication::beep();
                return;
            }
        } catch (...) {
        }
    }
    m_reporting = true;
    ShowCurrentException();
    m_reporting = false;
}

} // namespace vandrel
