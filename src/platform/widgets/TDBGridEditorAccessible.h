#pragma once

#include <QAccessible>

namespace vandrel {

class TDBGrid;

/// The grid whose viewport holds `editor` (so: one of its cell editors),
/// or nullptr.
TDBGrid* GridOfEditor(QObject* editor);

/// The interface of a grid's cell editor, a QLineEdit: its text read and
/// edited as a line's, its parent for a reader the cell it edits.
QAccessibleInterface* MakeGridEditorAccessible(QObject* editor, TDBGrid* grid);

} // namespace vandrel
