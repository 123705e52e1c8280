#include "platform/statement/XlsxSheets.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <libxml/parser.h>
#include <zip.h>

#include "platform/statement/Statement.h"

namespace vandrel {

namespace {

constexpr std::size_t kMostStringBytes = 64u << 20;
const char* const kWhat = "is not an xlsx workbook that can be read";

std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// An element's or attribute's local name as libxml2 gives it, compared
// without its length taken first: a sheet's cells are millions of them.
struct Name {
    const char* text;
    bool operator==(const char* other) const { return std::strcmp(text, other) == 0; }
};

// A part unpacked by a thread of its own a few chunks ahead of its reader:
// inflating a sheet takes a third of the time its parsing does, which it
// then costs nothing. Past `most` bytes the part is refused, whatever its
// header declared.
class Inflater {
public:
    enum class End { Whole, Over, Failed };

    Inflater(zip_file_t* file, std::size_t most)
        : m_file(file)
        , m_most(most)
        , m_thread([this] { unpack(); })
    {
    }
    ~Inflater() { Stop(); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /// Up to `size` bytes into `buffer`, as libxml2 pulls them: 0 at the
    /// end, -1 when the part cannot be unpacked or is too large.
    int Read(char* buffer, int size)
    {
        if (m_at == m_chunk.size()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_ready.empty() || m_end; });
            if (m_ready.empty()) {
                return *m_end == End::Whole ? 0 : -1;
            }
            m_chunk = std::move(m_ready.front());
            m_ready.pop_front();
            m_at = 0;
            m_changed.notify_all();
        }
        const std::size_t n = std::min(m_chunk.size() - m_at, static_cast<std::size_t>(size));
        std::memcpy(buffer, m_chunk.data() + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    /// The unpacking stopped, and how it ended.
    End Stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_end.value_or(End::Whole);
    }

private:
    static constexpr std::size_t kChunk = 1 << 18;
    static constexpr std::size_t kAhead = 4;

    void unpack()
    {
        std::size_t read = 0;
        End end = End::Whole;
        try {
            for (;;) {
                std::string chunk(kChunk, '\0');
                const zip_int64_t n = zip_fread(m_file, chunk.data(), chunk.size());
                if (n <= 0) {
                    end = n == 0 ? End::Whole : End::Failed;
                    break;
                }
                read += static_cast<std::size_t>(n);
                if (read > m_most) {
                    end = End::Over;
                    break;
                }
                chunk.resize(static_cast<std::size_t>(n));
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_ready.size() < kAhead || m_stopped; });
                if (m_stopped) {
                    return;
                }
                m_ready.push_back(std::move(chunk));
                m_changed.notify_all();
            }
        } catch (const std::bad_alloc&) {
            end = End::Failed;
        }
        const std::lock_guard lock(m_mutex);
        m_end = end;
        m_changed.notify_all();
    }

    zip_file_t* const m_file;
    const std::size_t m_most;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_ready;
    std::optional<End> m_end;
    bool m_stopped = false;
    std::string m_chunk; ///< the reader's, being read from m_at
    std::size_t m_at = 0;
    std::thread m_thread; ///< last, started once the rest is
};

// One part streamed through libxml2's SAX2 parser as it unpacks, never
// held whole: a sheet of a hundred thousand movements is tens of
// megabytes of XML. A document type is refused (its entities could make
// a few bytes into gigabytes); what a handler throws stops the parsing and
// is thrown again once libxml2 has let go.
class XmlPart {
public:
    virtual ~XmlPart() = default;
    XmlPart() = default;
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    void Parse(zip_t* archive, zip_uint64_t index, std::size_t most);

protected:
    /// `attributes` as libxml2 gives them: local name, prefix, namespace,
    /// value and its end, for each of `count`.
    virtual void Start(Name name, const xmlChar** attributes, int count) = 0;
    virtual void End(Name name) = 0;
    virtual void Characters(std::string_view) { }

    static std::string_view Attribute(const xmlChar** attributes, int count, const char* name)
    {
        for (int i = 0; i < count; ++i) {
            const xmlChar** a = attributes + std::ptrdiff_t { 5 } * i;
            if (std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0) {
                return { reinterpret_cast<const char*>(a[3]),
                    static_cast<std::size_t>(a[4] - a[3]) };
            }
        }
        return {};
    }

private:
    template <typename F> static void guarded(void* self, F f)
    {
        auto* part = static_cast<XmlPart*>(self);
        if (part->m_error) {
            return;
        }
        try {
            f(*part);
        } catch (...) {
            part->m_error = std::current_exception();
            xmlStopParser(part->m_context);
        }
    }

    xmlParserCtxtPtr m_context = nullptr;
    std::exception_ptr m_error;
    bool m_doctype = false;
};

void XmlPart::Parse(zip_t* archive, zip_uint64_t index, std::size_t most)
{
    const char* named = zip_get_name(archive, index, 0);
    const std::string name = named ? named : "?";
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* self, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                             const xmlChar**, int count, int, const xmlChar** attributes) {
        guarded(self, [&](XmlPart& p) {
            p.Start({ reinterpret_cast<const char*>(local) }, attributes, count);
        });
    };
    sax.endElementNs = [](void* self, const xmlChar* local, const xmlChar*, const xmlChar*) {
        guarded(self, [&](XmlPart& p) { p.End({ reinterpret_cast<const char*>(local) }); });
    };
    sax.characters = [](void* self, const xmlChar* text, int size) {
        guarded(self, [&](XmlPart& p) {
            p.Characters({ reinterpret_cast<const char*>(text), static_cast<std::size_t>(size) });
        });
    };
    sax.cdataBlock = sax.characters;
    sax.internalSubset = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* part = static_cast<XmlPart*>(self);
        part->m_doctype = true;
        xmlStopParser(part->m_context);
    };
    sax.serror = [](void*, xmlErrorPtr) {};

    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        zip_fopen_index(archive, index, 0), zip_fclose);
    if (!file) {
        throw EStatementError(
            0, std::string(kWhat) + " (its part " + name + " cannot be unpacked)");
    }
    Inflater source(file.get(), most);
    const xmlInputReadCallback pull = [](void* context, char* buffer, int size) {
        return static_cast<Inflater*>(context)->Read(buffer, size);
    };
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(
        xmlCreateIOParserCtxt(&sax, this, pull, nullptr, &source, XML_CHAR_ENCODING_NONE),
        xmlFreeParserCtxt);
    if (!context) {
        throw EStatementError(0, std::string(kWhat) + " (no memory for its part " + name + ")");
    }
    m_context = context.get();
    xmlCtxtUseOptions(m_context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool failed = xmlParseDocument(m_context) != 0 || !m_context->wellFormed;
    m_context = nullptr;
    context.reset();
    const Inflater::End end = source.Stop();
    failed = failed || end == Inflater::End::Failed;
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    if (end == Inflater::End::Over) {
        throw EStatementError(0,
            "its part " + name + " unpacks to more than the " + megabytes(most)
                + " a workbook part may hold");
    }
    if (failed || m_doctype) {
        throw EStatementError(0,
            std::string(kWhat) + " (its part " + name
                + " is not well-formed XML, or declares entities)");
    }
}

// Each character of a number format's first section that is shown as a
// placeholder or a sign, not quoted text nor a [colour] or [$€-locale];
// `f` returns false to stop.
template <typename F> void forEachCode(std::string_view code, F f)
{
    bool quoted = false;
    int bracket = 0;
    for (char c : code.substr(0, code.find(';'))) {
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '[') {
            ++bracket;
        } else if (c == ']') {
            --bracket;
        } else if (bracket == 0 && !f(c)) {
            return;
        }
    }
}

// The decimals a number format shows: "#,##0.00" 2, "0" 0; -1 for General
// and formats that show no fixed decimals.
int decimalsOfFormat(std::string_view code)
{
    bool digits = false;
    bool fixed = true;
    int decimals = -1;
    forEachCode(code, [&](char c) {
        if (c == '0' || c == '#' || c == '?') {
            digits = true;
            if (decimals >= 0) {
                ++decimals;
            }
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else if (c == 'E' || c == 'e' || c == '%') {
            fixed = false;
            return false;
        }
        return true;
    });
    return digits && fixed ? std::max(decimals, 0) : -1;
}

bool isDateFormat(std::string_view code)
{
    bool date = false;
    forEachCode(code, [&](char c) {
        date = c == 'd' || c == 'D' || c == 'y' || c == 'Y' || c == 'm' || c == 'M';
        return !date;
    });
    return date;
}

struct CellFormat {
    int decimals = -1;
    bool date = false;
};

// The formats the file format numbers without writing them out.
CellFormat builtinFormat(std::size_t id)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47)
        || (id >= 50 && id <= 58)) {
        return { -1, true };
    }
    switch (id) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 37:
    case 38:
    case 41:
    case 42:
        return { 0, false };
    case 2:
    case 4:
    case 7:
    case 8:
    case 39:
    case 40:
    case 43:
    case 44:
        return { 2, false };
    default:
        return {};
    }
}

template <typename T> bool parseWhole(std::string_view s, T& value)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size() && !s.empty();
}

std::size_t indexOf(std::string_view s)
{
    std::size_t i = 0;
    return parseWhole(s, i) ? i : 0;
}

// The workbook's sheets in its order, and its day count.
class WorkbookPart : public XmlPart {
public:
    struct Entry {
        std::string name;
        std::string relation;
    };
    std::vector<Entry> sheets;
    bool from1904 = false;

protected:
    void Start(Name name, const xmlChar** attributes, int count) override
    {
        if (name == "workbookPr") {
            const std::string_view v = Attribute(attributes, count, "date1904");
            from1904 = v == "1" || v == "true";
        } else if (name == "sheet") {
            sheets.push_back({ std::string(Attribute(attributes, count, "name")),
                std::string(Attribute(attributes, count, "id")) });
        }
    }
    void End(Name) override { }
};

// Where the workbook's relations point, by their id, and the parts of the
// styles and the shared strings.
class RelationsPart : public XmlPart {
public:
    std::map<std::string, std::string, std::less<>> targets;
    std::string styles = "xl/styles.xml";
    std::string strings = "xl/sharedStrings.xml";

protected:
    void Start(Name name, const xmlChar** attributes, int count) override
    {
        if (name != "Relationship") {
            return;
        }
        std::string_view target = Attribute(attributes, count, "Target");
        // Targets are relative to the workbook's folder, unless absolute.
        const std::string path = !target.empty() && target.front() == '/'
            ? std::string(target.substr(1))
            : "xl/" + std::string(target);
        const std::string_view type = Attribute(attributes, count, "Type");
        const auto endsWith = [&](std::string_view tail) {
            return type.size() >= tail.size() && type.substr(type.size() - tail.size()) == tail;
        };
        if (endsWith("/styles")) {
            styles = path;
        } else if (endsWith("/sharedStrings")) {
            strings = path;
        }
        targets[std::string(Attribute(attributes, count, "Id"))] = path;
    }
    void End(Name) override { }
};

// The number format of each cell style (<cellXfs>), by the style's index.
class StylesPart : public XmlPart {
public:
    std::vector<CellFormat> Formats() const
    {
        std::vector<CellFormat> formats;
        formats.reserve(m_xfs.size());
        for (const std::size_t id : m_xfs) {
            const auto written = m_written.find(id);
            formats.push_back(written != m_written.end() ? written->second : builtinFormat(id));
        }
        return formats;
    }

protected:
    void Start(Name name, const xmlChar** attributes, int count) override
    {
        if (name == "numFmt") {
            const std::string_view code = Attribute(attributes, count, "formatCode");
            const std::size_t id = indexOf(Attribute(attributes, count, "numFmtId"));
            CellFormat f = builtinFormat(id);
            if (!code.empty()) {
                f.date = isDateFormat(code);
                f.decimals = f.date ? -1 : decimalsOfFormat(code);
            }
            m_written[id] = f;
        } else if (name == "cellXfs") {
            m_inCellXfs = true;
        } else if (name == "xf" && m_inCellXfs) {
            m_xfs.push_back(indexOf(Attribute(attributes, count, "numFmtId")));
        }
    }
    void End(Name name) override
    {
        if (name == "cellXfs") {
            m_inCellXfs = false;
        }
    }

private:
    std::map<std::size_t, CellFormat> m_written;
    std::vector<std::size_t> m_xfs;
    bool m_inCellXfs = false;
};

// Text of a string item or an inline cell: its runs joined, the phonetic
// readings (<rPh>) left out.
class RichText {
public:
    void Start(Name name)
    {
        if (name == "rPh") {
            m_phonetic = true;
        } else if (name == "t" && !m_phonetic) {
            m_inText = true;
        }
    }
    void End(Name name)
    {
        if (name == "rPh") {
            m_phonetic = false;
        } else if (name == "t") {
            m_inText = false;
        }
    }
    bool Taking() const { return m_inText; }
    void Reset()
    {
        m_inText = false;
        m_phonetic = false;
    }

private:
    bool m_inText = false;
    bool m_phonetic = false;
};

void countText(std::size_t& bytes, std::size_t more)
{
    bytes += more;
    if (bytes > kMostStringBytes) {
        throw EStatementError(0,
            "its shared strings hold more than " + megabytes(kMostStringBytes)
                + "; no statement has that much text");
    }
}

// The shared strings as they are read on a thread of their own, beside
// the sheet that uses them: a writer numbers them, in the order the sheet
// first uses them as its writers put them, so that its first rows need
// only the first few. Each is kept where it was put, in blocks a fixed
// table points to, and the count published so far tells a reader which
// it may look at without a lock.
class SharedTexts {
public:
    /// The most strings: each counts toward the bound of their text.
    static constexpr std::size_t kMost = kMostStringBytes / sizeof(std::string);

    SharedTexts()
        : m_blocks(new std::unique_ptr<std::string[]>[kMost / kBlock + 1])
    {
    }

    /// The writer's: the next string.
    void Add(std::string text)
    {
        const std::size_t i = m_count;
        if (i % kBlock == 0) {
            m_blocks[i / kBlock].reset(new std::string[kBlock]);
        }
        m_blocks[i / kBlock][i % kBlock] = std::move(text);
        m_count = i + 1;
        if (m_count % kPublishEvery == 0) {
            publish(false, nullptr);
        }
    }
    /// The writer's: no more strings, `error` if they could not be read.
    void Finish(std::exception_ptr error) { publish(true, std::move(error)); }
    /// The writer's: whether the reader has gone, wanting no more.
    bool Abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }

    /// The reader's: string `i`, waiting for it; empty past the last. What
    /// stopped their reading is thrown.
    std::string_view At(std::size_t i) const
    {
        if (i >= m_published.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock,
                [&] { return m_finished || i < m_published.load(std::memory_order_relaxed); });
            if (m_error) {
                std::rethrow_exception(m_error);
            }
            if (i >= m_published.load(std::memory_order_relaxed)) {
                return {};
            }
        }
        return m_blocks[i / kBlock][i % kBlock];
    }
    /// The reader's: once its sheets are read.
    void Abandon() { m_abandoned.store(true, std::memory_order_relaxed); }

private:
    static constexpr std::size_t kBlock = 4096;
    static constexpr std::size_t kPublishEvery = 256;

    void publish(bool finished, std::exception_ptr error)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_published.store(m_count, std::memory_order_release);
            if (finished) {
                m_finished = true;
                m_error = std::move(error);
            }
        }
        m_changed.notify_all();
    }

    std::unique_ptr<std::unique_ptr<std::string[]>[]> m_blocks;
    std::size_t m_count = 0; ///< the writer's own
    std::atomic<std::size_t> m_published { 0 };
    std::atomic<bool> m_abandoned { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_finished = false;
    std::exception_ptr m_error;
};

class StringsPart : public XmlPart {
public:
    explicit StringsPart(SharedTexts& texts)
        : m_texts(texts)
    {
    }

protected:
    void Start(Name name, const xmlChar**, int) override
    {
        if (name == "si") {
            m_inItem = true;
            m_text.Reset();
            m_current.clear();
        } else if (m_inItem) {
            m_text.Start(name);
        }
    }
    void End(Name name) override
    {
        if (name == "si") {
            m_inItem = false;
            // Each string's own bookkeeping counts too, so that millions of
            // empty ones are no cheaper than their text would be.
            countText(m_bytes, sizeof(std::string));
            if (m_texts.Abandoned()) {
                throw Abandoned {};
            }
            m_texts.Add(std::move(m_current));
            m_current = std::string();
        } else if (m_inItem) {
            m_text.End(name);
        }
    }
    void Characters(std::string_view text) override
    {
        if (m_inItem && m_text.Taking()) {
            countText(m_bytes, text.size());
            m_current += text;
        }
    }

public:
    /// Thrown once the sheets are read without all the strings.
    struct Abandoned { };

private:
    SharedTexts& m_texts;
    std::string m_current;
    RichText m_text;
    bool m_inItem = false;
    std::size_t m_bytes = 0;
};

// One sheet: each row's cells gathered and handed on when the next row
// begins. Rows come in order; a cell of an earlier row is not the bank's.
class SheetPart : public XmlPart {
public:
    SheetPart(std::string name, const SharedTexts& strings, const std::vector<CellFormat>& formats,
        TDateTime origin, SheetVisitor& visitor)
        : m_name(std::move(name))
        , m_strings(strings)
        , m_formats(formats)
        , m_origin(origin)
        , m_visitor(visitor)
    {
    }

    /// Once the sheet is read: its last row handed on, the sheet ended.
    void Finish()
    {
        if (m_begun) {
            flush();
            m_visitor.EndSheet();
        }
    }

protected:
    void Start(Name name, const xmlChar** attributes, int count) override
    {
        if (m_cell) {
            if (name == "v") {
                m_inValue = true;
                m_hasValue = true;
            } else if (name == "is") {
                m_inInline = true;
                m_inlineSeen = true;
                m_hasValue = true;
                m_text.Reset();
            } else if (m_inInline) {
                m_text.Start(name);
            }
        } else if (name == "c") {
            startCell(attributes, count);
        } else if (name == "row") {
            long r = 0;
            const std::string_view at = Attribute(attributes, count, "r");
            m_rowOfElement = !at.empty() && parseWhole(at, r) && r > 0 ? r - 1 : m_rowOfElement + 1;
            m_nextColumn = 0;
        }
    }
    void End(Name name) override
    {
        if (!m_cell) {
            return;
        }
        if (name == "c") {
            m_cell = false;
            endCell();
        } else if (name == "v") {
            m_inValue = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (m_inInline) {
            m_text.End(name);
        }
    }
    void Characters(std::string_view text) override
    {
        if (m_inValue) {
            m_value += text;
        } else if (m_inInline && m_text.Taking()) {
            countText(m_inlineBytes, text.size());
            m_inline += text;
        }
    }

private:
    enum class Type { Number, Shared, Inline, Text, Bool, Error, Other };

    void startCell(const xmlChar** attributes, int count)
    {
        m_cell = true;
        m_inValue = false;
        m_inInline = false;
        m_hasValue = false;
        m_inlineSeen = false;
        m_value.clear();
        m_inline.clear();
        const std::string_view ref = Attribute(attributes, count, "r");
        if (ref.empty()) {
            m_cellRow = m_rowOfElement;
            m_cellColumn = m_nextColumn;
        } else if (!ParseCellReference(ref, m_cellRow, m_cellColumn)) {
            throw EStatementError(0,
                std::string(kWhat) + " (not a cell reference: " + std::string(ref.substr(0, 32))
                    + ")");
        }
        m_nextColumn = m_cellColumn + 1;
        const std::string_view type = Attribute(attributes, count, "t");
        m_type = type.empty() || type == "n" ? Type::Number
            : type == "s"                    ? Type::Shared
            : type == "inlineStr"            ? Type::Inline
            : type == "str"                  ? Type::Text
            : type == "b"                    ? Type::Bool
            : type == "e"                    ? Type::Error
                                             : Type::Other;
        m_style = indexOf(Attribute(attributes, count, "s"));
    }

    void endCell()
    {
        if (m_cellColumn < 0 || m_cellColumn >= kMostSheetColumns || m_cellRow < m_row) {
            return;
        }
        if (!m_begun) {
            m_begun = true;
            m_wanted = m_visitor.BeginSheet(m_name);
        }
        if (!m_wanted) {
            return;
        }
        SheetCell cell;
        if (!valueOf(cell)) {
            // A formatted empty cell still moves the sheet on to its row.
            if (m_cellRow != m_row) {
                begin(m_cellRow);
            }
            return;
        }
        if (m_cellRow >= kMostSheetRows) {
            throw EStatementError(0,
                "sheet '" + m_name + "' holds a value in row " + std::to_string(m_cellRow + 1)
                    + ", past the " + std::to_string(kMostSheetRows)
                    + " rows a statement's sheet may have");
        }
        if (m_cellRow != m_row) {
            begin(m_cellRow);
        }
        const auto c = static_cast<std::size_t>(m_cellColumn);
        if (m_current.cells.size() <= c) {
            m_current.cells.resize(c + 1);
            m_styles.resize(c + 1, 0);
        }
        m_current.cells[c] = std::move(cell);
        m_styles[c] = m_style;
    }

    // What the cell holds; false when nothing (a formula's cell holds the
    // value saved with it, an error value is none).
    bool valueOf(SheetCell& cell) const
    {
        if (!m_hasValue) {
            return false;
        }
        switch (m_type) {
        case Type::Inline:
            if (!m_inlineSeen) {
                return false;
            }
            cell.kind = SheetCell::Kind::Text;
            cell.text = m_inline;
            return true;
        case Type::Shared:
            cell.kind = SheetCell::Kind::Text;
            cell.text = m_strings.At(indexOf(m_value));
            return true;
        case Type::Text:
            cell.kind = SheetCell::Kind::Text;
            cell.text = m_value;
            return true;
        case Type::Bool:
            cell.kind = SheetCell::Kind::Text;
            cell.text = indexOf(m_value) != 0 ? "TRUE" : "FALSE";
            return true;
        case Type::Number:
            cell.kind = SheetCell::Kind::Number;
            return parseWhole(m_value, cell.number);
        case Type::Error:
        case Type::Other:
            return false;
        }
        return false;
    }
    void begin(long row)
    {
        flush();
        m_row = row;
        m_current.number = row + 1;
    }

    void flush()
    {
        if (m_row < 0) {
            return;
        }
        bool any = false;
        for (std::size_t i = 0; i < m_current.cells.size(); ++i) {
            SheetCell& c = m_current.cells[i];
            if (c.kind == SheetCell::Kind::Empty) {
                continue;
            }
            any = true;
            if (c.kind != SheetCell::Kind::Number) {
                continue;
            }
            const std::size_t style = m_styles[i];
            const CellFormat f = style < m_formats.size() ? m_formats[style] : CellFormat {};
            if (f.date) {
                c.kind = SheetCell::Kind::Date;
                c.number = m_origin + c.number;
            } else {
                c.decimals = f.decimals;
            }
        }
        if (any) {
            m_visitor.Row(m_current);
        }
        m_current.cells.clear();
        m_styles.clear();
    }

    const std::string m_name;
    const SharedTexts& m_strings;
    const std::vector<CellFormat>& m_formats;
    const TDateTime m_origin;
    SheetVisitor& m_visitor;
    bool m_begun = false;
    bool m_wanted = false;

    long m_row = -1; ///< of the cells gathered, from 0
    SheetRow m_current;
    std::vector<std::size_t> m_styles; ///< of each cell gathered

    long m_rowOfElement = -1;
    long m_nextColumn = 0;
    bool m_cell = false;
    long m_cellRow = 0;
    long m_cellColumn = 0;
    Type m_type = Type::Number;
    std::size_t m_style = 0;
    bool m_hasValue = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inlineSeen = false; ///< an inline cell's <is>; a <v> alone in one says nothing
    std::string m_value;
    std::string m_inline;
    RichText m_text;
    std::size_t m_inlineBytes = 0;
};

std::optional<zip_uint64_t> partIndex(zip_t* archive, const std::string& name)
{
    const zip_int64_t i = zip_name_locate(archive, name.c_str(), 0);
    return i < 0 ? std::nullopt : std::optional<zip_uint64_t>(static_cast<zip_uint64_t>(i));
}

} // namespace

bool ParseCellReference(std::string_view ref, long& row, long& column)
{
    std::size_t i = 0;
    if (i < ref.size() && ref[i] == '$') {
        ++i;
    }
    long c = 0;
    std::size_t letters = 0;
    for (; i < ref.size() && letters < 4; ++i, ++letters) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        if (ch < 'A' || ch > 'Z') {
            break;
        }
        c = c * 26 + (ch - 'A' + 1);
    }
    if (i < ref.size() && ref[i] == '$') {
        ++i;
    }
    long r = 0;
    std::size_t digits = 0;
    for (; i < ref.size() && digits < 8 && ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits) {
        r = r * 10 + (ref[i] - '0');
    }
    if (letters == 0 || digits == 0 || i != ref.size() || r == 0) {
        return false;
    }
    row = r - 1;
    column = c - 1;
    return true;
}

namespace {

using ZipPtr = std::unique_ptr<zip_t, void (*)(zip_t*)>;

ZipPtr openArchive(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    const std::string why = opened ? std::string() : zip_error_strerror(&error);
    zip_error_fini(&error);
    if (!opened) {
        if (source) {
            zip_source_free(source);
        }
        throw EStatementError(0, std::string(kWhat) + " (" + why + ")");
    }
    return ZipPtr(opened, zip_discard);
}

// The shared strings read on a thread of their own, through an archive of
// their own (libzip's is no one's to share); joined before it goes.
class StringsReading {
public:
    StringsReading(const std::string& bytes, const std::string& part, std::size_t most)
        : m_thread([this, &bytes, part, most] { read(bytes, part, most); })
    {
    }
    ~StringsReading()
    {
        texts.Abandon();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    StringsReading(const StringsReading&) = delete;
    StringsReading& operator=(const StringsReading&) = delete;

    SharedTexts texts;

    /// Once the sheets are read: what stopped the strings' reading thrown,
    /// as it would have been before any sheet was.
    void Check()
    {
        m_thread.join();
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    void read(const std::string& bytes, const std::string& part, std::size_t most)
    {
        try {
            const ZipPtr zip = openArchive(bytes);
            if (const auto at = partIndex(zip.get(), part)) {
                StringsPart strings(texts);
                strings.Parse(zip.get(), *at, most);
            }
        } catch (const StringsPart::Abandoned&) {
        } catch (...) {
            m_error = std::current_exception();
        }
        texts.Finish(m_error);
    }

    std::exception_ptr m_error;
    std::thread m_thread; ///< last, started once the rest is
};

} // namespace

void ReadXlsxParts(const std::string& bytes, std::size_t mostPartBytes, SheetVisitor& visitor)
{
    // Before any thread of this reading parses.
    xmlInitParser();
    const ZipPtr zip = openArchive(bytes);
    zip_t* archive = zip.get();

    WorkbookPart workbook;
    if (const auto at = partIndex(archive, "xl/workbook.xml")) {
        workbook.Parse(archive, *at, mostPartBytes);
    }
    if (workbook.sheets.empty()) {
        throw EStatementError(0, std::string(kWhat) + " (it holds no sheets)");
    }
    RelationsPart relations;
    if (const auto at = partIndex(archive, "xl/_rels/workbook.xml.rels")) {
        relations.Parse(archive, *at, mostPartBytes);
    }
    StylesPart styles;
    if (const auto at = partIndex(archive, relations.styles)) {
        styles.Parse(archive, *at, mostPartBytes);
    }
    const std::vector<CellFormat> formats = styles.Formats();
    StringsReading strings(bytes, relations.strings, mostPartBytes);
    // The 1900 system counts from 30 December 1899 as TDateTime does (its
    // false 29 February 1900 lies before any bank's movement).
    const TDateTime origin = workbook.from1904 ? EncodeDate(1904, 1, 1) : 0;
    for (const WorkbookPart::Entry& sheet : workbook.sheets) {
        const auto target = relations.targets.find(sheet.relation);
        if (target == relations.targets.end()) {
            continue;
        }
        const auto at = partIndex(archive, target->second);
        if (!at) {
            continue;
        }
        SheetPart part(sheet.name, strings.texts, formats, origin, visitor);
        part.Parse(archive, *at, mostPartBytes);
        part.Finish();
    }
    strings.Check();
}

} // namespace vandrel
