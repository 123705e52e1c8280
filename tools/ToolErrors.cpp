#include "ToolErrors.h"

#include <ostream>

#include "ScopedLocale.h"
#include "platform/db/EDatabaseError.h"
#include "platform/file/SafeFile.h"
#include "platform/locale/FormatSettings.h"
#include "platform/shell/TerminalText.h"

namespace vandrel {

const FormatSettings& MessageSettings()
{
    static const FormatSettings regional = EnvironmentFormatSettings();
    return regional;
}

std::string MessageAmount(TenThousandths amount)
{
    return FormatAmountText(amount, MessageSettings(), AmountDecimals::Kept);
}

std::string MessageStoredAmount(double amount)
{
    return FormatStoredAmountText(amount, MessageSettings());
}

std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            line += "; ";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

namespace {

std::string fileMessage(
    const std::string& file, const std::string& message, const std::string& detail)
{
    std::string line = file.empty() ? message : file + ": " + message;
    if (!detail.empty()) {
        line += " (" + detail + ")";
    }
    return OneLine(line);
}

} // namespace

// The base gets the joined text for handlers that know no ToolError; the parts are kept for
// ErrorLine.
ToolError::ToolError(const std::string& file, const std::string& problem)
    : Exception(file + ": " + problem)
    , m_file(file)
    , m_problem(problem)
{
}

std::string ErrorLine(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const ToolError*>(&error)) {
        return OneLine(e->File() + ": " + e->Problem());
    }
    if (const auto* e = dynamic_cast<const EDatabaseError*>(&error)) {
        return fileMessage(e->File(), e->Message(), e->Detail());
    }
    if (const auto* e = dynamic_cast<const EFileError*>(&error)) {
        return fileMessage(e->Path(), e->Message(), e->Detail());
    }
    return OneLine(error.what());
}

void PrintError(std::ostream& err, std::string_view subcommand, const std::string& line)
{
    err << "vandrel-table: ";
    if (!subcommand.empty()) {
        err << subcommand << ": ";
    }
    // The line may carry a name or a text from a file: on a terminal its
    // control characters are shown, not obeyed.
    err << ShownText(err, line) << "\n";
}

void PrintError(std::ostream& err, std::string_view subcommand, const std::exception& error)
{
    std::string line = ErrorLine(error);
    // The engine and the PDF writer say only that a write failed.
    if (FileSizeLimitReached() && line.find("ulimit -f") == std::string::npos) {
        line += "; it would pass " + FileSizeLimitText();
    }
    PrintError(err, subcommand, line);
}

int Failed(std::ostream& err, std::string_view subcommand, const std::exception& error)
{
    PrintError(err, subcommand, error);
    // The type alone picks the code: 2 for a UsageError, 1 for everything else.
    return dynamic_cast<const UsageError*>(&error) ? kExitUsage : kExitFailure;
}

int Failed(std::ostream& err, std::string_view subcommand, const std::exception& error,
    const std::string& ledger)
{
    // The engine names the file by the path it opened; the user knows it by
    // the name typed, and "database is locked" only repeats the message.
    if (const auto* e = dynamic_cast<const EDatabaseError*>(&error); e && e->Locked()) {
        return Failed(err, subcommand, ToolError(ledger, e->Message()));
    }
    return Failed(err, subcommand, error);
}

} // namespace vandrel
