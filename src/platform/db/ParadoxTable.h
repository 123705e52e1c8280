#pragma once

// Reading Paradox table files (.db), the table files of the engine that kept
// ledgers before this one. Read-only: nothing here ever writes a byte. No
// SQLite, no Qt.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

/// A Paradox file that cannot be read: damaged, cut short, of a kind the
/// reader does not handle. The message says which, for the user.
class EParadoxError : public Exception {
public:
    using Exception::Exception;
};

/// Field type codes of a Paradox table's field descriptors.
enum class ParadoxType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Money = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

/// A type's name as a user of the old engine knew it ("alphanumeric",
/// "money", "auto-increment"); "type $NN" for a code the reader does not know.
std::string ParadoxTypeName(std::uint8_t type);

/// One field descriptor.
struct ParadoxField {
    std::string name; ///< as stored: bytes of the table's code page
    std::uint8_t type = 0; ///< a ParadoxType code
    int size = 0; ///< bytes in a record
    int offset = 0; ///< of its first byte in a record
};

/// Where a table's bytes come from: a file opened read-only, or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    /// Exactly `length` bytes from `offset`; throws EParadoxError otherwise.
    virtual void Read(std::uint64_t offset, void* into, std::size_t length) const = 0;
};

/// The file at `path`, opened for reading only. Throws EParadoxError.
std::unique_ptr<ByteSource> OpenReadOnlyFile(const std::string& path);
/// Bytes in memory (not copied: they must outlive the source).
std::unique_ptr<ByteSource> MemoryBytes(std::span<const std::uint8_t> bytes);

/// A Paradox data file: its header read and checked on construction, its
/// records read block by block on demand, so a table of any size costs one
/// block of memory.
class ParadoxTable {
public:
    /// Reads and checks the header. Throws EParadoxError naming the problem:
    /// not a Paradox table, an index file, password protected, damaged.
    explicit ParadoxTable(std::unique_ptr<ByteSource> source);
    ~ParadoxTable();
    ParadoxTable(ParadoxTable&&) noexcept;
    ParadoxTable& operator=(ParadoxTable&&) noexcept;

    const std::vector<ParadoxField>& Fields() const { return m_fields; }
    /// The field of that name (ASCII letters in either case), or nullptr.
    const ParadoxField* FindField(std::string_view name) const;
    int RecordSize() const { return m_recordSize; }
    /// The code page the header names; 0 when it names none (older tables).
    int CodePage() const { return m_codePage; }
    /// The record count the header claims; the blocks are what counts.
    std::uint32_t HeaderRecordCount() const { return m_headerRecords; }

    /// Walks the records one at a time, in the order ForEachRecord gives them.
    class Cursor {
    public:
        explicit Cursor(const ParadoxTable& table);
        /// The next record's bytes (valid until the next call), or nullptr
        /// at the end. Throws as ForEachRecord does.
        const std::uint8_t* Next();
        /// Records handed out so far.
        std::uint64_t Count() const { return m_count; }

    private:
        bool loadBlock(std::uint32_t number);

        const ParadoxTable* m_table;
        std::vector<bool> m_seen;
        std::vector<std::uint8_t> m_block;
        std::uint64_t m_blocksInFile = 0;
        std::uint32_t m_next = 0; ///< block to read after this one; 0 at the end
        int m_records = 0; ///< in the block loaded
        int m_at = 0; ///< next record of the block loaded
        std::uint64_t m_count = 0;
    };

    /// Calls `record` with each record's bytes (RecordSize() of them), block
    /// after block along the chain of data blocks from the first, in the
    /// order the table presents them. Returns how many there were. Throws
    /// EParadoxError when a block is missing, loops back or holds an
    /// impossible record count; records before it have been handed out.
    std::uint64_t ForEachRecord(const std::function<void(const std::uint8_t*)>& record) const;

private:
    std::unique_ptr<ByteSource> m_source;
    std::vector<ParadoxField> m_fields;
    int m_recordSize = 0;
    int m_blockSize = 0;
    int m_headerSize = 0;
    int m_codePage = 0;
    int m_firstBlock = 0;
    std::uint32_t m_headerRecords = 0;
};

/// True when the file at `path` begins with a plausible Paradox data-file
/// header. Never throws; a file that cannot be read is not one.
bool IsParadoxTableFile(const std::string& path);

// --- values of one field, `bytes` pointing at its first byte in a record.
// All-zero bytes are a blank (empty) value in every type.

/// A long integer, date or auto-increment field: big-endian, top bit flipped.
std::optional<std::int32_t> ParadoxLong(const std::uint8_t* bytes);
/// A money or number field: a big-endian double, the sign bit flipped for
/// positive values and every bit inverted for negative ones.
std::optional<double> ParadoxDouble(const std::uint8_t* bytes);
/// A date's day count (days since 31 December of the year 0, 1 January 1
/// being day 1) as a TDateTime; nullopt outside the years 1 to 9999.
std::optional<TDateTime> ParadoxDayToDate(std::int32_t day);
/// An alphanumeric field's bytes up to the first zero byte; nullopt when it
/// is blank.
std::optional<std::string_view> ParadoxAlpha(const std::uint8_t* bytes, int size);

/// A code page's bytes as UTF-8: single-byte pages through a table, the
/// double-byte ones of East Asian tables through the system's converter. A
/// byte or byte pair the code page does not define becomes U+FFFD.
class CodePageText {
public:
    /// Throws EParadoxError when the system knows no such code page.
    explicit CodePageText(int codePage);
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    int Number() const { return m_number; }
    std::string ToUtf8(std::string_view bytes) const;
    void AppendUtf8(std::string& out, std::string_view bytes) const;

private:
    int m_number;
    std::array<std::string, 256> m_table;
    void* m_converter = nullptr; ///< an iconv handle, for a multi-byte page only
};

} // namespace vandrel
