#pragma once

// What liborcus 0.17 does not tell of an OpenDocument spreadsheet, read
// from its XML apart.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

/// One sheet as liborcus 0.17 does not tell it. Equal rows are written once
/// with the number of times they repeat (two equal movements of a day), and
/// liborcus reads the first only. A number cell's style names its data
/// style, whose decimal places are what the cell shows, and liborcus passes
/// on neither link.
struct OdsSheet {
    /// The rows of values that repeat, by their index from 0 as liborcus
    /// counts them, with the number of copies below them.
    std::map<long, long> repeats;
    /// The decimals each number cell shows, by row and column from 0.
    std::map<std::pair<long, int>, int> decimals;
    /// The value of each currency cell, which liborcus leaves empty.
    std::map<std::pair<long, int>, double> currencies;
};

/// The sheets of an OpenDocument spreadsheet from its styles.xml and
/// content.xml (either may be empty), in the workbook's order, read with
/// libxml2's reader: the rows that repeat and the decimals each number cell
/// shows, by the cell's style, its row's or its column's, through the
/// styles' parents; the currency cells' values. What cannot be read is
/// left out: liborcus refuses such a file on its own.
std::vector<OdsSheet> ReadOdsLayout(const std::string& styles, const std::string& content);

} // namespace vandrel
