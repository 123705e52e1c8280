#pragma once

#include <optional>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include "platform/db/TDataSource.h"
#include "platform/widgets/TDBGridModel.h"

namespace vandrel {

class TDBGridIndicator;

/// The data-aware grid: the rows of a data set with a title row and a row
/// indicator column, edited cell by cell. It is a thin view: every key and
/// click becomes an operation of the data set (edit, insert, append, save,
/// cancel, delete, move), and it shows whatever state the data set is in.
///
/// Errors of those operations (invalid typed text, an engine refusing a
/// save) are shown in the application's error box; the move that caused
/// them does not happen and the typed text stays in the cell.
///
/// Its model presents a window of the data set's rows (TDBGridModel), which
/// the grid moves as it scrolls, so that what the view keeps does not grow
/// with the ledger. The scroll bar the user sees (RowScrollBar) spans every
/// row of the data set; model indexes stand for data-set rows through
/// RowOf and IndexOf.
class TDBGrid : public QTableView {
    Q_OBJECT

public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSource(TDataSource* source);
    TTable* DataSet() const { return m_source ? m_source->DataSet : nullptr; }

    /// The columns, in order; a column without a width gets the default one.
    void SetColumns(std::vector<TColumn> columns);
    /// The default width of a column: (the digit width of the grid's font
    /// less its overhang) × the field's display width + the overhang + 4, or
    /// the title's width in the title font + 4 when that is more.
    int DefaultColumnWidth(const TColumn& column) const;
    /// The font of the title row (the cells use the grid's own font); the
    /// title row's height follows it.
    void SetTitleFont(const QFont& font);
    QFont TitleFont() const;

    /// The widths of the row-indicator column and then of the columns by
    /// the place they stand in (a column dragged elsewhere counts where it
    /// now is).
    std::vector<int> ColumnWidths() const;
    /// Sets them in the same order; a missing width leaves its column as it is.
    void SetColumnWidths(const std::vector<int>& widths);
    /// The height of every row; it follows the grid's font until set.
    int RowHeight() const;
    /// From then on the rows keep this height whatever the font.
    void SetRowHeight(int height);
    /// The size inside the borders and the scroll bars shown, the title row
    /// and the indicator column included.
    QSize InnerSize() const;

    /// The data-set row shown at the top of the cells; -1 when none shows.
    int TopRow() const;
    /// Scrolls data-set row `row` to the top, as far as the rows go: the
    /// last row ends the grid. An open cell editor whose row would leave
    /// the window is applied to its field first (the entry stays pending);
    /// when its text is invalid the grid scrolls no further than the window
    /// and the error box says why once the scroll is over.
    void SetTopRow(int row);
    /// The data-set row that a model index of the grid stands for; -1 for
    /// an invalid one.
    int RowOf(const QModelIndex& index) const;
    /// The model index of data-set row `row` in `column`; invalid while the
    /// row lies outside the window.
    QModelIndex IndexOf(int row, int column) const;
    /// The vertical scroll bar on show: it spans every row of the data set,
    /// its value the top row. (verticalScrollBar() is Qt's own, hidden,
    /// over the window.)
    QScrollBar* RowScrollBar() const { return m_rowBar; }
    /// The most rows the window holds (TDBGridModel::kWindowRows unless
    /// set); with fewer rows it holds them all. A short ledger reaches the
    /// window's edges with a small one.
    void SetWindowRows(int rows);

    /// The cell being edited, or nullptr.
    QLineEdit* CellEditor() const { return m_editor; }
    /// Whether text was typed in the open cell editor since it opened or was
    /// last applied.
    bool EditorModified() const { return m_editorModified; }
    /// The current column (logical index).
    int CurrentColumn() const;
    /// The field of the current column, or nullptr.
    TField* SelectedField() const;

    /// While held (calls nest), the grid tells a screen reader nothing of its
    /// moves: a print run walking the rows would flood it. Released, the
    /// current cell is announced again if the grid has the focus.
    void HoldAnnouncements(bool hold);

    /// While held (calls nest), the data set's watcher does not follow
    /// other programs' changes: a walk through the data set (a print run)
    /// sees the rows it started with.
    void HoldLiveChanges(bool hold);
    /// One look of the data set's watcher (ChangeWatcher), told whether a
    /// cell editor or a box is up: when another program changed the file
    /// and nothing holds the rows, they show anew, the current entry and
    /// the top row's entry kept; a failure other than a lock is shown once
    /// in the error box. The grid's timer does this twice a second.
    void FollowLiveChanges();

    /// The grid's own line while its data set works in steps, in the
    /// window's language: what is being done and how to stop it.
    struct BusyTexts {
        QString sorting;
        QString filtering;
        QString finding;
    };
    void SetBusyTexts(BusyTexts texts) { m_busyTexts = std::move(texts); }
    /// How long work in steps runs before the busy pointer and the line show.
    static constexpr int kBusyDelayMs = 300;
    /// The line saying what work is under way; shown only after
    /// kBusyDelayMs of a sort or a filter change (a find says so in its bar).
    QLabel* BusyLine() const { return m_busyLine; }

signals:
    /// Work in steps of the data set (TTable::Working) ended, whole or not,
    /// and no other began in its place.
    void WorkEnded();
    /// The user typed into the open cell editor.
    void CellTextEdited();
    /// Another program replaced the ledger's file, and the grid now shows
    /// the new one (TTable::FollowReplacedFile).
    void LedgerReplaced();

public:
protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(
        const QItemSelection& selected, const QItemSelection& deselected) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    friend class TDBGridDelegate;
    friend class TDBGridAccessible;

    bool handleKey(QKeyEvent* event);
    void typeCharacter(const QString& text);
    /// The text a key types in the current cell.
    QString typedText(const QKeyEvent* event) const;
    void openEditor(const QString* startText);
    void editorCreated(QLineEdit* editor);
    void applyEditor();
    void dropEditor();
    void syncFromDataSet(DataEvent event);
    void focusLeaving();
    void focusChanged(QWidget* old, QWidget* now);
    void reportError();
    void moveToColumn(int visualColumn);
    void moveToRow(int row);
    void moveRows(int delta);
    void tabForward(bool forward);
    void downArrow();
    void upArrow();
    void deleteRecord();
    int visualColumn() const;
    int visibleRows() const;
    int bottomVisibleRow() const;
    bool untouchedNewEntry() const;
    void applyRowHeight(int height);
    void settleGeometries();
    void keepTopRowWhole();
    /// Moves the window, when needed, so that it holds the rows on show
    /// from `top` on with room to scroll either way; an open editor's row
    /// stays in it when both fit, or the editor is applied first. False
    /// when the editor's text could not be applied: the window stays.
    bool placeWindow(int top);
    /// After Qt's own scrolling (the wheel, scrollTo) within the window.
    void followWindowTop();
    /// Scrolls as little as shows data-set row `row` whole.
    void revealRow(int row);
    /// The current entry's cell made the current cell again, the grid not
    /// scrolling, once the window holds it.
    void restoreCurrentCell();
    /// The current entry's cell, brought into the window when it is not.
    QModelIndex currentCell();
    bool applyEditorBeforeItLeaves();
    void syncRowBar();
    void rowBarMoved(int value);
    void continueRowList();
    /// The data set began or ended work in steps: it is driven between
    /// events, Escape anywhere in the window stops it, and after a while
    /// the pointer and the line say it runs.
    void workChanged();
    void continueWork();
    void showBusy();
    void hideBusy();
    void placeBusyLine();
    /// Whether `event` is an Escape for the work under way, taken here.
    bool stopsWork(QObject* watched, QEvent* event);
    /// A click on a column title: sort by it rising, falling, or no more.
    void titleClicked(int column);
    /// The title of the column the rows are sorted by shows which way.
    void showSortOrder();
    /// Tells a screen reader that the current cell has the focus; only while
    /// the grid has it and announcements are not held.
    void announceCurrentCell();
    bool announcing() const;

    TDataSource* m_source = nullptr;
    TDBGridModel* m_model = nullptr;
    TDBGridIndicator* m_indicator = nullptr;
    QScrollBar* m_rowBar = nullptr;
    /// Set while the grid sets Qt's bar itself, so that the move is not
    /// taken for the user's.
    bool m_placing = false;
    bool m_leaveErrorQueued = false;
    QPointer<QLineEdit> m_editor;
    bool m_editorModified = false;
    /// The current column survives the model's resets, which forget it.
    int m_column = 0;
    bool m_reporting = false;
    bool m_rowHeightSet = false;
    bool m_rowListQueued = false;
    int m_announcementHolds = 0;
    /// The order the last title click asked for, while it may still run.
    struct SortAsked {
        const TField* field;
        bool descending;
    };
    std::optional<SortAsked> m_sortAsked;
    QLabel* m_busyLine = nullptr;
    BusyTexts m_busyTexts;
    bool m_workQueued = false;
    bool m_watchingKeys = false; ///< Escape is looked for in the whole window
    bool m_busyCursor = false;
};

} // namespace vandrel
