/*
 * Parses the header of a Paradox table into field descriptors, walks its data blocks record by
 * record, and turns raw field bytes into numbers, dates and UTF-8 text. All reading goes through a
 * ByteSource, either a file descriptor or a span of memory. The ParadoxTable constructor settles
 * sizes and offsets first, and the cursor's arithmetic relies on those checks. A Cursor then
 * follows the block numbers that link one block to the next, holding one block at a time. The
 * value functions take pointers into that block, so their results must be used or copied before
 * the cursor moves on.
 */
#include "platform/db/ParadoxTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

// Offsets in the header; everything outside the records is little-endian.
constexpr std::size_t kRecordSize = 0x00;
constexpr std::size_t kHeaderSize = 0x02;
constexpr std::size_t kFileType = 0x04;
// Holds the block size in units of 1024 bytes; headerProblem accepts 1 to 32.
constexpr std::size_t kMaxTableSize = 0x05;
constexpr std::size_t kNumRecords = 0x06;
constexpr std::size_t kFirstBlock = 0x0E;
constexpr std::size_t kNumFields = 0x21;
constexpr std::size_t kEncryption1 = 0x25;
constexpr std::size_t kVersion = 0x39;
constexpr std::size_t kEncryption2 = 0x5C;
constexpr std::size_t kCodePage = 0x6A;
// Field descriptors follow the fixed part: longer from version 4 on.
constexpr std::size_t kFieldsV3 = 0x58;
constexpr std::size_t kFieldsV4 = 0x78;
// Each data block starts with these bytes: the next block's number at 0 and the offset of its last
// record at 4, both read by loadBlock.
constexpr std::size_t kBlockHeader = 6;

constexpr std::uint8_t kIndexedTable = 0;
constexpr std::uint8_t kPlainTable = 2;
// Versions 3.0 and 3.5 have the short header; 4.x, 5.x and 7.x the long one.
constexpr std::uint8_t kFirstLongHeaderVersion = 5;
constexpr std::uint8_t kVersion7 = 0x0C;
// Versions before 7 keep 79 bytes for the table's name, 7 keeps 261.
constexpr std::size_t kTableNameV4 = 79;
constexpr std::size_t kTableNameV7 = 261;
// Versions 3.0 and 3.5 kept this value at the old encryption place when the
// table was not encrypted; later versions write it there always.
constexpr std::uint32_t kNoOldEncryption = 0xFF00FF00;

// Day 1 is 1 January of the year 1; TDateTime's day 0 is 30 December 1899.
constexpr std::int32_t kDayOfDateTimeEpoch = 693594;

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct TypeInfo {
    std::uint8_t code;
    const char* name;
    int size; ///< fixed size in a record; 0 when the descriptor gives it
};

// clang-format off
constexpr TypeInfo kTypes[] = {
    {0x01, "alphanumeric",    0},
    {0x02, "date",            4},
    {0x03, "short integer",   2},
    {0x04, "long integer",    4},
    {0x05, "money",           8},
    {0x06, "number",          8},
    {0x09, "logical",         1},
    {0x0C, "memo",            0},
    {0x0D, "binary",          0},
    {0x0E, "formatted memo",  0},
    {0x0F, "OLE",             0},
    {0x10, "graphic",         0},
    {0x14, "time",            4},
    {0x15, "timestamp",       8},
    {0x16, "auto-increment",  4},
    {0x17, "BCD",             17},
    {0x18, "bytes",           0},
};
// clang-format on

const TypeInfo* typeInfo(std::uint8_t code)
{
    // An unlisted code gives nullptr, which the table's constructor rejects and ParadoxTypeName
    // spells out as a number.
    for (const auto& t : kTypes) {
        if (t.code == code) {
            return &t;
        }
    }
    return nullptr;
}

// Owns one descriptor for its whole life. The size is taken once, at opening, and pread leaves no
// file position behind, so reads may come in any order.
class FileBytes : public ByteSource {
public:
    explicit FileBytes(const std::string& path)
        : m_path(path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            throw EParadoxError(
                "The table file cannot be opened: " + path + ": " + std::strerror(errno) + ".");
        }
        struct stat st { };
        // Opening a folder for reading succeeds, hence the test for a regular file. A constructor
        // that throws gets no destructor call, so the descriptor is closed by hand here.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            throw EParadoxError("The table file cannot be read: " + path + " is not a file.");
        }
        m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileBytes() override { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t Size() const override { return m_size; }

    void Read(std::uint64_t offset, void* into, std::size_t length) const override
    {
        auto* out = static_cast<char*>(into);
        // pread may return fewer bytes than asked for, so the loop goes on from where it stopped
        // until the full length is in.
        while (length > 0) {
            const ssize_t n = ::pread(m_fd, out, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the end of the file and sets no errno, so the system's text is added only
            // for a negative result.
            if (n <= 0) {
                throw EParadoxError("The table file cannot be read: " + m_path
                    + (n < 0 ? ": " + std::string(std::strerror(errno)) : " ends too soon") + ".");
            }
            out += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    std::uint64_t Size() const override { return m_bytes.size(); }
    void Read(std::uint64_t offset, void* into, std::size_t length) const override
    {
        // Subtracting instead of adding offset and length keeps a huge value from wrapping round.
        // With 100 bytes, offset 90 and length 20, 20 is more than the 10 left and the read is
        // refused.
        if (offset > m_bytes.size() || length > m_bytes.size() - offset) {
            throw EParadoxError("The table ends too soon.");
        }
        std::memcpy(into, m_bytes.data() + offset, length);
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

[[noreturn]] void damaged(const std::string& what)
{
    throw EParadoxError("The Paradox table is damaged: " + what + ".");
}

// The checks every data-file header passes; an empty text when it does,
// else what is wrong. `header` holds at least kFieldsV3 bytes.
std::string headerProblem(const std::uint8_t* header)
{
    const std::uint8_t type = header[kFileType];
    if (type != kIndexedTable && type != kPlainTable) {
        // Codes up to 8 other than the two table types are reported as index files, so the user
        // learns that the wrong file was picked.
        return type <= 8 ? "it is a Paradox index file, not a table" : "it is not a Paradox table";
    }
    const int recordSize = le16(header + kRecordSize);
    const int headerSize = le16(header + kHeaderSize);
    const int blockCode = header[kMaxTableSize];
    const int fields = le16(header + kNumFields);
    const std::uint8_t version = header[kVersion];
    // Later code leans on these limits: loadBlock divides by the record size, the cursor divides
    // by the block size, and the constructor reads fixed offsets that need kFieldsV3 bytes of
    // header.
    if (version < 3 || version > 0x0F || recordSize == 0 || fields == 0 || fields > 255
        || blockCode == 0 || blockCode > 32 || static_cast<std::size_t>(headerSize) < kFieldsV3) {
        return "it is not a Paradox table";
    }
    return {};
}

} // namespace

std::string ParadoxTypeName(std::uint8_t type)
{
    if (const TypeInfo* t = typeInfo(type)) {
        return t->name;
    }
    static const char digits[] = "0123456789ABCDEF";
    // The high half of the byte comes first: 0x2A gives "type $2A".
    return std::string("type $") + digits[type >> 4] + digits[type & 0x0F];
}

std::unique_ptr<ByteSource> OpenReadOnlyFile(const std::string& path)
{
    return std::make_unique<FileBytes>(path);
}

std::unique_ptr<ByteSource> MemoryBytes(std::span<const std::uint8_t> bytes)
{
    return std::make_unique<MemorySource>(bytes);
}

ParadoxTable::ParadoxTable(std::unique_ptr<ByteSource> source)
    : m_source(std::move(source))
{
    const std::uint64_t fileSize = m_source->Size();
    if (fileSize < kFieldsV3) {
        throw EParadoxError("The file is not a Paradox table: it is too short.");
    }
    // The header is read twice: first the part every version has, to check it and learn the full
    // length, then the whole. That length is a 16-bit number, so the second buffer stays below 64
    // KiB.
    std::vector<std::uint8_t> fixed(kFieldsV3);
    m_source->Read(0, fixed.data(), fixed.size());
    if (const std::string problem = headerProblem(fixed.data()); !problem.empty()) {
        throw EParadoxError("The file is not a Paradox table: " + problem + ".");
    }
    m_recordSize = le16(&fixed[kRecordSize]);
    m_headerSize = le16(&fixed[kHeaderSize]);
    m_blockSize = fixed[kMaxTableSize] * 1024;
    m_headerRecords = le32(&fixed[kNumRecords]);
    m_firstBlock = le16(&fixed[kFirstBlock]);
    // Besides guarding the read below, this keeps the cursor's subtraction of the header size from
    // the file size from going below zero.
    if (static_cast<std::uint64_t>(m_headerSize) > fileSize) {
        throw EParadoxError("The Paradox table is cut short: the file ends inside its header.");
    }

    std::vector<std::uint8_t> header(static_cast<std::size_t>(m_headerSize));
    m_source->Read(0, header.data(), header.size());
    const std::uint8_t version = header[kVersion];
    const bool longHeader = version >= kFirstLongHeaderVersion;
    const std::size_t fieldCount = le16(&header[kNumFields]);
    const std::size_t descriptors = longHeader ? kFieldsV4 : kFieldsV3;
    // Must come before the second encryption value and the code page are read, as both lie beyond
    // the short header's fixed part.
    if (longHeader && static_cast<std::size_t>(m_headerSize) < kFieldsV4) {
        damaged("its header is too short");
    }

    const std::uint32_t oldKey = le32(&header[kEncryption1]);
    // In a short header the field descriptors already start before this offset, so the bytes here
    // would be mistaken for a key.
    const std::uint32_t newKey = longHeader ? le32(&header[kEncryption2]) : 0;
    if ((oldKey != 0 && oldKey != kNoOldEncryption) || newKey != 0) {
        throw EParadoxError(
            "The Paradox table is password protected; remove its password in the program that "
            "made it, then convert it.");
    }
    if (longHeader) {
        m_codePage = le16(&header[kCodePage]);
    }

    // Descriptors, a pointer, one pointer per field, the table's name, then
    // the field names one after another, each ending in a zero byte.
    const std::size_t tableName = version >= kVersion7 ? kTableNameV7 : kTableNameV4;
    // Gives the offset of the first field name. A version 5 table with 3 fields has 120 + 6 + 4 +
    // 12 + 79 = 221. Since the descriptors lie before it, the check that follows also covers
    // reading them in the loop.
    std::size_t names = descriptors + fieldCount * 2 + 4 + fieldCount * 4 + tableName;
    if (names >= header.size()) {
        damaged("its field list does not fit in its header");
    }
    int offset = 0;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        // Earlier names may have used up the header, so the start is checked again for each field.
        if (names >= header.size()) {
            damaged("its field names do not fit in its header");
        }
        ParadoxField f;
        f.type = header[descriptors + i * 2];
        f.size = header[descriptors + i * 2 + 1];
        const TypeInfo* t = typeInfo(f.type);
        if (t && f.type == static_cast<std::uint8_t>(ParadoxType::Bcd)) {
            // Its descriptor gives the digits after the point; the field
            // always takes the same bytes.
            f.size = t->size;
        }
        // Types with a fixed size must state exactly that size; the others may state any size but
        // zero.
        if (!t || f.size == 0 || (t->size != 0 && t->size != f.size)) {
            damaged("field " + std::to_string(i + 1) + " has an impossible descriptor");
        }
        const std::uint8_t* begin = header.data() + names;
        const std::uint8_t* headerEnd = header.data() + header.size();
        // The search stops at the header's end, so a name without its closing zero is reported
        // instead of being read past the buffer.
        const std::uint8_t* end = std::find(begin, headerEnd, std::uint8_t { 0 });
        if (end == headerEnd) {
            damaged("its field names do not fit in its header");
        }
        f.name.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        names += f.name.size() + 1;
        // Fields lie side by side without padding: sizes 4, 20 and 8 give offsets 0, 4 and 24 and
        // a record of 32 bytes.
        f.offset = offset;
        offset += f.size;
        m_fields.push_back(std::move(f));
    }
    // With the sum equal to the record size, every field's offset and size stay within a record.
    if (offset != m_recordSize) {
        damaged("its record size does not match its fields");
    }
    // At least one record has to fit in a block after its header.
    if (static_cast<std::size_t>(m_recordSize) + kBlockHeader
        > static_cast<std::size_t>(m_blockSize)) {
        damaged("its records are larger than its blocks");
    }
}

ParadoxTable::~ParadoxTable() = default;
ParadoxTable::ParadoxTable(ParadoxTable&&) noexcept = default;
ParadoxTable& ParadoxTable::operator=(ParadoxTable&&) noexcept = default;

const ParadoxField* ParadoxTable::FindField(std::string_view name) const
{
    // If two fields share a name, the first one in the table's order is found.
    for (const auto& f : m_fields) {
        if (EqualsIgnoringAsciiCase(f.name, name)) {
            return &f;
        }
    }
    return nullptr;
}

// Keeps a pointer to the table, which must outlive the cursor and not be moved meanwhile. Block
// numbers are 16-bit, so 65536 flags cover them all. The division rounds down: a partial block at
// the end of the file is not counted, and a block that passes the check in loadBlock can be read
// whole.
ParadoxTable::Cursor::Cursor(const ParadoxTable& table)
    : m_table(&table)
    , m_seen(65536, false)
    , m_block(static_cast<std::size_t>(table.m_blockSize))
{
    const std::uint64_t fileSize = table.m_source->Size();
    m_blocksInFile = (fileSize - static_cast<std::uint64_t>(table.m_headerSize))
        / static_cast<std::uint64_t>(table.m_blockSize);
    m_next = static_cast<std::uint32_t>(table.m_firstBlock);
}

// Reads block n, which must not be 0, and sets m_next, m_records and m_at for Next.
bool ParadoxTable::Cursor::loadBlock(std::uint32_t n)
{
    // The header's own block and record counts are not trusted: the chain is.
    if (m_seen[n]) {
        damaged("its chain of data blocks loops back to block " + std::to_string(n));
    }
    // Marking each block once bounds the walk, whatever the links say.
    m_seen[n] = true;
    if (n > m_blocksInFile) {
        throw EParadoxError("The Paradox table is cut short: its data block " + std::to_string(n)
            + " lies beyond the end of the file.");
    }
    const int recordSize = m_table->m_recordSize;
    // Blocks are numbered from 1 and follow the header: with a 2048-byte header and 4096-byte
    // blocks, block 3 starts at 2048 + 2 * 4096 = 10240.
    const std::uint64_t at = static_cast<std::uint64_t>(m_table->m_headerSize)
        + static_cast<std::uint64_t>(n - 1) * static_cast<std::uint64_t>(m_table->m_blockSize);
    m_table->m_source->Read(at, m_block.data(), m_block.size());
    m_next = le16(&m_block[0]);
    // The offset of the block's last record: negative in an empty block.
    const auto last = static_cast<std::int16_t>(le16(&m_block[4]));
    m_at = 0;
    m_records = 0;
    if (last >= 0) {
        if (last % recordSize != 0
            || kBlockHeader + static_cast<std::size_t>(last + recordSize) > m_block.size()) {
            damaged("data block " + std::to_string(n) + " claims more records than it can hold");
        }
        // The offset points at the start of the last record, hence the one added: with 50-byte
        // records, 100 means 3 records and 0 means one.
        m_records = last / recordSize + 1;
    }
    return m_records > 0;
}

const std::uint8_t* ParadoxTable::Cursor::Next()
{
    // A loop and not a single test, because an empty block in the chain leaves both numbers at
    // zero and the next one must be tried. Once the chain has ended, further calls keep returning
    // nullptr.
    while (m_at == m_records) {
        if (m_next == 0) {
            return nullptr;
        }
        loadBlock(m_next);
    }
    ++m_count;
    return m_block.data() + kBlockHeader
        + static_cast<std::size_t>(m_at++) * static_cast<std::size_t>(m_table->m_recordSize);
}

// Each call walks with its own cursor. The pointer handed to `record` is good only during that
// call, and an exception thrown by `record` ends the walk.
std::uint64_t ParadoxTable::ForEachRecord(
    const std::function<void(const std::uint8_t*)>& record) const
{
    Cursor cursor(*this);
    while (const std::uint8_t* r = cursor.Next()) {
        record(r);
    }
    return cursor.Count();
}

// Applies the same header check as the constructor but looks no further, so a password-protected
// table still gives true here and is refused when opened.
bool IsParadoxTableFile(const std::string& path)
{
    try {
        FileBytes file(path);
        if (file.Size() < kFieldsV3) {
            return false;
        }
        std::uint8_t header[kFieldsV3];
        file.Read(0, header, sizeof header);
        return headerProblem(header).empty();
    } catch (const EParadoxError&) {
        return false;
    }
}

std::optional<std::int32_t> ParadoxLong(const std::uint8_t* bytes)
{
    std::uint32_t v = (static_cast<std::uint32_t>(bytes[0]) << 24)
        | (static_cast<std::uint32_t>(bytes[1]) << 16) | (static_cast<std::uint32_t>(bytes[2]) << 8)
        | bytes[3];
    // Tested before the top bit is flipped, because a stored zero is 0x80000000 and not blank.
    // After the flip, 0x80000005 is 5 and 0x7FFFFFFF is -1.
    if (v == 0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v ^ 0x80000000u);
}

std::optional<double> ParadoxDouble(const std::uint8_t* bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | bytes[i];
    }
    // A real 0.0 is stored with its top bit set, so all zero bits can only mean blank. For the
    // step below: 1.0 is stored as BFF0 followed by zeros, and -1.0 as 400F followed by all F
    // digits.
    if (v == 0) {
        return std::nullopt;
    }
    // Flipping the sign of positives and inverting negatives makes the bytes
    // sort as the numbers do; undo whichever was done.
    v = (v & 0x8000000000000000ull) ? (v ^ 0x8000000000000000ull) : ~v;
    return std::bit_cast<double>(v);
}

std::optional<TDateTime> ParadoxDayToDate(std::int32_t day)
{
    // 1 January 1 to 31 December 9999.
    constexpr std::int32_t kLastDay = 3652059;
    if (day < 1 || day > kLastDay) {
        return std::nullopt;
    }
    // Day 693594 becomes 0 and day 730120 becomes 36526, 1 January 2000; days before the epoch
    // come out negative.
    return static_cast<TDateTime>(day - kDayOfDateTimeEpoch);
}

// The view points into the caller's bytes and copies nothing. A value that fills the whole field
// has no zero byte and is returned at full size.
std::optional<std::string_view> ParadoxAlpha(const std::uint8_t* bytes, int size)
{
    const auto* end = std::find(bytes, bytes + size, std::uint8_t { 0 });
    if (end == bytes) {
        return std::nullopt;
    }
    return std::string_view(
        reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

} // namespace

CodePageText::CodePageText(int codePage)
    : m_number(codePage)
{
    const std::string name = "CP" + std::to_string(codePage);
    // iconv's own "no converter" value is the address -1.
    const auto none = reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)
    // Zero is refused without asking iconv, so for a table whose header names no code page the
    // caller has to choose one.
    iconv_t cd = codePage > 0 ? iconv_open("UTF-8", name.c_str()) : none;
    if (cd == none) {
        throw EParadoxError("Code page " + std::to_string(codePage) + " is not known here.");
    }
    // Converts each of the 256 byte values alone, which both fills the table and shows whether the
    // page is single-byte.
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        // Returns the converter to its starting state, so one byte's outcome cannot affect the
        // next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc == static_cast<std::size_t>(-1) && errno == EINVAL) {
            // A lead byte waiting for its pair: a multi-byte page.
            m_converter = cd;
            // The converter stays open for AppendUtf8 and is closed by the destructor; the part of
            // the table filled so far is not used.
            return;
        }
        // A byte that fails for another reason, or yields no output, is undefined in this page.
        m_table[static_cast<std::size_t>(b)] = rc == static_cast<std::size_t>(-1) || outPtr == out
            ? kReplacement
            : std::string(out, static_cast<std::size_t>(outPtr - out));
    }
    // The table now answers for every byte, and the null m_converter tells AppendUtf8 to use it.
    iconv_close(cd);
}

CodePageText::~CodePageText()
{
    if (m_converter) {
        iconv_close(static_cast<iconv_t>(m_converter));
    }
}

std::string CodePageText::ToUtf8(std::string_view bytes) const
{
    std::string out;
    AppendUtf8(out, bytes);
    return out;
}

// Adds to `out` without clearing it. For a multi-byte page the shared converter carries state
// although the method is const, so calls on one object must not overlap in time.
void CodePageText::AppendUtf8(std::string& out, std::string_view bytes) const
{
    if (!m_converter) {
        out.reserve(out.size() + bytes.size());
        for (char c : bytes) {
            // Without the cast, bytes from 0x80 up could be negative where char is signed and
            // would index outside the table.
            out += m_table[static_cast<unsigned char>(c)];
        }
        return;
    }
    auto cd = static_cast<iconv_t>(m_converter);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv's signature wants a non-const pointer, though it only advances it and does not write
    // to the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        // Output produced before an error is kept. When the buffer fills up, iconv reports E2BIG
        // with `in` already advanced, and the next round simply continues from there.
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An undefined pair, or a lead byte with nothing after it: one
            // replacement, then on from the next byte.
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

} // namespace vandrel
