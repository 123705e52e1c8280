/*
 * Keeps benchmark rows in one process-wide list and writes them as a Markdown table in the order
 * they were added. Printing and the goal check see just the rows added so far, and a failed run
 * prints those to standard error before it exits.
 */
#include "BenchTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

namespace vandrel::bench {

namespace {

std::vector<BenchRow>& rows()
{
    static std::vector<BenchRow> all;
    return all;
}

std::string figure(double value, const std::string& unit)
{
    std::ostringstream s;
    // Decimals follow the size before rounding: 123.4 prints as 123, 12.34 as 12.3, and 9.996
    // still takes two, giving 10.00.
    const int decimals = std::fabs(value) >= 100 ? 0 : std::fabs(value) >= 10 ? 1 : 2;
    s << std::fixed << std::setprecision(decimals) << value << ' ' << unit;
    return s.str();
}

} // namespace

void AddRow(BenchRow row)
{
    rows().push_back(std::move(row));
}

void PrintTable(std::ostream& out)
{
    out << "| measure | size | ours | reference | ratio | goal | met |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const BenchRow& r : rows()) {
        std::string reference;
        std::string ratio;
        // Keeps a zero reference out of the division; its name, if any, then stands alone beside a
        // blank ratio.
        if (r.reference > 0) {
            reference = figure(r.reference, r.unit) + " (" + r.referenceName + ")";
            std::ostringstream s;
            s << std::fixed << std::setprecision(2) << r.ours / r.reference << "x";
            ratio = s.str();
        } else if (!r.referenceName.empty()) {
            reference = r.referenceName;
        }
        const char* met = !r.met ? "" : *r.met ? "yes" : "**no**";
        out << "| " << r.measure << " | " << r.size << " | " << figure(r.ours, r.unit) << " | "
            << reference << " | " << ratio << " | " << r.goal << " | " << met << " |\n";
    }
    out.flush();
}

bool AnyGoalMissed()
{
    for (const BenchRow& r : rows()) {
        if (r.met && !*r.met) {
            return true;
        }
    }
    return false;
}

void FailRun(const std::string& where, const std::string& message)
{
    std::cerr << "\nbench: " << where << ": " << message << "\n";
    if (!rows().empty()) {
        std::cerr << "rows measured before it:\n";
        PrintTable(std::cerr);
    }
    std::cerr.flush();
    // Skips destructors and atexit handlers, so output must be flushed before this point.
    std::_Exit(2);
}

} // namespace vandrel::bench
