/*
 * Turns an .xls workbook into calls on a SheetVisitor, one sheet after another. ReadXlsSheets
 * takes the input whole into memory, adds up the cells its records claim, and puts the bytes in a
 * temporary file that libfreexl can open by name. ReadSheetsApart is then given readSheets to run,
 * which opens that file as a Workbook, walks its sheets and converts the library's values through
 * cellOf. The order matters: the claims are checked before the library opens anything, and the
 * temporary file has to last until the reading is over.
 */
#include "platform/statement/XlsReader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <freexl.h>
#include <unistd.h>

#include "platform/statement/SheetChild.h"
#include "platform/statement/Statement.h"
#include "platform/statement/WorkbookReader.h"

namespace vandrel {

namespace {

// libfreexl reads only a named file: the bytes go to a private temporary
// one, removed as soon as the library has opened it.
class TemporaryCopy {
public:
    explicit TemporaryCopy(const std::string& bytes)
    {
        // The error_code overload reports a missing temporary directory instead of throwing, so
        // the fallback below can take over.
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) {
            dir = "/tmp";
        }
        m_path = dir + "/vandrel-xls-XXXXXX";
        // mkstemp writes the chosen name over the X's in m_path itself, so the template has to be
        // a writable member and not a literal.
        const int fd = ::mkstemp(m_path.data());
        if (fd < 0) {
            throw EStatementError(
                0, std::string("cannot be read (no temporary file: ") + std::strerror(errno) + ")");
        }
        // write may take fewer bytes than it is offered, so the loop goes on from `done` until the
        // whole workbook is out.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // Kept before close and unlink, either of which may change errno.
                const int error = errno;
                ::close(fd);
                // A constructor that throws gets no destructor call, so the file is removed by
                // hand.
                Remove();
                throw EStatementError(0,
                    std::string("cannot be read (temporary file: ") + std::strerror(error) + ")");
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~TemporaryCopy() { Remove(); }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const std::string& Path() const { return m_path; }
    void Remove()
    {
        // An empty path means already removed, which makes a second call harmless.
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }

private:
    std::string m_path;
};

// libfreexl makes room for every cell a sheet's DIMENSIONS record claims
// (up to 65,536 by 256, some 270 MB a sheet) as it opens the file: a file
// of a few kilobytes can ask for gigabytes. The records' claims are summed
// first where they lie in the file's bytes.
constexpr std::uint64_t kMostClaimedCells = 4'000'000;

// Sums rows times columns over each place where the four bytes of a DIMENSIONS header occur: type
// 0x0200, then length 14, both little-endian. First row and the row past the last follow at
// offsets 4 and 8, the columns likewise at 12 and 14. Rows 0 to 1000 and columns 0 to 20 add
// 20,000 cells.
std::uint64_t claimedCells(const std::string& bytes)
{
    std::uint64_t cells = 0;
    const std::string_view b(bytes);
    // The length 4 is spelled out because the pattern begins with a zero byte, at which a plain C
    // string would end.
    for (std::size_t at = b.find(std::string_view("\x00\x02\x0E\x00", 4));
         at != std::string_view::npos;
         at = b.find(std::string_view("\x00\x02\x0E\x00", 4), at + 1)) {
        // Header and body take 4 + 14 = 18 bytes; a match nearer the end has no full record to
        // read.
        if (at + 18 > b.size()) {
            break;
        }
        auto u32 = [&](std::size_t i) {
            // Through unsigned char first: where char is signed, a byte above 0x7F would otherwise
            // spread ones into the higher bits.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]))
                | static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8
                | static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16
                | static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
        };
        auto u16 = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]))
                | static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8;
        };
        // An end at or before its start counts as nothing; subtracting it unsigned would wrap to a
        // huge number.
        const std::uint64_t rows = u32(at + 8) > u32(at + 4) ? u32(at + 8) - u32(at + 4) : 0;
        const std::uint64_t columns = u16(at + 14) > u16(at + 12) ? u16(at + 14) - u16(at + 12) : 0;
        cells += rows * columns;
    }
    return cells;
}

// And whatever the bytes hide, the reading may take no more than this much
// more address space: past it libfreexl's allocation fails and it says so.
constexpr std::size_t kReadingBudget = 256u << 20;

class Workbook {
public:
    explicit Workbook(const std::string& path)
    {
        const int rc = freexl_open(path.c_str(), &m_handle);
        if (rc == FREEXL_INSUFFICIENT_MEMORY) {
            throw EStatementError(0,
                "is an xls workbook whose sheets claim more cells than a statement has (libfreexl "
                "would need more than "
                    + std::to_string(kReadingBudget >> 20) + " MB)");
        }
        if (rc != FREEXL_OK) {
            // The destructor does not run when the constructor throws, so a handle the library
            // left set is closed here.
            if (m_handle) {
                freexl_close(m_handle);
                m_handle = nullptr;
            }
            throw EStatementError(0,
                "is not an xls workbook that can be read (libfreexl error " + std::to_string(rc)
                    + ")");
        }
        unsigned int protection = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK
            && protection == FREEXL_BIFF_OBFUSCATED) {
            freexl_close(m_handle);
            m_handle = nullptr;
            throw EStatementError(
                0, "is an xls workbook protected by a password; save it without one");
        }
    }
    ~Workbook()
    {
        if (m_handle) {
            freexl_close(m_handle);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    // Lent, not given: it is good for as long as this Workbook lives.
    const void* Handle() const { return m_handle; }

private:
    const void* m_handle = nullptr;
};

SheetCell cellOf(const FreeXL_CellValue& v)
{
    SheetCell c;
    switch (v.type) {
    case FREEXL_CELL_INT:
        c.kind = SheetCell::Kind::Number;
        c.number = v.value.int_value;
        c.decimals = 0;
        break;
    case FREEXL_CELL_DOUBLE:
        // libfreexl tells a cell's type and value, never its number format
        // (it reads the XF and FORMAT records only to tell dates): the
        // decimals shown stay unknown, and the value is taken as it is.
        c.kind = SheetCell::Kind::Number;
        c.number = v.value.double_value;
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
        // libfreexl writes the day out, in the workbook's own date system.
        if (v.value.text_value) {
            // The first ten characters are the day: "2023-05-17 14:30:00" gives 2023-05-17 and its
            // time of day is dropped. Text that does not parse as a day is passed on whole as
            // text.
            const std::string text(v.value.text_value);
            if (const auto day = FromIsoDate(text.substr(0, 10))) {
                c.kind = SheetCell::Kind::Date;
                c.number = *day;
            } else {
                c.kind = SheetCell::Kind::Text;
                c.text = text;
            }
        }
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    // A time alone has no day to count from, so it stays text.
    case FREEXL_CELL_TIME:
        if (v.value.text_value) {
            c.kind = SheetCell::Kind::Text;
            c.text = v.value.text_value;
        }
        break;
    default:
        break;
    }
    return c;
}

// In the child: the workbook's sheets, cell by cell.
void readSheets(const std::string& path, SheetVisitor& visitor)
{
    Workbook book(path);
    const void* h = book.Handle();
    unsigned int sheets = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
        throw EStatementError(0, "is an xls workbook whose sheets cannot be read");
    }
    for (unsigned int s = 0; s < sheets; ++s) {
        const char* name = nullptr;
        // The dimensions and cell values below are those of the active worksheet, so selecting has
        // to come first.
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(s), &name) != FREEXL_OK
            || freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK) {
            continue;
        }
        const std::string sheet = name ? name : "";
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(h, &rows, &columns) != FREEXL_OK) {
            continue;
        }
        // Checked before BeginSheet, so a sheet that is too long stops the reading even if the
        // visitor would have declined it.
        if (rows > static_cast<unsigned int>(kMostSheetRows)) {
            throw EStatementError(0,
                "sheet '" + sheet + "' has " + std::to_string(rows) + " rows, more than the "
                    + std::to_string(kMostSheetRows) + " a statement's sheet may have");
        }
        // A declined sheet gets neither rows nor EndSheet.
        if (!visitor.BeginSheet(sheet)) {
            continue;
        }
        // Columns past the limit are left out silently, whereas too many rows are an error.
        const unsigned short kept
            = std::min<unsigned short>(columns, static_cast<unsigned short>(kMostSheetColumns));
        SheetRow row;
        for (unsigned int r = 0; r < rows; ++r) {
            row.number = static_cast<long>(r) + 1;
            // Resets each cell, so a value from the row before cannot show through where a cell is
            // empty or unreadable.
            row.cells.assign(kept, SheetCell {});
            bool any = false;
            for (unsigned short c = 0; c < kept; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) {
                    continue;
                }
                row.cells[c] = cellOf(v);
                any = any || row.cells[c].kind != SheetCell::Kind::Empty;
            }
            // Blank rows are skipped but still counted: with rows 1 and 3 filled, the visitor gets
            // numbers 1 and 3.
            if (any) {
                visitor.Row(row);
            }
        }
        visitor.EndSheet();
    }
}

} // namespace

void ReadXlsSheets(StatementInput& input, SheetVisitor& visitor)
{
    const std::string bytes = ReadWholeStatement(input, kMostWorkbookBytes, "an xls workbook");
    // One sheet claiming 65,536 rows by 61 columns makes 3,997,696 cells and passes; with 62
    // columns it makes 4,063,232 and is refused.
    if (const std::uint64_t cells = claimedCells(bytes); cells > kMostClaimedCells) {
        throw EStatementError(0,
            "is an xls workbook whose sheets claim " + std::to_string(cells)
                + " cells, more than the " + std::to_string(kMostClaimedCells)
                + " a statement may have");
    }
    // Declared ahead of the reading so that the file outlasts it; the destructor unlinks it
    // whether the call returns or throws.
    TemporaryCopy copy(bytes);
    // readSheets reports to `out`, the visitor ReadSheetsApart supplies, and never touches the
    // caller's `visitor` itself.
    ReadSheetsApart([&](SheetVisitor& out) { readSheets(copy.Path(), out); }, visitor,
        kReadingBudget, "an xls workbook");
}

} // namespace vandrel
