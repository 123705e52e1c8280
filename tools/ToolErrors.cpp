#include "ToolErrors.h"

#include <ostream>

#include "platform/db/EDatabaseError.h"
#include "platform/file/SafeFile.h"

namespace vandrel {

namespace {

// Line breaks inside a text would break the one-line rule.
std::string oneLine(const std::string& text)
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

std::string fileMessage(
    const std::string& file, const std::string& message, const std::string& detail)
{
    std::string line = file.empty() ? message : file + ": " + message;
    if (!detail.empty()) {
        line += " (" + detail + ")";
    }
    return oneLine(line);
}

} // namespace

ToolError::ToolError(const std::string& file, const std::string& problem)
    : Exception(file + ": " + problem)
    , m_file(file)
    , m_problem(problem)
{
}

std::string ErrorLine(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const ToolError*>(&error)) {
        return oneLine(e->File() + ": " + e->Problem());
    }
    if (const auto* e = dynamic_cast<const EDatabaseError*>(&error)) {
        return fileMessage(e->File(), e->Message(), e->Detail());
    }
    if (const auto* e = dynamic_cast<const EFileError*>(&error)) {
        return fileMessage(e->Path(), e->Message(), e->Detail());
    }
    return oneLine(error.what());
}

void PrintError(std::ostream& err, std::string_view subcommand, const std::string& line)
{
    err << "vandrel-table: ";
    if (!subcommand.empty()) {
        err << subcommand << ": ";
    }
    err << line << "\n";
}

void PrintError(std::ostream& err, std::string_view subcommand, const std::exception& error)
{
    PrintError(err, subcommand, ErrorLine(error));
}

int Failed(std::ostream& err, std::string_view subcommand, const std::exception& error)
{
    PrintError(err, subcommand, error);
    return dynamic_cast<const UsageError*>(&error) ? kExitUsage : kExitFailure;
}

} // namespace vandrel
