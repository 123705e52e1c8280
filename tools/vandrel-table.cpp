// vandrel-table: makes ledger files for Vandrel, which never makes one itself.

#include <iostream>

#include <CLI/CLI.hpp>

#include "DemoLedger.h"
#include "ledger/LedgerTable.h"
#include "platform/locale/Errors.h"

int main(int argc, char** argv)
{
    CLI::App app { "Makes ledger files for Vandrel.", "vandrel-table" };
    app.require_subcommand(1);

    std::string file = vandrel::kLedgerFileName;
    bool demo = false;
    CLI::App* create
        = app.add_subcommand("create", "Make a new, empty ledger file (never overwrites one).");
    create->add_option("FILE", file, "The file to make")->capture_default_str();
    create->add_flag("--demo", demo, "Fill it with about forty sample entries");

    CLI11_PARSE(app, argc, argv);

    try {
        vandrel::CreateLedgerFile(
            file, demo ? vandrel::DemoEntries() : std::vector<vandrel::LedgerEntry> {});
    } catch (const vandrel::Exception& e) {
        std::cerr << "vandrel-table: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Created " << file << (demo ? " with sample entries" : "") << "\n";
    return 0;
}
