// vandrel-table: makes ledger files for Vandrel, which never makes one
// itself, and brings ledgers in and out: old Paradox tables, CSV, the
// report as a PDF file, a check and a summary of a ledger.
//
// Exit codes: 0 done, 1 failed (nothing written), 2 a wrong command line.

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
#include "vandrel_version.h"

namespace {

// The first interrupt asks the work in progress to stop where it is and
// leave no file; the second ends the process at once, its temporary files
// removed. A subcommand that cannot stop midway ends at the first.
std::atomic<int> g_interrupts { 0 };
bool g_stopsMidway = false;

void onInterrupt(int signal)
{
    if (g_stopsMidway && g_interrupts++ == 0) {
        vandrel::InterruptRequested() = true;
        return;
    }
    vandrel::RemoveTemporaryFilesNow();
    ::_exit(128 + signal);
}

// --force, which every subcommand that writes a file takes.
void addForce(CLI::App* sub, bool& force)
{
    sub->add_flag("--force", force,
        "Replace an existing file that is not a ledger, a Paradox table or an input");
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vandrel;
    CLI::App app { "Makes ledger files for Vandrel and brings ledgers in and out.",
        "vandrel-table" };
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vandrel-table ") + VANDREL_FILE_VERSION);
    app.footer("Exit codes: 0 done, 1 failed (nothing was written), 2 a wrong command line. "
               "No subcommand ever writes over a ledger, a Paradox table or its own input.");

    // Each subcommand, and what runs it; `stopsMidway` when it checks for
    // an interrupt as it goes.
    struct Subcommand {
        CLI::App* app;
        std::function<int()> run;
        bool stopsMidway = false;
    };
    std::vector<Subcommand> subcommands;

    CreateOptions create;
    CLI::App* createCmd = app.add_subcommand("create", "Make a new, empty ledger file.");
    createCmd->add_option("FILE", create.file, "The file to make (default vdr.db)");
    createCmd->add_flag("--demo", create.demo, "Fill it with about forty sample entries");
    addForce(createCmd, create.force);
    subcommands.push_back(
        { createCmd, [&] { return CreateLedger(create, std::cout, std::cerr); } });

    ImportParadoxOptions paradox;
    CLI::App* importParadox = app.add_subcommand("import-paradox",
        "Make a ledger from a Paradox table (.db), entries and IDs as they are. Converting vdr.db "
        "where it is keeps the table as vdr.db.paradox.");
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
    CLI::App* exportCmd = app.add_subcommand("export-csv",
        "Write a ledger as CSV: UTF-8, a header row ID,Fecha,Concepto,Debe,Haber, ISO dates, "
        "amounts with '.', every value exactly as stored (binary values as x'<hex>'; each one "
        "the program cannot show is listed on standard error). A text beginning with =, +, -, "
        "@, a tab or a carriage return is written with a ' before it, so that no spreadsheet "
        "runs it as a formula, and a text beginning with ' gets one more; import-csv takes "
        "exactly one away.");
    exportCmd->add_option("FILE", exportCsv.ledger, "The ledger (default vdr.db)");
    exportCmd->add_option(
        "-o,--output", exportCsv.output, "The CSV file (default standard output)");
    addForce(exportCmd, exportCsv.force);
    subcommands.push_back(
        { exportCmd, [&] { return ExportCsv(exportCsv, std::cout, std::cerr); }, true });

    ImportCsvOptions importCsv;
    CLI::App* importCmd = app.add_subcommand("import-csv",
        "Make a ledger from a CSV file in the form export-csv writes (one ' is taken from a "
        "text that export-csv guarded with it). Every bad row is listed by line; nothing is "
        "written unless all rows are good, or --skip-bad. A record over 1 MB is refused.");
    importCmd->add_option("IN", importCsv.input, "The CSV file")->required();
    importCmd->add_option("-o,--output", importCsv.target, "The ledger to make (default vdr.db)");
    importCmd->add_flag("--skip-bad", importCsv.skipBad, "Write the good rows, list the bad ones");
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
    CLI::App* reportCmd = app.add_subcommand("report",
        "Write the ledger report of the window's print command as a PDF file, optionally only "
        "the entries of a date range (both days included).");
    reportCmd->add_option("FILE", report.ledger, "The ledger (default vdr.db)");
    reportCmd->add_option("--pdf", report.pdf, "The PDF file to write")->required();
    reportCmd->add_option("--from", report.from, "First day, YYYY-MM-DD");
    reportCmd->add_option("--to", report.to, "Last day, YYYY-MM-DD");
    addForce(reportCmd, report.force);
    subcommands.push_back({ reportCmd, [&] { return ReportPdf(report, std::cout, std::cerr); } });

    std::string checked;
    CLI::App* checkCmd = app.add_subcommand("check",
        "Check a ledger: the engine's integrity check, the columns the program needs, and every "
        "entry the program cannot show as stored, with no ID, with an ID another entry has or "
        "one near the last number. One finding a line; exit code 0 when sound, 1 with findings.");
    checkCmd->add_option("FILE", checked, "The ledger (default vdr.db)");
    subcommands.push_back({ checkCmd, [&] { return CheckLedger(checked, std::cout, std::cerr); } });

    SummaryOptions summary;
    CLI::App* summaryCmd = app.add_subcommand("summary",
        "The ledger's totals: entries, Debe, Haber and Haber - Debe, exact to the "
        "ten-thousandth, overall and by month or year, in the regional number format.");
    summaryCmd->add_option("FILE", summary.ledger, "The ledger (default vdr.db)");
    summaryCmd->add_option("--from", summary.from, "First day, YYYY-MM-DD");
    summaryCmd->add_option("--to", summary.to, "Last day, YYYY-MM-DD");
    summaryCmd->add_option("--by", summary.by, "Totals per month or per year as well")
        ->check(CLI::IsMember({ "month", "year" }));
    summaryCmd->add_flag("--csv", summary.csv, "CSV with '.' and every decimal instead");
    subcommands.push_back({ summaryCmd, [&] { return Summary(summary, std::cout, std::cerr); } });

    ImportStatementOptions statement;
    CLI::App* statementCmd = app.add_subcommand("import-statement",
        "Append a bank's movements to a ledger: Norma 43, camt.053, OFX or QIF, told by the "
        "files' content, or a bank's CSV described by --date, --concept and --amount (or "
        "--debit and --credit). Each statement's own totals are checked first; movements the "
        "ledger "
        "already "
        "holds are skipped; all in one transaction, nothing written on any refusal.");
    statementCmd->add_option("STATEMENT", statement.statements, "The statement files")->required();
    statementCmd->add_option("--into", statement.ledger, "The ledger (default vdr.db)");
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
    statementCmd->add_option("--amount", statement.csvAmount, "CSV: the signed amount's column");
    statementCmd->add_option("--debit", statement.csvDebit, "CSV: the charges' column");
    statementCmd->add_option("--credit", statement.csvCredit, "CSV: the credits' column");
    statementCmd->add_option("--date-format", statement.csvDateFormat, "CSV: the dates' form")
        ->capture_default_str();
    statementCmd->add_flag(
        "--decimal-comma", statement.csvDecimalComma, "CSV: amounts are written 1.234,56");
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
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where;
        for (const Subcommand& s : subcommands) {
            if (s.app->parsed()) {
                where = s.app->get_name();
            }
        }
        PrintError(std::cerr, where, std::string(e.what()) + " (--help says more)");
        return kExitUsage;
    }

    for (const Subcommand& s : subcommands) {
        if (*s.app) {
            g_stopsMidway = s.stopsMidway;
            InterruptRequested() = false; // made before a handler may touch it
            struct sigaction action { };
            action.sa_handler = onInterrupt;
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGHUP, &action, nullptr);
            return s.run();
        }
    }
    return kExitUsage;
}
