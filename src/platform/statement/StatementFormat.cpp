#include "platform/statement/StatementFormat.h"

#include "platform/statement/Norma43Reader.h"

namespace vandrel {

namespace {

struct Known {
    StatementFormat format;
    const char* option;
    const char* name;
};
constexpr Known kFormats[] = {
    { StatementFormat::Norma43, "n43", "Norma 43" },
};

std::string_view firstLine(std::string_view head)
{
    return head.substr(0, head.find_first_of("\r\n"));
}

bool looksLikeNorma43(std::string_view head)
{
    // An account header: "11", bank, branch and account number, two dates.
    const std::string_view line = firstLine(head);
    if (line.size() < 33 || line.size() > 82 || line.substr(0, 2) != "11") {
        return false;
    }
    for (char c : line.substr(2, 30)) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

StatementFormat DetectStatementFormat(std::string_view head)
{
    if (looksLikeNorma43(head)) {
        return StatementFormat::Norma43;
    }
    return StatementFormat::Unknown;
}

std::string_view StatementFormatName(StatementFormat format)
{
    for (const auto& k : kFormats) {
        if (k.format == format) {
            return k.name;
        }
    }
    return "an unknown format";
}

std::optional<StatementFormat> StatementFormatOption(std::string_view name)
{
    for (const auto& k : kFormats) {
        if (name == k.option) {
            return k.format;
        }
    }
    return std::nullopt;
}

std::string_view StatementFormatOptionNames()
{
    return "n43";
}

std::vector<StatementAccount> ReadStatement(StatementFormat format, StatementInput& input,
    const StatementOptions& options, const MovementSink& sink)
{
    switch (format) {
    case StatementFormat::Norma43:
        return ReadNorma43(input, options, sink);
    case StatementFormat::Unknown:
        break;
    }
    throw EStatementError(0, "is in no statement format this program reads");
}

} // namespace vandrel
