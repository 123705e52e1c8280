// vandrel-table: makes ledger files for Vandrel, which never makes one
// itself, and brings ledgers in and out: old Paradox tables, CSV, the
// report as a PDF file.

#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "DemoLedger.h"
#include "LedgerImport.h"
#include "ReportCommand.h"
#include "StatementCommand.h"
#include "ledger/LedgerTable.h"
#include "platform/locale/Errors.h"

namespace {

void onInterrupt(int)
{
    vandrel::InterruptRequested() = true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vandrel;
    CLI::App app { "Makes ledger files for Vandrel and brings ledgers in and out.",
        "vandrel-table" };
    app.require_subcommand(1);

    std::string file = kLedgerFileName;
    bool demo = false;
    CLI::App* create
        = app.add_subcommand("create", "Make a new, empty ledger file (never overwrites one).");
    create->add_option("FILE", file, "The file to make")->capture_default_str();
    create->add_flag("--demo", demo, "Fill it with about forty sample entries");

    ImportParadoxOptions paradox;
    CLI::App* importParadox = app.add_subcommand("import-paradox",
        "Make a ledger from a Paradox table (.db), entries and IDs as they are."
        " Never overwrites a file; converting vdr.db where it is keeps the table as "
        "vdr.db.paradox.");
    importParadox->add_option("SOURCE", paradox.source, "The Paradox table, read only")->required();
    importParadox->add_option("--codepage", paradox.codePage,
        "The code page of the table's text (1252, 850, 437, ...) when the table does not name it");
    importParadox->add_option("-o,--output", paradox.target, "The ledger to make (default vdr.db)");

    ExportCsvOptions exportCsv;
    CLI::App* exportCmd = app.add_subcommand("export-csv",
        "Write a ledger as CSV: UTF-8, a header row ID,Fecha,Concepto,Debe,Haber, ISO dates, "
        "amounts with '.', empty fields for empty values.");
    exportCmd->add_option("FILE", exportCsv.ledger, "The ledger (default vdr.db)");
    exportCmd->add_option(
        "-o,--output", exportCsv.output, "The CSV file (default standard output)");

    ImportCsvOptions importCsv;
    CLI::App* importCmd = app.add_subcommand("import-csv",
        "Make a ledger from a CSV file in the form export-csv writes. Every bad row is listed by "
        "line; nothing is written unless all rows are good, or --skip-bad.");
    importCmd->add_option("IN", importCsv.input, "The CSV file")->required();
    importCmd->add_option("-o,--output", importCsv.target, "The ledger to make (default vdr.db)");
    importCmd->add_flag("--skip-bad", importCsv.skipBad, "Write the good rows, list the bad ones");

    ReportOptions report;
    CLI::App* reportCmd = app.add_subcommand("report",
        "Write the ledger report of the window's print command as a PDF file, optionally only "
        "the entries of a date range (both days included).");
    reportCmd->add_option("FILE", report.ledger, "The ledger (default vdr.db)");
    reportCmd->add_option("--pdf", report.pdf, "The PDF file to write")->required();
    reportCmd->add_option("--from", report.from, "First day, YYYY-MM-DD");
    reportCmd->add_option("--to", report.to, "Last day, YYYY-MM-DD");

    std::string checked;
    CLI::App* check = app.add_subcommand("check",
        "Check a ledger: the engine's integrity check and the columns the program needs. Exit "
        "code 0 when sound, 1 with the findings.");
    check->add_option("FILE", checked, "The ledger (default vdr.db)");

    ImportStatementOptions statement;
    CLI::App* statementCmd = app.add_subcommand("import-statement",
        "Append a bank's movements to a ledger: Norma 43 or camt.053, told by the files' content. "
        "Each "
        "statement's own totals are checked first; movements the ledger already holds are "
        "skipped; all in one transaction, nothing written on any refusal.");
    statementCmd->add_option("STATEMENT", statement.statements, "The statement files")->required();
    statementCmd->add_option("--into", statement.ledger, "The ledger (default vdr.db)");
    statementCmd->add_option("--format", statement.format, "auto (by content), n43 or camt")
        ->capture_default_str();
    statementCmd
        ->add_option("--encoding", statement.encoding,
            "Text encoding when the file is not UTF-8: auto, utf-8, latin1, windows-1252, cp850")
        ->capture_default_str();
    statementCmd->add_option("--account", statement.account,
        "The account to import of a file of several: its IBAN or its number as printed");
    statementCmd->add_flag("--day-first", statement.dayFirst, "Norma 43 dates are DDMMYY");
    statementCmd->add_flag("--ignore-totals", statement.ignoreTotals,
        "Import a statement whose own totals or balances disagree, saying so");
    statementCmd->add_flag(
        "--dry-run", statement.dryRun, "List what would be added; write nothing");
    statementCmd->add_flag(
        "-v,--verbose", statement.verbose, "List the movements skipped as present");

    CLI11_PARSE(app, argc, argv);

    // An import or an export stops where it is and leaves no file (nor a
    // half-written one); everything else ends at once as usual.
    if (*importParadox || *importCmd || *exportCmd || *statementCmd) {
        struct sigaction action { };
        action.sa_handler = onInterrupt;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    if (*importParadox) {
        return ImportParadox(paradox, std::cout, std::cerr);
    }
    if (*exportCmd) {
        return ExportCsv(exportCsv, std::cout, std::cerr);
    }
    if (*importCmd) {
        return ImportCsv(importCsv, std::cout, std::cerr);
    }
    if (*reportCmd) {
        return ReportPdf(report, std::cout, std::cerr);
    }
    if (*statementCmd) {
        return ImportStatement(statement, std::cout, std::cerr);
    }
    if (*check) {
        return CheckLedger(checked, std::cout, std::cerr);
    }

    try {
        CreateLedgerFile(file, demo ? DemoEntries() : std::vector<LedgerEntry> {});
    } catch (const Exception& e) {
        std::cerr << "vandrel-table: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Created " << file << (demo ? " with sample entries" : "") << "\n";
    return 0;
}
