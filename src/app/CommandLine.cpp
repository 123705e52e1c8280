/*
 * Turns the program's arguments into a CommandLine value and, when the ledger is missing, words
 * the hint that tells how to make one. ParseCommandLine walks the arguments once, sorting them
 * into window flags, options passed on to Qt and ledger names; checks that need the whole list
 * wait until the walk is done. Help, version and usage errors come back as an Exit result with its
 * text, so nothing is printed here and the caller does the writing. CreateLedgerHint later works
 * from the ledgerFile chosen by the parse.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "ledger/LedgerTable.h"
#include "platform/shell/ShellQuote.h"
#include "vandrel_version.h"

namespace vandrel {

namespace {

constexpr std::string_view kProgram = "vandrel";

// The options QApplication takes out of the arguments itself, with a value
// and without; a session manager restarts the program with -session.
constexpr std::array<std::string_view, 14> kQtValueOptions {
    "-platform",
    "-platformpluginpath",
    "-platformtheme",
    "-plugin",
    "-display",
    "-geometry",
    "-qwindowgeometry",
    "-qwindowicon",
    "-qwindowtitle",
    "-title",
    "-name",
    "-style",
    "-stylesheet",
    "-session",
};
constexpr std::array<std::string_view, 5> kQtFlagOptions {
    "-reverse",
    "-widgetcount",
    "-nograb",
    "-dograb",
    "-sync",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view arg)
{
    // Whole words only: "-style" followed by "fusion" is taken, while "-style=fusion" matches
    // nothing and ends as an unknown option.
    return std::find(list.begin(), list.end(), arg) != list.end();
}

std::string helpText()
{
    std::string text;
    text += "Usage: vandrel [OPTION]... [LEDGER]\n";
    text += "Keeps one person's running account in the ledger file LEDGER, or in the\n";
    text += "vdr.db of the folder LEDGER; without it, in vdr.db of the working folder.\n";
    text += "The program never makes a ledger: vandrel-table create does.\n";
    text += "\n";
    text += "  --maximized   open the window maximised\n";
    text += "  --minimized   open the window minimised, without activating it\n";
    text += "  --help        show this help and exit\n";
    text += "  --version     show the version and exit\n";
    return text;
}

// Starts from a fresh result, so Qt options gathered before the mistake are dropped.
CommandLine usageError(const std::string& message)
{
    CommandLine result;
    result.action = CommandLine::Action::Exit;
    result.exitCode = 2;
    result.error = std::string(kProgram) + ": " + message + "\nTry 'vandrel --help' for more.\n";
    return result;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    std::vector<std::string> positional;
    bool maximized = false;
    bool minimized = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a ledger name. An empty argument is kept too, so that it is refused
        // below instead of passing for no ledger at all.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, so the order matters: "--help --bogus" shows the help, "--bogus
            // --help" is a usage error.
            result.action = CommandLine::Action::Exit;
            result.output = helpText();
            return result;
        } else if (arg == "--version") {
            result.action = CommandLine::Action::Exit;
            result.output = std::string(kProgram) + " " + VANDREL_FILE_VERSION + "\n";
            return result;
        } else if (arg == "--maximized") {
            maximized = true;
        } else if (arg == "--minimized") {
            minimized = true;
        } else if (listed(kQtValueOptions, arg)) {
            if (i + 1 == args.size()) {
                return usageError("option '" + arg + "' needs a value");
            }
            result.qtArguments.push_back(arg);
            // The value is taken whatever it looks like, and the index moves past it: in "-title
            // --help" the window title is "--help" and no help is shown.
            result.qtArguments.push_back(args[++i]);
        } else if (listed(kQtFlagOptions, arg)) {
            result.qtArguments.push_back(arg);
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    // Checked after the loop, so either order is caught, while repeating the same flag does no
    // harm.
    if (maximized && minimized) {
        return usageError("--maximized and --minimized exclude each other");
    }
    if (positional.size() > 1) {
        return usageError("one ledger at a time: '" + positional[1] + "' is one too many");
    }
    result.show = maximized ? ShowState::Maximized
        : minimized         ? ShowState::Minimized
                            : ShowState::Normal;
    result.ledgerFile = kLedgerFileName;
    if (!positional.empty()) {
        const std::string& named = positional.front();
        if (named.empty()) {
            return usageError("the ledger named is an empty text");
        }
        // With an error code the test does not throw: a path that is missing or cannot be examined
        // counts as no folder and is kept as the file name. So "books" gives "books/vdr.db" if it
        // is a folder, else "books" itself.
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(named, ec);
        result.ledgerFile
            = folder ? (std::filesystem::path(named) / kLedgerFileName).string() : named;
        result.ledgerNamed = true;
    }
    return result;
}

std::string CreateLedgerHint(const CommandLine& commandLine)
{
    // The full path: started from the menu, the working directory is
    // nothing the user chose or knows.
    std::error_code ec;
    // Normalising works on the text alone, without following links: "../a/vdr.db" seen from
    // /home/u/b becomes /home/u/a/vdr.db. If the working directory cannot be read, the path stays
    // as given.
    std::filesystem::path full = std::filesystem::absolute(commandLine.ledgerFile, ec);
    const std::string path
        = (ec ? std::filesystem::path(commandLine.ledgerFile) : full.lexically_normal()).string();
    const std::string command = "vandrel-table create " + ShellQuotedPath(path);
    // Quoted, so that the error box adds no full stop to the command.
    return "Make one with \"" + command + "\"";
}

} // namespace vandrel
