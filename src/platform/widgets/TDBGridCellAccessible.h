#pragma once

#include <QAccessible>

namespace vandrel {

class TDBGrid;

/// The interface of a part of a grid's table (TDBGridAccessible): the cell
/// at a model row and column, a column's title (row -1, with a press action
/// that sorts as a click on it does) or a row's indicator (column -1). A part
/// stands for a place in the model, not for an entry, and reads what is
/// there each time it is asked. Register it with the accessibility cache.
QAccessibleInterface* MakeGridPartAccessible(TDBGrid* grid, int row, int column);

/// The place of a part that MakeGridPartAccessible made, as (row, column);
/// false for any other interface.
bool GridPartPlace(const QAccessibleInterface* part, int* row, int* column);

} // namespace vandrel
