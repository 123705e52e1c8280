// vandrel-table: makes ledger files for Vandrel, which never makes one
// itself, and brings ledgers in and out: old Paradox tables, CSV, the
// report as a PDF file, a check and a summary of a ledger.
//
// Exit codes: 0 done, 1 failed (nothing written) or, for check, findings,
// 2 a wrong command line; each subcommand's --help gives its own.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "LedgerImport.h"
#include "ReportCommand.h"
#include "StatementCommand.h"
#include "ToolErrors.h"
#include "ledger/LedgerSchema.h"
#include "platform/file/SafeFile.h"
#include "platform/shell/TerminalText.h"
#include "vandrel_version.h"

namespace {

// The first interrupt asks the work in progress to stop where it is and
// leave no file; the second ends the process at once, its temporary files
// removed. A subcommand that cannot stop midway ends at the first.
std::atomic<int> g_interrupts { 0 };
// Copied from the chosen subcommand before any handler is installed, so the handler only ever
// reads a settled value. While it is false, the first signal already ends the process.
bool g_stopsMidway = false;

// One handler serves SIGINT, SIGTERM and SIGHUP, and they share one count: a SIGTERM after a
// Ctrl-C is the second interrupt, not a first one of its own kind.
void onInterrupt(int signal)
{
    // The post-increment yields the old count, so only the signal that finds 0 asks for an orderly
    // stop; the next finds 1 and falls through. With g_stopsMidway false the count is not touched
    // at all.
    if (g_stopsMidway && g_interrupts++ == 0) {
        vandrel::InterruptRequested() = true;
        return;
    }
    // _exit runs no destructors and no atexit handlers, so nothing later would remove the
    // temporary files: it has to happen here. The exit status follows the shell's habit, 128 plus
    // the signal: 130 for SIGINT (2), 143 for SIGTERM (15).
    vandrel::RemoveTemporaryFilesNow();
    ::_exit(128 + signal);
}

// The help in lines of at most 80 columns: CLI11 writes each text on one
// line, however long. Options' texts are wrapped to the column after the
// names, where CLI11 indents each line of them.
class WrappingFormatter : public CLI::Formatter {
public:
    // The three overrides let CLI11 build its text first and only break the result into lines, so
    // what the help says stays CLI11's matter.
    std::string make_description(const CLI::App* app) const override
    {
        return wrapped(CLI::Formatter::make_description(app), kWidth);
    }
    std::string make_footer(const CLI::App* app) const override
    {
        return wrapped(CLI::Formatter::make_footer(app), kWidth);
    }
    std::string make_option_desc(const CLI::Option* option) const override
    {
        // The names' column is taken off the width because the text starts to its right: with a
        // column of 30, each line of it gets 50. The subtraction is unsigned, so the names' column
        // must stay narrower than kWidth.
        return wrapped(CLI::Formatter::make_option_desc(option), kWidth - get_column_width());
    }

private:
    static constexpr std::size_t kWidth = 80;

    // Counts code points, not bytes and not cells on the screen: "año" is four bytes and three
    // columns, while a combining mark counts as a column of its own.
    static std::size_t columns(std::string_view text)
    {
        // UTF-8: every byte but a continuation byte starts a character.
        return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
            [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }

    /// text with each of its lines broken at spaces into lines of at most
    /// width columns; a word longer than that stands alone.
    static std::string wrapped(const std::string& text, std::size_t width)
    {
        std::string out;
        std::size_t start = 0;
        // The test is <= so that an empty piece after a last line break still gets its turn: "a\n"
        // gives "a", then an empty line at start 2, and comes out as "a\n" again. An empty text
        // passes once and stays empty.
        while (start <= text.size()) {
            // find gives npos, the largest value there is, when no line break is left; min turns
            // that into the end of the text.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string_view line(text.data() + start, end - start);
            while (columns(line) > width) {
                std::size_t cut = std::string_view::npos;
                // Looks for the last space at which the line can be cut: i walks the bytes, n
                // counts the characters begun so far. Cutting only at a space, a byte of its own
                // in UTF-8, never splits a character.
                for (std::size_t i = 0, n = 0; i < line.size(); ++i) {
                    // The limit is width + 1 because the space itself is dropped at the cut and
                    // may stand one column past the edge. With width 5, "abcde fg" has its space
                    // as the sixth character: it is still accepted, and the first line is the full
                    // "abcde". The && keeps n from growing on continuation bytes.
                    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++n > width + 1) {
                        break;
                    }
                    if (line[i] == ' ') {
                        cut = i;
                    }
                }
                // No usable space within the width: either there is none, or only one at the very
                // start, where a cut would give an empty line. The next space further on is taken
                // instead, so with width 5 "abcdef gh" becomes "abcdef" and "gh". If there is none
                // either, the rest stays whole.
                if (cut == std::string_view::npos || cut == 0) {
                    cut = line.find(' ', 1);
                    if (cut == std::string_view::npos) {
                        break;
                    }
                }
                // The space at the cut is replaced by the line break, hence cut + 1. Since cut is
                // at least 1 here, each round shortens the line and the loop comes to an end.
                out.append(line.substr(0, cut)).push_back('\n');
                line.remove_prefix(cut + 1);
            }
            out.append(line);
            // Without a line break after this piece the text is done. Otherwise its own break is
            // copied, which keeps the blank lines the footers put between their paragraphs.
            if (end == text.size()) {
                break;
            }
            out.push_back('\n');
            start = end + 1;
        }
        return out;
    }
};

// --force, which every subcommand that writes a file takes.
void addForce(CLI::App* sub, bool& force)
{
    // CLI11 keeps a reference to force and writes it while parsing, so the variable must outlive
    // the parse; the callers pass fields of structs local to run.
    sub->add_flag("--force", force,
        "Replace an existing file that is not a ledger, a Paradox table or an input");
}

// Declares every subcommand with its options, parses the command line, then runs the one chosen
// and returns its exit code. The options structs are locals that both CLI11 and the lambdas hold
// by reference, so the command must finish before this function returns, as it does.
int run(int argc, char** argv)
{
    using namespace vandrel;
    // What comes from files and ledgers reaches a terminal with its control
    // characters shown; a file or a pipe gets the bytes.
    SetShownOnTerminal(std::cout, IsTerminal(STDOUT_FILENO));
    // Each stream is judged alone: with standard output sent to a file and errors left on the
    // terminal, the file gets the bytes and the terminal the shown form.
    SetShownOnTerminal(std::cerr, IsTerminal(STDERR_FILENO));
    CLI::App app { "Makes ledger files for Vandrel and brings ledgers in and out.",
        "vandrel-table" };
    // Exactly one subcommand: none at all is a parse error and ends below with kExitUsage.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vandrel-table ") + VANDREL_FILE_VERSION);
    // Must come before the first add_subcommand: a CLI11 subcommand copies its parent's formatter
    // when it is made, and one made earlier would print its help unwrapped.
    app.formatter(std::make_shared<WrappingFormatter>());
    app.footer("vandrel-table SUBCOMMAND --help gives each one's options, details and exit "
               "codes. No subcommand ever writes over a ledger, a Paradox table or its own "
               "input.");
    // Each subcommand has one short line in the list above and says the rest
    // in its own --help.
    const std::string noInputWritten
        = "\n\nNo subcommand ever writes over a ledger, a Paradox table or its own input.";
    const std::string madeOrNothing
        = "\n\nExit codes: 0 made; 1 failed, with nothing written; 2 a wrong command line.";

    // Each subcommand, and what runs it; `stopsMidway` when it checks for
    // an interrupt as it goes.
    struct Subcommand {
        // Not owned: the App above owns its subcommands and outlives this list.
        CLI::App* app;
        std::function<int()> run;
        // Set it to true only for a command that looks at InterruptRequested as it works. On any
        // other, the first interrupt would set a flag nobody reads and seem to be ignored.
        bool stopsMidway = false;
    };
    // The lambdas refer to the options structs, not to elements of this vector, so it may move its
    // elements as it grows.
    std::vector<Subcommand> subcommands;

    CreateOptions create;
    CLI::App* createCmd = app.add_subcommand("create", "Make a new, empty ledger file.");
    createCmd->footer("A file that already exists is left alone unless --force names it and it "
                      "is no ledger, Paradox table or input."
        + madeOrNothing);
    // Not required: when FILE is left out, CLI11 leaves the field as the struct was made. The same
    // holds for the other optional names below.
    createCmd->add_option("FILE", create.file, "The file to make (default vdr.db)");
    createCmd->add_flag("--demo", create.demo, "Fill it with about forty sample entries");
    addForce(createCmd, create.force);
    subcommands.push_back(
        { createCmd, [&] { return CreateLedger(create, std::cout, std::cerr); } });

    ImportParadoxOptions paradox;
    CLI::App* importParadox
        = app.add_subcommand("import-paradox", "Make a ledger from an old Paradox table.");
    importParadox->footer(
        "The entries of the Paradox table (.db) with their IDs, as they are. Converting vdr.db "
        "where it is keeps the table as vdr.db.paradox."
        + noInputWritten + madeOrNothing);
    importParadox->add_option("SOURCE", paradox.source, "The Paradox table, read only")->required();
    importParadox->add_option("-o,--output", paradox.target, "The ledger to make (default vdr.db)");
    importParadox->add_option("--codepage", paradox.codePage,
        "The code page of the text (1252, 850, 437, ...) for a table that names none; a table's "
        "own code page is always used");
    importParadox->add_option("--force-codepage", paradox.forceCodePage,
        "Read the text in this code page even when the table names another");
    addForce(importParadox, paradox.force);
    subcommands.push_back(
        { importParadox, [&] { return ImportParadox(paradox, std::cout, std::cerr); }, true });

    ExportCsvOptions exportCsv;
    CLI::App* exportCmd = app.add_subcommand("export-csv", "Write a ledger as CSV.");
    exportCmd->footer(
        "UTF-8, a header row ID,Fecha,Concepto,Debe,Haber, ISO dates, amounts with '.', every "
        "value exactly as stored (binary values as x'<hex>'; each one the program cannot show "
        "is listed on standard error). A text beginning with =, +, -, @, a tab or a carriage "
        "return is written with a ' before it, so that no spreadsheet runs it as a formula, "
        "and a text beginning with ' gets one more; import-csv takes exactly one away."
        + noInputWritten
        + "\n\nExit codes: 0 written; 1 failed, with no file made (on standard output the CSV "
          "ends where it failed); 2 a wrong command line.");
    exportCmd->add_option("FILE", exportCsv.ledger, "The ledger (default vdr.db)");
    exportCmd->add_option(
        "-o,--output", exportCsv.output, "The CSV file (default standard output)");
    exportCmd->add_flag("--all-columns", exportCsv.allColumns,
        "Write the table's other columns too, after the five (each one left out is otherwise "
        "listed on standard error)");
    addForce(exportCmd, exportCsv.force);
    subcommands.push_back(
        { exportCmd, [&] { return ExportCsv(exportCsv, std::cout, std::cerr); }, true });

    ImportCsvOptions importCsv;
    CLI::App* importCmd = app.add_subcommand("import-csv", "Make a ledger from a CSV file.");
    importCmd->footer(
        "The CSV file is in the form export-csv writes (one ' is taken from a text that "
        "export-csv guarded with it). Every bad row is listed by line; nothing is written "
        "unless all rows are good, or --skip-bad. A record over 1 MB is refused."
        + noInputWritten + madeOrNothing);
    importCmd->add_option("IN", importCsv.input, "The CSV file")->required();
    importCmd->add_option("-o,--output", importCsv.target, "The ledger to make (default vdr.db)");
    importCmd->add_flag("--skip-bad", importCsv.skipBad, "Write the good rows, list the bad ones");
    // The length in the text is read from the schema, so the help follows a change of the column.
    // This runs on every start, whatever the subcommand, and the result is dereferenced at once:
    // the schema must have a column named Concepto.
    importCmd->add_flag("--as-stored", importCsv.asStored,
        "Keep values the program cannot show (text in an amount, a date in another form, a "
        "Concepto over "
            + std::to_string(FindLedgerColumn("Concepto")->size)
            + " characters, x'<hex>' binary values) as they are, each listed, so "
              "that what export-csv wrote comes back exactly as it was stored");
    addForce(importCmd, importCsv.force);
    subcommands.push_back(
        { importCmd, [&] { return ImportCsv(importCsv, std::cout, std::cerr); }, true });

    ReportOptions report;
    CLI::App* reportCmd = app.add_subcommand("report", "Write the ledger report as a PDF file.");
    reportCmd->footer(
        "The report of the window's print command, optionally only the entries of a date "
        "range (both days included)."
        + noInputWritten
        + "\n\nExit codes: 0 written; 1 failed, with nothing written; 2 a wrong command "
          "line.");
    reportCmd->add_option("FILE", report.ledger, "The ledger (default vdr.db)");
    reportCmd->add_option("--pdf", report.pdf, "The PDF file to write")->required();
    // No validator is attached to either day, so CLI11 neither checks their form nor compares
    // them.
    reportCmd->add_option("--from", report.from, "First day, YYYY-MM-DD");
    reportCmd->add_option("--to", report.to, "Last day, YYYY-MM-DD");
    addForce(reportCmd, report.force);
    subcommands.push_back({ reportCmd, [&] { return ReportPdf(report, std::cout, std::cerr); } });

    std::string checked;
    CLI::App* checkCmd = app.add_subcommand("check", "Check a ledger's integrity and entries.");
    checkCmd->footer(
        "The engine's integrity check, the columns the program needs, and every entry the "
        "program cannot show as stored, with no ID, with an ID another entry has or one near "
        "the last number. One finding a line; the ledger is only read."
        "\n\nExit codes: 0 sound; 1 findings, or the ledger could not be read; 2 a wrong "
        "command line.");
    checkCmd->add_option("FILE", checked, "The ledger (default vdr.db)");
    subcommands.push_back({ checkCmd, [&] { return CheckLedger(checked, std::cout, std::cerr); } });

    SummaryOptions summary;
    CLI::App* summaryCmd
        = app.add_subcommand("summary", "The ledger's totals, overall and by month or year.");
    summaryCmd->footer(
        "Entries, Debe, Haber and Haber - Debe, exact to the ten-thousandth, in the regional "
        "number format; the ledger is only read."
        "\n\nExit codes: 0 done; 1 the ledger could not be read; 2 a wrong command line.");
    summaryCmd->add_option("FILE", summary.ledger, "The ledger (default vdr.db)");
    summaryCmd->add_option("--from", summary.from, "First day, YYYY-MM-DD");
    summaryCmd->add_option("--to", summary.to, "Last day, YYYY-MM-DD");
    // Any other word, "Month" with a capital included, is refused while parsing and gives exit
    // code 2 before the ledger is touched.
    summaryCmd->add_option("--by", summary.by, "Totals per month or per year as well")
        ->check(CLI::IsMember({ "month", "year" }));
    summaryCmd->add_flag("--csv", summary.csv, "CSV with '.' and every decimal instead");
    subcommands.push_back({ summaryCmd, [&] { return Summary(summary, std::cout, std::cerr); } });

    ImportStatementOptions statement;
    CLI::App* statementCmd = app.add_subcommand(
        "import-statement", "Append a bank statement's movements to a ledger.");
    statementCmd->footer(
        "Norma 43, camt.053, OFX, QIF, a bank's table as a spreadsheet (xlsx, xls, ods), an "
        "HTML page or CSV, told by the files' content; a CSV whose header the tool does not "
        "know is described by --date, --concept and --amount (or --debit and --credit). Each "
        "statement's own totals are checked first; movements the ledger already holds are skipped; "
        "all in one "
        "transaction, nothing written on any refusal."
        "\n\nExit codes: 0 done (also when every movement was there already, and with "
        "--dry-run); 1 refused, with nothing written; 2 a wrong command line.");
    statementCmd->add_option("STATEMENT", statement.statements, "The statement files")->required();
    statementCmd->add_option("--into", statement.ledger, "The ledger (default vdr.db)");
    // capture_default_str puts the value the field holds at this moment into the help, so the
    // struct must already carry its default here.
    statementCmd
        ->add_option("--format", statement.format,
            "auto (by content), n43, camt, ofx, qif, csv, xlsx, xls, ods or html")
        ->capture_default_str();
    statementCmd
        ->add_option("--encoding", statement.encoding,
            "Text encoding when the file is not UTF-8: auto, utf-8, latin1, windows-1252, cp850")
        ->capture_default_str();
    statementCmd->add_option("--account", statement.account,
        "The account to import of a file of several: its IBAN or its number as printed");
    statementCmd->add_flag("--day-first", statement.dayFirst, "Norma 43 dates are DDMMYY");
    statementCmd->add_option("--date-order", statement.dateOrder,
        "QIF dates are dmy, mdy or ymd (needed only when the file's dates leave it open)");
    statementCmd->add_option(
        "--date", statement.csvDate, "CSV: the date's column (name or number)");
    statementCmd->add_option(
        "--concept", statement.csvConcept, "CSV: the text's column, or several joined by commas");
    // CLI11 is not told that --amount and the pair --debit and --credit stand for each other, so a
    // mix of them passes the parser.
    statementCmd->add_option("--amount", statement.csvAmount, "CSV: the signed amount's column");
    statementCmd->add_option("--debit", statement.csvDebit, "CSV: the charges' column");
    statementCmd->add_option("--credit", statement.csvCredit, "CSV: the credits' column");
    statementCmd->add_option("--date-format", statement.csvDateFormat, "CSV: the dates' form")
        ->capture_default_str();
    statementCmd->add_flag(
        "--decimal-comma", statement.csvDecimalComma, "CSV, QIF: amounts are written 1.234,56");
    // A flag apart from --decimal-comma, so that giving neither can be told from choosing one.
    statementCmd->add_flag(
        "--decimal-point", statement.decimalPoint, "QIF: amounts are written 1,234.56");
    statementCmd->add_option(
        "--skip", statement.csvSkip, "CSV: lines before the header to leave out");
    statementCmd->add_option("--delimiter", statement.csvDelimiter,
        "CSV: the field separator (default ; or , as the file has)");
    statementCmd->add_flag("--ignore-totals", statement.ignoreTotals,
        "Import a statement whose own totals or balances disagree, saying so");
    statementCmd->add_flag(
        "--dry-run", statement.dryRun, "List what would be added; write nothing");
    statementCmd->add_flag(
        "-v,--verbose", statement.verbose, "List the movements skipped as present");
    subcommands.push_back(
        { statementCmd, [&] { return ImportStatement(statement, std::cout, std::cerr); }, true });

    // CLI11 would take a mistyped subcommand for a stray argument.
    if (argc > 1 && argv[1][0] != '-') {
        // Only the first word is looked at, and one starting with '-' is left to CLI11, so --help
        // and --version pass. "vandrel-table creat x.db" stops here with "unknown subcommand
        // 'creat'".
        const std::string_view name = argv[1];
        const bool known = std::any_of(subcommands.begin(), subcommands.end(),
            [&](const Subcommand& s) { return s.app->get_name() == name; });
        if (!known) {
            PrintError(std::cerr, "",
                "unknown subcommand '" + std::string(name) + "' (--help lists them)");
            return kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CLI11 reports help and version by throwing, and these types derive from ParseError:
        // caught after it, --help would come out as an error with exit code 2. app.exit prints the
        // text asked for and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where;
        // Names the subcommand the parser had reached, so that a report without --pdf is blamed on
        // "report". When it had reached none, where stays empty and PrintError leaves that part
        // out.
        for (const Subcommand& s : subcommands) {
            if (s.app->parsed()) {
                where = s.app->get_name();
            }
        }
        PrintError(std::cerr, where, std::string(e.what()) + " (--help says more)");
        return kExitUsage;
    }

    // Past the file size limit a write fails as on a full disk, instead of
    // the process ending with its temporary file left behind.
    CatchFileSizeLimit();
    for (const Subcommand& s : subcommands) {
        if (*s.app) {
            // This and the flag below are set before the sigaction calls: a signal arriving right
            // after them must find both ready.
            g_stopsMidway = s.stopsMidway;
            InterruptRequested() = false; // made before a handler may touch it
            // Zeroed, so sa_flags lacks SA_RESTART: a blocking call that a signal interrupts may
            // fail with EINTR instead of resuming. The empty mask lets another of the three
            // signals break into the handler, which is why the count is atomic.
            struct sigaction action { };
            action.sa_handler = onInterrupt;
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGHUP, &action, nullptr);
            // Each command says its own errors; this is for one it did not
            // foresee, which would otherwise end the program without a word.
            try {
                return s.run();
            } catch (const std::exception& e) {
                // The overload for exceptions, which also adds the file size limit when that was
                // reached. The exit code here is 1 whatever the type; telling a UsageError apart
                // is the work of Failed.
                PrintError(std::cerr, s.app->get_name(), e);
                return kExitFailure;
            }
        }
    }
    // Not reached in practice, as a parse without a subcommand has already returned above.
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    // An error before any command ran, such as no memory for the options.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // No subcommand is named, as the error may come from before one was known; the line then
        // reads "vandrel-table: " and the error. What a command throws as a std::exception has
        // been dealt with inside run.
        vandrel::PrintError(std::cerr, "", e);
        return vandrel::kExitFailure;
    }
}
