/*
 * Presents the grid's open line edit to a screen reader as editable text placed inside the table
 * cell it edits. Reading, selecting and cursor moves are passed on to the QLineEdit, with a
 * reader's start and end offsets turned into the start and length it expects. Deleting and
 * inserting both end in replaceText, so there is one path for changes to part of the text. The two
 * functions at the end recognise an editor by its place in the widget tree and make the interface
 * for it.
 */
#include "platform/widgets/TDBGridEditorAccessible.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>

#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDBGridAccessible.h"

namespace vandrel {

namespace {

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

    // The cast holds because the constructor accepts nothing but a QLineEdit as the widget.
    QLineEdit* line() const { return static_cast<QLineEdit*>(widget()); }

    // The widget tree would lead to the grid's viewport and skip the cell. The current index names
    // the cell, as GridCell::editor() expects from its side; with no current cell the table itself
    // is the parent, and without the table's interface the widget's usual parent is used.
    QAccessibleInterface* parent() const override
    {
        TDBGridAccessible* table = TDBGridAccessible::of(m_grid.data());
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
        // The base class knows nothing of the line's content, so the value is answered here and
        // the name and the rest are left to it.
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
        // Without a selection the line reports a start of -1, so the offsets keep the 0 set above.
        if (selectionIndex == 0 && line()->hasSelectedText()) {
            *startOffset = line()->selectionStart();
            *endOffset = line()->selectionEnd();
        }
    }
    int selectionCount() const override { return line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // A line holds a single selection, so adding one replaces the one before.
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
            // The line wants a length, not an end: offsets 2 to 5 become start 2, length 3.
            line()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return line()->cursorPosition(); }
    void setCursorPosition(int position) override { line()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = line()->text();
        // The end is exclusive and may lie past the text, where mid() stops by itself: of "casa",
        // 1 to 3 gives "as" and 1 to 9 gives "asa". A start equal to the length is allowed and
        // gives an empty string.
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
        // The offset after the last character is a cursor position but has no character, hence no
        // rectangle.
        if (offset < 0 || offset >= all.size()) {
            return {};
        }
        const QFontMetrics metrics = line()->fontMetrics();
        const QRect inside = line()->contentsRect().marginsRemoved(line()->textMargins());
        const int x = inside.left() + metrics.horizontalAdvance(all.left(offset));
        const QRect local(
            x, inside.top(), metrics.horizontalAdvance(all.at(offset)), inside.height());
        return { line()->mapToGlobal(local.topLeft()), local.size() };
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // Takes a screen point, which has to be mapped into the line first. The answer is a
        // position between characters, so a point on the right half of one gives the offset after
        // it.
        return line()->cursorPositionAt(line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Each cursor move scrolls the line to show it. The start goes last so that it is the end
        // in view when the range is wider than the line.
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
        // Inserting replaces whatever is selected: in "importe", 0 to 2 with "X" gives "Xporte".
        // Equal offsets select nothing and just move the cursor, which makes this a plain
        // insertion; an empty text makes it a deletion. The line's validator and maximum length
        // still apply.
        line()->setSelection(startOffset, endOffset - startOffset);
        line()->insert(text);
    }

private:
    QPointer<TDBGrid> m_grid;
};

} // namespace

// Needs a non-null editor. Being a grandchild of a grid is not enough, as a child of one of its
// headers is that too; the middle widget must be the viewport, where item views put their editors.
TDBGrid* GridOfEditor(QObject* editor)
{
    QObject* viewport = editor->parent();
    auto* grid = viewport ? qobject_cast<TDBGrid*>(viewport->parent()) : nullptr;
    return grid && grid->viewport() == viewport ? grid : nullptr;
}

QAccessibleInterface* MakeGridEditorAccessible(QObject* editor, TDBGrid* grid)
{
    // The cast is unchecked, so the caller must pass a QLineEdit; GridOfEditor looks at the place
    // of an object and not at its type. The new object is the caller's to hand on.
    return new GridCellEditor(static_cast<QLineEdit*>(editor), grid);
}

} // namespace vandrel
