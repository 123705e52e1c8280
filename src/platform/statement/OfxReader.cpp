/*
 * Turns an OFX bank or credit-card statement into accounts, and hands its movements to the sink
 * one by one as they are read. ReadOfx looks at the head of the input to choose between the XML
 * reader and the SGML tokenizer; an XML declaration over unclosed leaves still goes to the
 * tokenizer. Both paths reduce the input to the same three calls on one Builder: Start for an
 * aggregate, Leaf for a value, End for a closing tag. The Builder keeps the path of open
 * aggregates and the current statement's identity between those calls, and makes a movement when a
 * transaction ends. Its Finish has to come after the last element.
 */
#include "platform/statement/OfxReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <QString>

#include "platform/statement/StatementText.h"
#include "platform/statement/XmlStream.h"

namespace vandrel {

namespace {

constexpr std::size_t kLongestHeaderLine = 4096;
constexpr std::size_t kLongestTag = 256;
constexpr std::size_t kLongestText = 1 << 20;
// The greatest number of aggregates open at once: the 65th Start throws, so m_path cannot grow
// with the input.
constexpr int kDeepest = 64;

// A transaction's values as raw text. They are kept until its end tag, so the order of the leaves
// inside it does not matter and a missing one shows only then.
struct Transaction {
    long line = 0;
    std::string posted;
    std::string amount;
    std::string name;
    std::string memo;
};

// Builds the accounts and movements from the elements, whichever version
// they were read from: aggregates open and close, leaves come with their text.
class Builder {
public:
    // The sink is held by reference, so it must outlive the Builder.
    explicit Builder(const MovementSink& sink)
        : m_sink(sink)
    {
    }

    // Accounts are only appended, never removed or reordered, so an index already given to the
    // sink stays right for the whole run.
    std::vector<StatementAccount> accounts;

    void Start(const std::string& name, long line)
    {
        if (m_path.size() >= kDeepest) {
            throw EStatementError(line, "OFX nested deeper than any statement is");
        }
        // A second STMTTRN inside an open one means that the first was not closed. Going on would
        // overwrite m_trn and lose the first movement.
        if (name == "STMTTRN" && m_inTrn) {
            unclosed();
        }
        m_path.push_back(name);
        // A new statement forgets the identity of the one before. Without the reset of m_index,
        // account() would go on returning the previous statement's account.
        if (name == "STMTRS" || name == "CCSTMTRS") {
            m_bank.clear();
            m_branch.clear();
            m_account.clear();
            m_currency.clear();
            m_index.reset();
            m_inStatement = true;
        } else if (name == "STMTTRN" && m_inStatement) {
            m_trn = Transaction {};
            m_trn.line = line;
            m_inTrn = true;
        }
    }

    // What a leaf means depends on its parent, the innermost open aggregate: NAME counts under
    // STMTTRN or PAYEE and nowhere else. Leaves outside a statement, or under other parents, are
    // dropped. When a leaf of a transaction comes twice, the later text replaces the earlier.
    void Leaf(const std::string& name, const std::string& text, long line)
    {
        if (!m_inStatement || m_path.empty()) {
            return;
        }
        const std::string& parent = m_path.back();
        if (m_inTrn && parent == "STMTTRN") {
            if (name == "DTPOSTED") {
                m_trn.posted = CollapseBlanks(text);
            } else if (name == "TRNAMT") {
                m_trn.amount = CollapseBlanks(text);
            } else if (name == "NAME") {
                m_trn.name = CollapseBlanks(text);
            } else if (name == "MEMO") {
                m_trn.memo = CollapseBlanks(text);
            }
        } else if (m_inTrn && parent == "PAYEE" && name == "NAME") {
            m_trn.name = CollapseBlanks(text);
        } else if (parent == "BANKACCTFROM" || parent == "CCACCTFROM") {
            if (name == "BANKID") {
                m_bank = CollapseBlanks(text);
            } else if (name == "BRANCHID") {
                m_branch = CollapseBlanks(text);
            } else if (name == "ACCTID") {
                m_account = CollapseBlanks(text);
            }
        } else if (name == "CURDEF" && (parent == "STMTRS" || parent == "CCSTMTRS")) {
            // The currency is copied when account() creates the account, so it has to be read
            // before the statement's first date, balance or movement.
            m_currency = CollapseBlanks(text);
        } else if (parent == "BANKTRANLIST" && (name == "DTSTART" || name == "DTEND")) {
            // A period date that cannot be read is passed over, unlike a transaction's DTPOSTED,
            // which makes movement() throw.
            const auto day = dayOf(text);
            if (day) {
                StatementAccount& a = account(line);
                // The period only widens. If one account has two statements in the file, 1 to 31
                // January and 1 to 29 February, it ends up with 1 January to 29 February.
                if (name == "DTSTART" && (!a.from || *day < *a.from)) {
                    a.from = day;
                }
                if (name == "DTEND" && (!a.to || *day > *a.to)) {
                    a.to = day;
                }
            }
        } else if (parent == "LEDGERBAL" && name == "BALAMT") {
            // A balance that cannot be read is a check that failed, which
            // --ignore-totals lets through, not a file that is not OFX.
            StatementAccount& a = account(line);
            std::string problem;
            if (const auto closing = readAmount(text, problem)) {
                // With several statements of one account, the last readable ledger balance is the
                // one that stays.
                a.closing = closing;
            } else {
                a.Disagree("line " + std::to_string(line)
                    + ": the ledger balance (LEDGERBAL) cannot be read: " + problem);
            }
        }
    }

    void End(const std::string& name)
    {
        // Searched from the innermost aggregate outwards, so that of two open elements with the
        // same name the inner one is closed.
        const auto open = std::find(m_path.rbegin(), m_path.rend(), name);
        if (open == m_path.rend()) {
            return; // a leaf's optional end tag
        }
        // Turns the reverse iterator into a forward one at the same element; base() alone would
        // point one past it. With the path OFX, STMTRS, BANKTRANLIST and the name STMTRS, closed
        // points at STMTRS, and the erase below takes it and BANKTRANLIST.
        const auto closed = std::next(open).base();
        // An outer aggregate closing over an open transaction is an error. Closing one inside it,
        // such as PAYEE, passes, because STMTTRN then stands before closed.
        if (m_inTrn && name != "STMTTRN"
            && std::find(closed, m_path.end(), "STMTTRN") != m_path.end()) {
            unclosed();
        }
        m_path.erase(closed, m_path.end());
        if (name == "STMTTRN" && m_inTrn) {
            m_inTrn = false;
            movement();
        } else if (name == "STMTRS" || name == "CCSTMTRS") {
            m_inStatement = false;
        }
    }

    /// At the end of the file: a transaction still open was never ended.
    void Finish() const
    {
        // Checked only once the input is used up, as no further tag can reveal the missing end.
        if (m_inTrn) {
            unclosed();
        }
    }

private:
    // Read without its end, a transaction could take the next one's
    // amount, or be left out, and OFX has no totals that would tell.
    [[noreturn]] void unclosed() const
    {
        throw EStatementError(
            m_trn.line, "a transaction (STMTTRN) whose end </STMTTRN> never comes");
    }

    // The day from the first eight characters of an OFX date; what follows, a time or a zone, is
    // not looked at, so the day stays as written. "20240131120000" gives 2024, 1 and 31. A shorter
    // text, a character that is no digit, or a day such as 20240230 gives nullopt, and the caller
    // decides whether that is an error.
    static std::optional<TDateTime> dayOf(std::string_view text)
    {
        const std::string t = CollapseBlanks(text);
        if (t.size() < 8) {
            return std::nullopt;
        }
        int v[3] = { 0, 0, 0 };
        const int widths[3] = { 4, 2, 2 };
        std::size_t at = 0;
        for (int p = 0; p < 3; ++p) {
            for (int k = 0; k < widths[p]; ++k, ++at) {
                if (t[at] < '0' || t[at] > '9') {
                    return std::nullopt;
                }
                v[p] = v[p] * 10 + (t[at] - '0');
            }
        }
        if (!IsValidDate(v[0], v[1], v[2])) {
            return std::nullopt;
        }
        return EncodeDate(v[0], v[1], v[2]);
    }

    // The decimal point is tried first. The comma gets its turn only when that fails and the text
    // has no point at all, so "-12,50" is read with the comma, while a text holding both marks
    // keeps the result of the first try.
    static std::optional<Currency> readAmount(const std::string& text, std::string& problem)
    {
        auto a = ParseDecimalAmount(text, '.', 0, problem);
        if (!a && text.find(',') != std::string::npos && text.find('.') == std::string::npos) {
            // Some banks write the decimal comma of their country.
            a = ParseDecimalAmount(text, ',', 0, problem);
        }
        return a;
    }

    // For amounts a movement cannot do without: a failure throws here, where the ledger balance
    // only records a disagreement.
    static Currency amountOf(const std::string& text, long line, const char* what)
    {
        std::string problem;
        const auto a = readAmount(text, problem);
        if (!a) {
            throw EStatementError(line, std::string(what) + ": " + problem);
        }
        return *a;
    }

    // The current statement's account, found or created at its first use and then remembered in
    // m_index. The identity leaves must have been read by then, since later ones no longer change
    // the number. The reference is good until the next account is appended, as the vector may move
    // its elements.
    StatementAccount& account(long line)
    {
        if (m_index) {
            return accounts[*m_index];
        }
        // Joins the parts that are present: bank 123, no branch and account 456 give "123/456",
        // and an account alone gives "456".
        std::string number;
        for (const std::string* part : { &m_bank, &m_branch, &m_account }) {
            if (!part->empty()) {
                number += (number.empty() ? "" : "/") + *part;
            }
        }
        // A statement whose number is already known continues that account, and statements without
        // any identity share the one with the empty number.
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].number == number) {
                m_index = i;
                return accounts[i];
            }
        }
        StatementAccount a;
        a.number = number;
        a.currency = m_currency;
        CheckRoomForAccount(accounts.size(), line);
        accounts.push_back(std::move(a));
        m_index = accounts.size() - 1;
        return accounts.back();
    }

    // Turns the finished m_trn into a movement. Date and amount are required and throw at the line
    // where the transaction began; name and memo may be empty.
    void movement()
    {
        Movement m;
        m.line = m_trn.line;
        const auto day = dayOf(m_trn.posted);
        if (!day) {
            throw EStatementError(m_trn.line,
                "the transaction's DTPOSTED '" + m_trn.posted + "' is not a date (YYYYMMDD...)");
        }
        m.booked = *day;
        if (m_trn.amount.empty()) {
            throw EStatementError(m_trn.line, "a transaction without TRNAMT");
        }
        m.amount = amountOf(m_trn.amount, m_trn.line, "the transaction's TRNAMT");
        // Banks often repeat the name (cut to its 32 characters) in the
        // memo; once is enough.
        const std::string& name = m_trn.name;
        const std::string& memo = m_trn.memo;
        // With the name "CITY BAKERY" and the memo "CITY BAKERY CARD 12" the memo alone is the
        // text; the other way round it is the name. The checks for empty are there because find
        // reports an empty string as found in every text.
        m.text = !name.empty() && memo.find(name) != std::string::npos ? memo
            : !memo.empty() && name.find(memo) != std::string::npos    ? name
                                                                       : JoinTexts({ name, memo });
        StatementAccount& a = account(m.line);
        a.Count(m);
        // The sink may be empty. m_index holds a value here because account() has just set it.
        if (m_sink) {
            m_sink(*m_index, m);
        }
    }

    const MovementSink& m_sink;
    // The open aggregates from the outermost to the innermost; its back is the parent that Leaf
    // looks at.
    std::vector<std::string> m_path;
    bool m_inStatement = false;
    bool m_inTrn = false;
    Transaction m_trn;
    std::string m_bank;
    std::string m_branch;
    std::string m_account;
    std::string m_currency;
    // The current statement's place in accounts, empty until account() is first called for it.
    std::optional<std::size_t> m_index;
};

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 127 have where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The character a reference at text[at] ("&#233;", "&#xE9;", its ";"
// optional as SGML has it) stands for, appended as UTF-8; the bytes it
// took, or 0 when it is no reference to a character.
std::size_t appendCharacterReference(std::string& out, const std::string& text, std::size_t at)
{
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;
    std::uint32_t cp = 0;
    const std::size_t first = i;
    // Eight digits at most, so cp cannot overflow: even eight hexadecimal ones just fill its 32
    // bits.
    for (; i < text.size() && i - first < 8; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f'      ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F'      ? c - 'A' + 10
                                               : -1;
        if (digit < 0) {
            break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // Refuses a reference with no digits, zero, values beyond Unicode and surrogate halves.
    // Nothing has been appended to out yet, so the caller can copy the text as it stands.
    if (i == first || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    if (i < text.size() && text[i] == ';') {
        ++i;
    }
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1).toStdString();
    // For "&#xE9;" at 0 the digits start at 3 and end before 5, the semicolon makes it 6, and 6
    // bytes were used.
    return i - at;
}

std::string decodeEntities(const std::string& text)
{
    if (text.find('&') == std::string::npos) {
        return text;
    }
    static const std::pair<const char*, const char*> kEntities[] = {
        { "&amp;", "&" },
        { "&lt;", "<" },
        { "&gt;", ">" },
        { "&quot;", "\"" },
        { "&apos;", "'" },
        { "&nbsp;", " " },
    };
    std::string out;
    // One pass from left to right, and what was decoded is not looked at again: "&amp;lt;" becomes
    // "&lt;" and not "<". An ampersand that starts no known reference, as in "A&B", is copied as
    // it is.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text.compare(i, 2, "&#") == 0) {
            if (const std::size_t used = appendCharacterReference(out, text, i)) {
                i += used;
                continue;
            }
        }
        if (text[i] == '&') {
            for (const auto& [entity, value] : kEntities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += value;
                    i += std::strlen(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

// The aggregates the statement is read by. In version 1 an element whose
// end tag is left out and that has no text is empty unless it is one of
// them: taken for an aggregate, an empty <BRANCHID> would hold the ACCTID
// after it, an empty <DTUSER> the TRNAMT.
bool readAggregate(const std::string& name)
{
    // The list has to hold the parents that Builder::Leaf tests for; one missing here would never
    // be on the path of a version 1 file, and its leaves would be ignored or credited to the
    // aggregate around it.
    for (const char* a : { "STMTRS", "CCSTMTRS", "BANKACCTFROM", "CCACCTFROM", "BANKTRANLIST",
             "STMTTRN", "PAYEE", "LEDGERBAL" }) {
        if (name == a) {
            return true;
        }
    }
    return false;
}

// Version 1: the SGML body after the header, tag by tag, fed in chunks.
class SgmlBody {
public:
    SgmlBody(Builder& b, long line, StatementOptions::Encoding encoding)
        : m_b(b)
        , m_line(line)
        , m_encoding(encoding)
    {
    }

    // All state between bytes is in members, so a tag or a text may be cut anywhere by the end of
    // a chunk.
    void Feed(const char* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                ++m_line;
            }
            if (m_inTag) {
                if (c == '>') {
                    m_inTag = false;
                    onTag();
                    m_tag.clear();
                } else if (m_tag.size() == kLongestTag) {
                    throw EStatementError(
                        m_line, "a tag of more than 256 characters; this is not OFX");
                } else {
                    m_tag += c;
                }
            } else if (c == '<') {
                // The text so far belongs to the element before this tag, so it is delivered
                // before the tag is read and can replace m_pending.
                flushText();
                m_inTag = true;
            } else if (m_text.size() == kLongestText) {
                throw EStatementError(
                    m_line, "a text of more than 1 MB; no OFX statement holds one");
            } else {
                m_text += c;
            }
        }
    }

    void Finish()
    {
        if (m_inTag) {
            throw EStatementError(m_line, "the file ends inside a tag: it is cut short");
        }
        // The last leaf may have no tag after it to deliver its text.
        flushText();
    }

private:
    // Gives the text to the waiting element, which thereby is a leaf. Blanks alone decide nothing,
    // so the line break between <STMTRS> and <CURDEF> leaves STMTRS waiting. Text with no element
    // waiting, as after an end tag, is dropped.
    void flushText()
    {
        const std::string t = CollapseBlanks(m_text);
        if (!m_pending.empty() && !t.empty()) {
            // The bytes become UTF-8 before the references are decoded, because decoding appends
            // UTF-8, which must not be converted a second time.
            m_b.Leaf(m_pending,
                decodeEntities(TextToUtf8(t, m_encoding, StatementOptions::Encoding::Windows1252)),
                m_pendingLine);
            m_pending.clear();
        }
        m_text.clear();
    }

    // A start tag is not reported at once, since only what follows tells a leaf from an aggregate:
    // it waits in m_pending for a text or for the next tag.
    void onTag()
    {
        if (m_tag.empty()) {
            throw EStatementError(m_line, "an empty tag <>");
        }
        if (m_tag[0] == '?' || m_tag[0] == '!') {
            return; // an OFX 2 header's declaration and processing instruction
        }
        const bool closing = m_tag[0] == '/';
        const std::string name = upper(CollapseBlanks(closing ? m_tag.substr(1) : m_tag));
        if (closing) {
            if (!m_pending.empty()) {
                // An element closed with no text, as in <MEMO></MEMO>, is an empty leaf. It was
                // never put on the path, so End is not called for it.
                if (m_pending == name) {
                    m_b.Leaf(m_pending, "", m_pendingLine);
                    m_pending.clear();
                    return;
                }
                // In "<MEMO></STMTTRN>" MEMO is still waiting when another element's end comes: it
                // is settled first, while STMTTRN is still its parent.
                startOrEmpty();
                m_pending.clear();
            }
            m_b.End(name);
        } else {
            if (!m_pending.empty()) {
                startOrEmpty();
            }
            m_pending = name;
            m_pendingLine = m_line;
        }
    }

    // The pending element, met by another tag before any text of its own.
    void startOrEmpty()
    {
        if (readAggregate(m_pending)) {
            m_b.Start(m_pending, m_pendingLine);
        } else {
            m_b.Leaf(m_pending, "", m_pendingLine);
        }
    }

    Builder& m_b;
    long m_line;
    StatementOptions::Encoding m_encoding;
    std::string m_tag;
    std::string m_text;
    std::string m_pending; ///< a start tag whose content is not known yet
    long m_pendingLine = 0;
    bool m_inTag = false;
};

// Version 2: XML, element by element; a leaf is an element without children.
// Returns the note on the text's encoding.
std::string readXml(StatementInput& in, Builder& b)
{
    // The same waiting by one element as in SgmlBody, but here the end tags are reliable: an
    // element is an aggregate once a child starts in it, whatever its name, and a leaf if its own
    // end comes first.
    XmlStream xml(in);
    std::string pending;
    long pendingLine = 0;
    while (true) {
        const auto event = xml.Next();
        if (event == XmlStream::Event::Done) {
            return xml.EncodingNote();
        }
        if (event == XmlStream::Event::Start) {
            if (!pending.empty()) {
                b.Start(pending, pendingLine);
            }
            pending = xml.Name();
            pendingLine = xml.Line();
        } else if (!pending.empty() && pending == xml.Name()) {
            b.Leaf(pending, xml.Text(), pendingLine);
            pending.clear();
        } else {
            b.End(xml.Name());
        }
    }
}

// Whether an XML body is OFX 1's all the same: its first leaf with a text
// is not closed right after it ("<CODE>0<SEVERITY>INFO"), as some banks send.
bool leavesUnclosed(std::string_view head)
{
    // In "<CODE>0<SEVERITY>" the tag is CODE, its text "0", and what follows is not "</CODE>", so
    // the answer is true. Tags followed by blanks only are aggregates or empty, and the search
    // goes on. If the head ends before a leaf with text is found, the body is taken for XML.
    std::size_t at = 0;
    while ((at = head.find('<', at)) != std::string_view::npos) {
        const std::size_t close = head.find('>', at);
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view tag = head.substr(at + 1, close - at - 1);
        at = close + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!' || tag[0] == '/' || tag.back() == '/') {
            continue;
        }
        const std::size_t next = head.find('<', at);
        if (next == std::string_view::npos) {
            return false;
        }
        if (CollapseBlanks(head.substr(at, next - at)).empty()) {
            continue;
        }
        const std::string end = "</" + std::string(tag) + ">";
        return head.compare(next, end.size(), end) != 0;
    }
    return false;
}

// The encoding an XML declaration names (UTF-8 when it names none) and how
// it says it.
std::pair<std::optional<StatementOptions::Encoding>, std::string> declaredInXml(
    std::string_view head)
{
    const std::string_view declaration = head.substr(0, head.find("?>"));
    const std::size_t at = declaration.find("encoding");
    // When "encoding" was not found, at is npos and this search finds nothing either, so one test
    // below covers both.
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos || quote == std::string_view::npos) {
        return { StatementOptions::Encoding::Utf8, {} };
    }
    const std::size_t closing = declaration.find(declaration[quote], quote + 1);
    const std::string_view name = declaration.substr(quote + 1, closing - quote - 1);
    return { EncodingNamed(name), "encoding=\"" + std::string(name) + "\"" };
}

// Version 1's body from `rest` (what the header's last line held of it,
// starting at `line`) and what follows it in the input.
void readSgml(StatementInput& input, Builder& builder, StatementOptions::Encoding encoding,
    long line, const std::string& rest)
{
    SgmlBody body(builder, line, encoding);
    // These bytes were already taken from the input by ReadLine, so they have to go in before the
    // next chunk.
    body.Feed(rest.data(), rest.size());
    char chunk[1 << 16];
    std::size_t n;
    while ((n = input.Read(chunk, sizeof chunk)) > 0) {
        body.Feed(chunk, n);
    }
    body.Finish();
}

} // namespace

std::vector<StatementAccount> ReadOfx(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    Builder builder(sink);
    std::string note; // on the text's encoding
    const std::string head = input.Head(1 << 16);
    std::size_t start = head.find_first_not_of(" \t\r\n");
    // compare throws for a position past the end, so a head of blanks alone is compared at 0.
    // Blanks are skipped both before and after a byte order mark.
    if (head.compare(start == std::string::npos ? 0 : start, 3, "\xEF\xBB\xBF") == 0) {
        start = head.find_first_not_of(" \t\r\n", start + 3);
    }
    if (start != std::string::npos && head.compare(start, 5, "<?xml") == 0) {
        input.Rewind();
        const std::string_view body = std::string_view(head).substr(start);
        if (leavesUnclosed(body)) {
            const auto [declared, declaredAs] = declaredInXml(body);
            const TextEncoding text = ChooseTextEncoding(
                head, options.encoding, declared, declaredAs, StatementOptions::Encoding::Utf8);
            note = text.note;
            // The tokenizer gets the input from its first byte: the XML declaration is passed over
            // by onTag, and what stands before it is text without an element.
            readSgml(input, builder, text.encoding, 1, "");
        } else {
            note = readXml(input, builder);
        }
    } else {
        // The header: KEY:VALUE lines up to the first blank line or tag.
        input.Rewind();
        std::string line;
        std::optional<StatementOptions::Encoding> declared;
        std::string declaredAs;
        bool header = false;
        std::string rest;
        while (input.ReadLine(line, kLongestHeaderLine)) {
            const std::string t = CollapseBlanks(line);
            // Blank lines before the first header line are skipped; after it, the first one ends
            // the header.
            if (t.empty()) {
                if (header) {
                    break;
                }
                continue;
            }
            if (t[0] == '<') {
                // The line as read, not the trimmed one. Its line break is put back so that
                // SgmlBody counts on to the next line.
                rest = line + "\n";
                break;
            }
            const std::size_t colon = t.find(':');
            if (colon == std::string::npos) {
                throw EStatementError(
                    input.Line(), "'" + t.substr(0, 40) + "' is not an OFX header line");
            }
            header = true;
            const std::string key = upper(t.substr(0, colon));
            const std::string value = upper(t.substr(colon + 1));
            // UTF-8 from ENCODING wins over CHARSET in either order: it overwrites an earlier
            // CHARSET and keeps a later one from being read. Other values of ENCODING leave the
            // choice to CHARSET.
            if (key == "ENCODING" && value == "UTF-8") {
                declared = StatementOptions::Encoding::Utf8;
                declaredAs = "ENCODING:UTF-8";
            } else if (key == "CHARSET" && declared != StatementOptions::Encoding::Utf8) {
                declared = EncodingNamed(value);
                declaredAs = "CHARSET:" + value;
            }
        }
        if (!header) {
            throw EStatementError(1, "no OFX header (OFXHEADER:100)");
        }
        const TextEncoding text = ChooseTextEncoding(
            head, options.encoding, declared, declaredAs, StatementOptions::Encoding::Windows1252);
        note = text.note;
        // The body from the line the header ended with, when it held the
        // first tag, then the rest.
        readSgml(
            input, builder, text.encoding, rest.empty() ? input.Line() + 1 : input.Line(), rest);
    }
    builder.Finish();
    if (builder.accounts.empty()) {
        throw EStatementError(0, "holds no bank or credit-card statement (no STMTRS)");
    }
    if (!note.empty()) {
        // The encoding is the whole file's, so each account carries the note.
        for (StatementAccount& a : builder.accounts) {
            a.Warn(note);
        }
    }
    // The move is written out because a member of a local object is otherwise copied on return.
    return std::move(builder.accounts);
}

} // namespace vandrel
