#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QModelIndex>

namespace vandrel {

class TDBGrid;

/// What a screen reader gets of a TDBGrid: a table whose children are the
/// column titles (each with an action that sorts as a click on it does),
/// then each row's indicator followed by its cells. A cell reads its text,
/// its column and its row in the ledger; the open cell editor is the child
/// of its cell. Columns are the model's (logical) ones, rows the model's
/// window of the data set's rows.
///
/// Qt's own table interface is not public, so the grid has one of its own;
/// InstallGridAccessibility puts it in place.
class TDBGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TDBGridAccessible(TDBGrid* grid);
    /// The grid's interface, as the accessibility cache has it; nullptr
    /// while another stands in its place.
    static TDBGridAccessible* of(TDBGrid* grid);
    ~TDBGridAccessible() override;
    TDBGridAccessible(const TDBGridAccessible&) = delete;
    TDBGridAccessible& operator=(const TDBGridAccessible&) = delete;

    /// The interface of a model cell, of a column title (row -1) or of a
    /// row's indicator (column -1); nullptr outside the model.
    QAccessibleInterface* part(int row, int column) const;
    /// The child index of part(row, column).
    int indexOfPart(int row, int column) const;
    /// Whether the grid tells a reader of its moves now: it has the focus
    /// and nothing holds its announcements.
    bool announcing() const;
    /// Sorts as a click on the column's title does.
    void sortByColumn(int column);

    // QAccessibleInterface
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    TDBGrid* grid() const;
    void forgetParts();

    /// The parts made so far, by (row, column), as the accessibility cache
    /// knows them; made when first asked for, dropped when the rows change.
    mutable std::map<std::pair<int, int>, QAccessible::Id> m_parts;
    std::vector<QMetaObject::Connection> m_modelChanges;
};

/// Installs TDBGridAccessible for every TDBGrid and its cell editor, and
/// has a grid that takes the focus told to a screen reader as its current
/// cell taking it (once: not the table and then the cell). Call once, after
/// the application object is made.
void InstallGridAccessibility();

/// Tells a screen reader that `index`, a cell of `grid`, has the focus,
/// unless it was the last thing told to have it.
void AnnounceGridCell(TDBGrid* grid, const QModelIndex& index);

} // namespace vandrel
