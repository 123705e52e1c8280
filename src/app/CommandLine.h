#pragma once

#include <string>
#include <vector>

namespace vandrel {

/// How the main window first shows: what a launcher's show command asks.
enum class ShowState {
    Normal,
    Maximized,
    Minimized, ///< minimised, and not made the active window
};

/// What the command line asks of the program. With no arguments it runs
/// on `vdr.db` of the working directory in its normal state.
struct CommandLine {
    enum class Action {
        Run, ///< start the window
        Exit, ///< print output (or error) and end with exitCode
    };
    Action action = Action::Run;
    int exitCode = 0;
    std::string output; ///< for standard output (help, version)
    std::string error; ///< for standard error (a usage error)

    /// The ledger to open: the one named, the vdr.db of the folder named,
    /// or vdr.db of the working directory.
    std::string ledgerFile;
    /// Whether the ledger was named on the command line.
    bool ledgerNamed = false;
    ShowState show = ShowState::Normal;
    /// The options meant for Qt (with their values), in their order: all
    /// the application object is given after the program's name, so that
    /// nothing after "--" is ever read as one of Qt's options.
    std::vector<std::string> qtArguments;
};

/// Reads the program's arguments (argv without argv[0]): an optional ledger
/// file or folder holding vdr.db, --maximized or --minimized, --help and
/// --version. The options Qt itself reads (-platform, -display, -style,
/// -session and the like) are kept in qtArguments for the application
/// object; after "--" every argument is a ledger, whatever it looks like.
/// Anything else is a usage error: Exit with code 2 and a message.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The line the missing-ledger box adds: the command that makes the ledger
/// the program looked for, by its full path, quoted for a shell where it
/// needs to be.
std::string CreateLedgerHint(const CommandLine& commandLine);

} // namespace vandrel
