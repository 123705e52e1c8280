#include "platform/widgets/TDBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/db/TField.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TDBGridIndicator.h"

namespace vandrel {

namespace {

const char* const kDeleteQuestion = "Delete record?";
// Rowids read per step once the grid has painted: a few milliseconds each.
constexpr int kRowListStep = 65536;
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
    applyRowHeight(fontMetrics().height() + 3);
    m_indicator->setFixedWidth(m_indicator->sizeHint().width());

    connect(m_model, &TDBGridModel::dataSetEvent, this, &TDBGrid::syncFromDataSet);
    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusChanged);
}

TDBGrid::~TDBGrid()
{
    disconnect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusChanged);
}

void TDBGrid::SetDataSource(TDataSource* source)
{
    m_source = source;
    m_indicator->SetDataSet(DataSet());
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
        applyRowHeight(fontMetrics().height() + 3);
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
    QTableView::currentChanged(current, previous);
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
    return bottom < 0 ? m_model->rowCount() - 1 : bottom;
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
    if (!t || !t->Active()) {
        m_indicator->viewport()->update();
        return;
    }
    if (t->State() == DataSetState::Browse && m_editor) {
        dropEditor();
    }
    const int row = t->CurrentRow();
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex index = m_model->index(row, CurrentColumn());
        if (index != currentIndex()) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        scrollTo(index);
    }
    m_indicator->viewport()->update();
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
    });
}

void TDBGrid::openEditor(const QString* startText)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid() || m_editor) {
        return;
    }
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr) || !m_editor) {
        return;
    }
    if (startText) {
        m_editor->setText(*startText);
        m_editorModified = true;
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
    const int row = std::max(0, currentIndex().row());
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
    if (!t || !t->Active()) {
        return false;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_F2:
        openEditor(nullptr);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_editor) {
            applyEditor();
            dropEditor();
        } else {
            openEditor(nullptr);
        }
        return true;
    case Qt::Key_Escape:
        if (m_editor && m_editorModified) {
            dropEditor();
        } else {
            dropEditor();
            t->Cancel();
        }
        return true;
    case Qt::Key_Insert:
        if (ctrl || shift) {
            return false;
        }
        if (t->CanModify()) {
            t->Insert();
        }
        return true;
    case Qt::Key_Delete:
        if (!ctrl) {
            return false;
        }
        deleteRecord();
        return true;
    case Qt::Key_Down:
        ctrl ? moveToRow(bottomVisibleRow()) : downArrow();
        return true;
    case Qt::Key_Up:
        ctrl ? moveToRow(rowAt(0)) : upArrow();
        return true;
    case Qt::Key_Tab:
        tabForward(!shift);
        return true;
    case Qt::Key_Backtab:
        tabForward(false);
        return true;
    case Qt::Key_PageDown:
        ctrl ? moveToRow(bottomVisibleRow()) : moveRows(visibleRows());
        return true;
    case Qt::Key_PageUp:
        ctrl ? moveToRow(rowAt(0)) : moveRows(-visibleRows());
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            t->First();
            return true;
        }
        if (m_editor) {
            return false;
        }
        moveToColumn(0);
        return true;
    case Qt::Key_End:
        if (ctrl) {
            t->Last();
            return true;
        }
        if (m_editor) {
            return false;
        }
        moveToColumn(m_model->columnCount() - 1);
        return true;
    case Qt::Key_Left:
        if (m_editor && !ctrl) {
            return false;
        }
        moveToColumn(ctrl ? 0 : visualColumn() - 1);
        return true;
    case Qt::Key_Right:
        if (m_editor && !ctrl) {
            return false;
        }
        moveToColumn(ctrl ? m_model->columnCount() - 1 : visualColumn() + 1);
        return true;
    default:
        return false;
    }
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
            typeCharacter(event->text());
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
// or click waits long for them.
void TDBGrid::continueRowList()
{
    const TTable* t = DataSet();
    if (m_rowListQueued || !t || !t->Active() || t->RowListComplete()) {
        return;
    }
    m_rowListQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rowListQueued = false;
        TTable* t = DataSet();
        if (!t || !t->Active()) {
            return;
        }
        try {
            if (!t->ContinueRowList(kRowListStep)) {
                continueRowList();
            }
        } catch (...) {
            // The file is locked for now: the rows wanted next read their
            // rowids themselves and say why when they cannot.
        }
    });
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        bool route = false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            route = true;
            break;
        case Qt::Key_Insert:
            route = !ctrl && !(key->modifiers() & Qt::ShiftModifier);
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Delete:
            route = ctrl;
            break;
        default:
            break;
        }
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
        if (index.row() != t->CurrentRow()) {
            t->MoveToRow(index.row());
        } else if (index.column() != CurrentColumn()) {
            applyEditor();
        }
    } catch (...) {
        reportError();
        return;
    }
    if (index.column() != currentIndex().column() || index.row() != currentIndex().row()) {
        dropEditor();
        const QModelIndex target = m_model->index(t->CurrentRow(), index.column());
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
    if (t && t->Active() && !currentIndex().isValid() && t->CurrentRow() >= 0) {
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
    m_reporting = true;
    ShowCurrentException();
    m_reporting = false;
}

} // namespace vandrel
