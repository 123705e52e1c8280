/*
 * Tells a statement's format from its first bytes and passes the statement to the matching reader.
 * Detection tries Norma 43 on the bytes as they came, then drops a byte order mark and leading
 * blanks and tries OFX, QIF and camt.053 in that order. One table serves the lookups between a
 * format, its option name and its display name, while ReadStatement picks the reader with a
 * switch.
 */
#include "platform/statement/StatementFormat.h"

#include "platform/statement/BankCsvReader.h"
#include "platform/statement/CamtReader.h"
#include "platform/statement/Norma43Reader.h"
#include "platform/statement/OfxReader.h"
#include "platform/statement/QifReader.h"

namespace vandrel {

namespace {

// Unknown has no row, so StatementFormatName falls back to its own words for it and no option name
// yields it.
struct Known {
    StatementFormat format;
    const char* option;
    const char* name;
};
constexpr Known kFormats[] = {
    { StatementFormat::Norma43, "n43", "Norma 43" },
    { StatementFormat::Camt053, "camt", "camt.053" },
    { StatementFormat::Qif, "qif", "QIF" },
    { StatementFormat::Ofx, "ofx", "OFX" },
    { StatementFormat::BankCsv, "csv", "bank CSV" },
};

std::string_view firstLine(std::string_view head)
{
    return head.substr(0, head.find_first_of("\r\n"));
}

std::string_view withoutBom(std::string_view head)
{
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    while (!head.empty()
        && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n')) {
        head.remove_prefix(1);
    }
    return head;
}

bool looksLikeNorma43(std::string_view head)
{
    // An account header: "11", bank, branch and account number, two dates.
    const std::string_view line = firstLine(head);
    // The lower bound leaves at least one character after "11" and the 30 digits (2 + 30 + 1 =
    // 33), so the substr below is a full 30 characters and a shorter run of digits cannot pass.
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

// Its first line that is not a comment opens a section: "!Type:Bank".
bool looksLikeQif(std::string_view text)
{
    // Blanks after a comment line go with it. A comment cut off before its line end leaves an
    // empty text, which matches no opening.
    while (!text.empty() && text[0] == '#') {
        const std::size_t end = text.find('\n');
        text
            = end == std::string_view::npos ? std::string_view() : withoutBom(text.substr(end + 1));
    }
    for (const char* opening : { "!Type:", "!Account", "!Option:", "!Clear:" }) {
        if (text.substr(0, std::string_view(opening).size()) == opening) {
            return true;
        }
    }
    return false;
}

} // namespace

StatementFormat DetectStatementFormat(std::string_view head)
{
    if (looksLikeNorma43(head)) {
        return StatementFormat::Norma43;
    }
    const std::string_view text = withoutBom(head);
    // The OFX tags are looked for anywhere in the head, because an XML declaration may stand
    // before them.
    if (text.substr(0, 10) == "OFXHEADER:" || text.find("<?OFX") != std::string_view::npos
        || text.find("<OFX>") != std::string_view::npos) {
        return StatementFormat::Ofx;
    }
    if (looksLikeQif(text)) {
        return StatementFormat::Qif;
    }
    // Only text that opens as markup is searched, so a CSV row that mentions camt.053 stays
    // Unknown.
    if (text.substr(0, 1) == "<") {
        // The root element's namespace names the message; a statement that
        // leaves it out still has its own element names.
        if (text.find("camt.053") != std::string_view::npos
            || text.find("BkToCstmrStmt") != std::string_view::npos) {
            return StatementFormat::Camt053;
        }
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
    // Written by hand, so a new row in kFormats needs its option name added here too.
    return "n43, camt, ofx, qif, csv";
}

std::string_view StatementFormatsByContent()
{
    return "n43, camt, ofx, qif";
}

std::vector<StatementAccount> ReadStatement(StatementFormat format, StatementInput& input,
    const StatementOptions& options, const MovementSink& sink)
{
    switch (format) {
    case StatementFormat::Norma43:
        return ReadNorma43(input, options, sink);
    case StatementFormat::Camt053:
        return ReadCamt053(input, options, sink);
    case StatementFormat::Qif:
        return ReadQif(input, options, sink);
    case StatementFormat::Ofx:
        return ReadOfx(input, options, sink);
    case StatementFormat::BankCsv:
        return ReadBankCsv(input, options, sink);
    case StatementFormat::Unknown:
        break;
    }
    // Reached for Unknown and for a value outside the enumeration.
    throw EStatementError(0, "is in no statement format this program reads");
}

} // namespace vandrel
