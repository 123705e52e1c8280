#pragma once

// How vandrel-table tells what went wrong: one line on standard error,
// "vandrel-table: <subcommand>: <file>: <what is wrong with it>", and an
// exit code a script can act on.

#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/locale/Errors.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

/// The user's regional settings the tool's messages are written in: read
/// once from the environment's locale, the process locale left as it was.
const FormatSettings& MessageSettings();

/// An amount of ten-thousandths as the tool's messages write it: the
/// regional separators of MessageSettings, every decimal the amount has, at
/// least the currency's.
std::string MessageAmount(TenThousandths amount);

/// A stored amount of any magnitude as the tool's messages write it: as
/// MessageAmount while Currency holds it, else the shortest text that reads
/// back as it (FormatStoredAmountText: "1e+300").
std::string MessageStoredAmount(double amount);

/// Exit codes of the tool.
enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1, ///< the work could not be done; nothing was written
    kExitUsage = 2, ///< the command line itself is wrong
};

/// Something wrong with one file, said after its name: ToolError("out.pdf",
/// "is a folder") reads "out.pdf: is a folder".
class ToolError : public Exception {
public:
    ToolError(const std::string& file, const std::string& problem);
    const std::string& File() const { return m_file; }
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_file;
    std::string m_problem;
};

/// A command line that asks for something impossible (a date that is no
/// date, --from after --to): exit code 2.
class UsageError : public Exception {
public:
    using Exception::Exception;
};

/// `text` on the one line each error and finding takes: a line break
/// becomes "; ", a carriage return is left out.
std::string OneLine(const std::string& text);

/// The error as one line, without the tool's name: the file first where the
/// error names one, then what is wrong, then the engine's detail in brackets.
std::string ErrorLine(const std::exception& error);

/// Writes "vandrel-table: <subcommand>: <ErrorLine>" (the subcommand left
/// out when empty) and a line end to `err`.
void PrintError(std::ostream& err, std::string_view subcommand, const std::exception& error);
void PrintError(std::ostream& err, std::string_view subcommand, const std::string& line);

/// PrintError, and the exit code the error calls for.
int Failed(std::ostream& err, std::string_view subcommand, const std::exception& error);

/// Failed, for a subcommand at work on the ledger `ledger`, named as the user
/// wrote it: another program's lock that outlasted the busy wait reads
/// "<ledger>: The table is locked by another program." whichever subcommand
/// met it, not the engine's absolute path and its own words.
int Failed(std::ostream& err, std::string_view subcommand, const std::exception& error,
    const std::string& ledger);

} // namespace vandrel
