/*
 * Tells a statement's format from its first bytes and sends the reading to the reader for that
 * format. Detection goes from the strictest signs to the loosest: archive and container
 * signatures, a Norma 43 account header, the OFX, QIF, camt and HTML marks, and last a CSV header
 * row, so a loose test sees only what the stricter ones let through. The workbook formats and HTML
 * share one StatementTable, which finds the columns; the other readers are called directly. The
 * option and display names come from one table of formats.
 */
#include "platform/statement/StatementFormat.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/statement/BankCsvReader.h"
#include "platform/statement/CamtReader.h"
#include "platform/statement/HtmlTableReader.h"
#include "platform/statement/Norma43Reader.h"
#include "platform/statement/OfxReader.h"
#include "platform/statement/QifReader.h"
#include "platform/statement/StatementTable.h"
#include "platform/statement/WorkbookReader.h"
#include "platform/statement/XlsReader.h"

namespace vandrel {

namespace {

// One row per format, searched by enum value for the display name and by option for the command
// line. Unknown has no row, so no option can select it.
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
    { StatementFormat::Xlsx, "xlsx", "xlsx workbook" },
    { StatementFormat::Xls, "xls", "xls workbook" },
    { StatementFormat::Ods, "ods", "OpenDocument spreadsheet" },
    { StatementFormat::Html, "html", "HTML table" },
};

// Ends at the first CR or LF. With neither, find_first_of gives npos and substr returns the whole
// head.
std::string_view firstLine(std::string_view head)
{
    return head.substr(0, head.find_first_of("\r\n"));
}

// Drops leading blanks and line ends as well as the UTF-8 mark, so the tests on the result can
// compare from its first byte. The mark is looked for once, before the blanks.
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
    // The lower bound of 33 also makes sure that substr(2, 30) below holds a full 30 characters,
    // so a short line cannot pass with fewer digits.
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
    // withoutBom is used here for its trimming: it also steps over blank lines and indentation
    // between comments. A comment with no line end after it empties the text, and the answer is
    // then false.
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

// A zip archive: an OpenDocument file names its kind first, uncompressed.
StatementFormat zippedFormat(std::string_view head)
{
    // The name "mimetype" and its content run together here because the archive stores the entry's
    // name directly before its bytes. A zip without this run is told as xlsx, whatever it holds;
    // the contents are not looked at here.
    if (head.find("mimetypeapplication/vnd.oasis.opendocument.spreadsheet")
        != std::string_view::npos) {
        return StatementFormat::Ods;
    }
    return StatementFormat::Xlsx;
}

bool looksLikeHtml(std::string_view text)
{
    // A lower-cased copy of at most 4096 bytes, since tags may be written in either case. A
    // "<table" further down than that does not count.
    std::string lower(text.substr(0, 4096));
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower.rfind("<!doctype html", 0) == 0 || lower.rfind("<html", 0) == 0
        || lower.find("<table") != std::string::npos;
}

// A bank's CSV: text whose first lines hold a header row of the banks' own
// column names, split at ';', a tab or ','.
bool looksLikeBankCsv(std::string_view text)
{
    // A NUL byte does not belong in text, so binary content is turned away before it is split into
    // lines.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t from = 0;
    for (int line = 0; line < 30 && from < text.size(); ++line) {
        // Without a further line end the line runs to the end of the head. from then becomes size
        // + 1, which ends the loop.
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view l = text.substr(from, end - from);
        // Each delimiter is tried on its own: "Fecha;Concepto;Importe" is three cells at ';' and a
        // header, but a single cell at ','. Quotes are dropped, not interpreted, so a delimiter
        // inside them splits too; that is enough to recognise column names.
        for (char delimiter : { ';', '\t', ',' }) {
            std::vector<std::string> cells(1);
            for (char c : l) {
                if (c == delimiter) {
                    cells.emplace_back();
                } else if (c != '"' && c != '\r') {
                    cells.back() += c;
                }
            }
            if (cells.size() > 1 && IsStatementHeader(cells)) {
                return true;
            }
        }
        from = end + 1;
    }
    return false;
}

} // namespace

StatementFormat DetectStatementFormat(std::string_view head)
{
    if (head.substr(0, 4) == "PK\x03\x04") {
        return zippedFormat(head);
    }
    // Only the container's signature is checked, so a file that opens with these eight bytes is
    // told as xls whatever it contains.
    if (head.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") {
        return StatementFormat::Xls;
    }
    if (looksLikeNorma43(head)) {
        return StatementFormat::Norma43;
    }
    // The tests above compare from the very first byte of the head; those below work on the
    // trimmed text.
    const std::string_view text = withoutBom(head);
    // An OFX file written as XML opens with '<' too, so it has to be told before the camt and HTML
    // tests.
    if (text.substr(0, 10) == "OFXHEADER:" || text.find("<?OFX") != std::string_view::npos
        || text.find("<OFX>") != std::string_view::npos) {
        return StatementFormat::Ofx;
    }
    if (looksLikeQif(text)) {
        return StatementFormat::Qif;
    }
    if (text.substr(0, 1) == "<") {
        // The root element's namespace names the message; a statement that
        // leaves it out still has its own element names.
        if (text.find("camt.053") != std::string_view::npos
            || text.find("BkToCstmrStmt") != std::string_view::npos) {
            return StatementFormat::Camt053;
        }
        if (looksLikeHtml(text)) {
            return StatementFormat::Html;
        }
    }
    if (looksLikeBankCsv(text)) {
        return StatementFormat::BankCsv;
    }
    return StatementFormat::Unknown;
}

// These are the same four formats that ReadStatement passes through a StatementTable.
bool IsReadWhole(StatementFormat format)
{
    return format == StatementFormat::Xlsx || format == StatementFormat::Xls
        || format == StatementFormat::Ods || format == StatementFormat::Html;
}

std::string_view StatementFormatName(StatementFormat format)
{
    for (const auto& k : kFormats) {
        if (k.format == format) {
            return k.name;
        }
    }
    // Reached for Unknown, which has no row in kFormats.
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

// A literal, not built from kFormats: an option added to the table must be added here too.
std::string_view StatementFormatOptionNames()
{
    return "n43, camt, ofx, qif, csv, xlsx, xls, ods, html";
}

std::string_view StatementFormatsByContent()
{
    return "n43, camt, ofx, qif, xlsx, xls, ods, html, a bank's CSV with a header row";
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
    case StatementFormat::Xlsx:
    case StatementFormat::Xls:
    case StatementFormat::Ods:
    case StatementFormat::Html: {
        StatementTable table(options, sink,
            format == StatementFormat::Html ? StatementTable::Source::Html
                                            : StatementTable::Source::Sheet);
        // Only the HTML reader fills these notes. They wait until Finish has made the account that
        // carries them.
        std::vector<std::string> notes;
        if (format == StatementFormat::Xlsx) {
            ReadXlsxSheets(input, table);
        } else if (format == StatementFormat::Ods) {
            ReadOdsSheets(input, table);
        } else if (format == StatementFormat::Xls) {
            ReadXlsSheets(input, table);
        } else {
            ReadHtmlTables(input, options, table, notes);
        }
        // Finish returns exactly one account or throws, so accounts[0] below exists.
        auto accounts = table.Finish();
        for (auto& n : notes) {
            accounts[0].warnings.push_back(std::move(n));
        }
        return accounts;
    }
    case StatementFormat::Unknown:
        break;
    }
    // Unknown ends here. The 0 stands where other errors give a line, as no line is at fault.
    throw EStatementError(0, "is in no statement format this program reads");
}

} // namespace vandrel
