// vandrel-table check: everything wrong with a ledger file, one finding a
// line, so that one run tells the whole story.

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>

#include "Commands.h"
#include "LedgerRows.h"
#include "TargetFile.h"
#include "ToolErrors.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/db/TableDependents.h"
#include "platform/db/TableFile.h"
#include "platform/db/TableStore.h"
#include "platform/locale/Currency.h"
#include "platform/shell/ShellQuote.h"
#include "platform/shell/TerminalText.h"

namespace vandrel {

namespace {

// IDs this close to the largest leave new entries no number above them.
constexpr std::int64_t kIdsLeft = 1000;

// An engine's error as a finding, which already names the file as the user
// wrote it: the engine's own path is left out.
std::string engineFinding(const EDatabaseError& e)
{
    return OneLine(e.Message() + (e.Detail().empty() ? "" : " (" + e.Detail() + ")"));
}

// The program's opening stops at the first column it cannot bind; each
// stored field is opened alone here, so every column's problem is found.
std::vector<std::string> columnProblems(const std::string& file)
{
    std::vector<std::string> problems;
    const LedgerTable ledger;
    for (const LedgerColumn& column : LedgerColumns()) {
        if (!column.stored) {
            continue;
        }
        const auto alone = MakeLedgerField(column);
        TTable table;
        table.Name = ledger.Table1.Name;
        table.TableName = file;
        table.TableInFile = kLedgerTableName;
        table.ReadOnly = true;
        alone->SetDataSet(&table);
        try {
            table.Open();
            table.Close();
        } catch (const EDatabaseError& e) {
            // A lock says nothing of the columns: it is the check's failure.
            if (e.Locked()) {
                throw;
            }
            const std::string text = engineFinding(e);
            if (std::find(problems.begin(), problems.end(), text) == problems.end()) {
                problems.push_back(text);
            }
            // The file itself could not be opened: the other fields say the same.
            if (e.EngineCode() != 0) {
                break;
            }
        }
    }
    return problems;
}

// Triggers run unseen at every write, whatever the program meant to write;
// views show the entries to other programs in a shape of their own.
std::vector<std::string> dependentProblems(const std::string& file)
{
    std::vector<std::string> problems;
    const std::vector<TableDependent> all = TableDependents(file, kLedgerTableName);
    for (const auto kind : { TableDependent::Kind::Trigger, TableDependent::Kind::View }) {
        std::string list;
        std::size_t count = 0;
        for (const TableDependent& d : all) {
            if (d.kind == kind) {
                list += (list.empty() ? "" : ", ") + d.name;
                ++count;
            }
        }
        if (count == 0) {
            continue;
        }
        const bool trigger = kind == TableDependent::Kind::Trigger;
        problems.push_back("has " + std::to_string(count) + " "
            + (trigger ? (count == 1 ? "trigger" : "triggers") : (count == 1 ? "view" : "views"))
            + " on " + kLedgerTableName + ": " + list
            + (!trigger          ? ""
                    : count == 1 ? "; the file runs it at every write, and neither Vandrel nor "
                                   "vandrel-table sees what it changes"
                                 : "; the file runs them at every write, and neither Vandrel "
                                   "nor vandrel-table sees what they change"));
    }
    return problems;
}

} // namespace

int CheckLedger(const std::string& ledgerFile, std::ostream& out, std::ostream& err)
{
    const std::string file = ledgerFile.empty() ? std::string(kLedgerFileName) : ledgerFile;
    std::uint64_t findings = 0;
    auto finding = [&](const std::string& text) {
        ++findings;
        out << ShownText(out, file + ": " + text) << "\n";
    };
    std::int64_t entries = 0;
    try {
        RequireInputFile(file);
        if (KindOfFile(file) == FileKind::ParadoxTable) {
            finding("It is a Paradox table, not a ledger of this version of Vandrel; convert it "
                    "with: vandrel-table import-paradox "
                + ShellQuotedPath(file));
            return kExitFailure;
        }
        for (const std::string& problem : CheckTableIntegrity(file)) {
            finding("Integrity: " + OneLine(problem));
        }
        const std::vector<std::string> columns = columnProblems(file);
        for (const std::string& problem : columns) {
            finding(problem);
        }
        for (const std::string& problem : dependentProblems(file)) {
            finding(problem);
        }
        if (columns.empty()) {
            std::vector<std::int64_t> ids;
            const auto& names = LedgerColumnNames();
            const std::size_t idAt = LedgerColumnIndex("ID");
            const auto store = OpenLedgerStore(file);
            // An ID that is the engine's own row number cannot repeat: no
            // list of every ID to sort, which at ten million entries is most
            // of the check's time and memory.
            const ColumnInfo* idColumn = store->FindColumn(names[idAt]);
            const bool idsRepeatable = !idColumn || !idColumn->rowIdAlias;
            std::vector<const LedgerColumn*> columnOf;
            columnOf.reserve(names.size());
            for (const std::string& name : names) {
                columnOf.push_back(FindLedgerColumn(name));
            }
            ScanLedgerRows(*store, [&](const StoredLedgerRow& row) {
                ++entries;
                // Named only for a finding: a sound entry costs no text.
                auto entry = [&] { return EntryName(row) + ": "; };
                for (std::size_t i = 0; i < row.stored.size(); ++i) {
                    // Shown, but past what a balance or a total can hold:
                    // the window refuses the entry's balance, sums count it 0.
                    const auto* amount = std::get_if<double>(&row.values[i]);
                    if (amount && columnOf[i]->kind == FieldKind::Currency
                        && !Currency::fromDouble(*amount)) {
                        finding(entry() + names[i] + " holds " + MessageStoredAmount(*amount)
                            + ", more than an amount Vandrel can add holds");
                    }
                    if (!row.unshown[i]) {
                        continue;
                    }
                    const StoredValue& s = row.stored[i];
                    if (s.type == StoredValue::Type::Text && !IsNullValue(row.values[i])) {
                        finding(entry() + names[i] + " has " + std::to_string(Utf8Length(s.bytes))
                            + " characters; Vandrel shows the first "
                            + std::to_string(columnOf[i]->size));
                    } else {
                        finding(entry() + names[i] + " holds " + StoredValueText(s)
                            + ", which Vandrel shows as empty");
                    }
                }
                const auto* id = std::get_if<std::int64_t>(&row.values[idAt]);
                if (!id) {
                    if (row.stored[idAt].type == StoredValue::Type::Null) {
                        finding(entry() + "ID is empty");
                    }
                    return;
                }
                if (idsRepeatable) {
                    ids.push_back(*id);
                }
                if (*id > std::numeric_limits<std::int64_t>::max() - kIdsLeft) {
                    finding(entry() + "ID is within " + std::to_string(kIdsLeft)
                        + " of the largest the ledger can number; new entries may find no "
                          "number left");
                }
            });
            std::sort(ids.begin(), ids.end());
            for (auto at = ids.begin(); at != ids.end();) {
                const auto end = std::upper_bound(at, ids.end(), *at);
                if (end - at > 1) {
                    finding("Entry ID " + std::to_string(*at) + ": " + std::to_string(end - at)
                        + " entries have this ID");
                }
                at = end;
            }
        }
    } catch (const ToolError& e) {
        return Failed(err, "check", e);
    } catch (const EDatabaseError& e) {
        // Another program's lock outlasted the busy wait: nothing is known
        // of the file, so that is no finding but the check's own failure.
        if (e.Locked()) {
            return Failed(err, "check", e, file);
        }
        finding(engineFinding(e));
    } catch (const Exception& e) {
        finding(ErrorLine(e));
    }
    if (findings > 0) {
        return kExitFailure;
    }
    out << ShownText(out, file) << ": sound, " << entries << (entries == 1 ? " entry" : " entries")
        << ".\n";
    return kExitSuccess;
}

} // namespace vandrel
