#pragma once

namespace vandrel {

class TTable;

/// Connects data-aware controls to a data set; the controls reach the data
/// set through it, so one data set can be swapped under all of them.
class TDataSource {
public:
    TTable* DataSet = nullptr;
};

} // namespace vandrel
