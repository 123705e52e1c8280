/*
 * Reads the sheets of xlsx and OpenDocument workbooks and hands their rows to a SheetVisitor. Both
 * entry points load the whole file under a size limit, check the zip directory with libzip, then
 * parse inside a callback given to ReadSheetsApart. For xlsx the loaded bytes go straight to
 * ReadXlsxParts. For OpenDocument the archive is first written again and its layout read, then
 * liborcus drives a Factory whose Sheet objects gather one row at a time. A finished row is
 * completed from that layout and passed on with its repeats. Rows must arrive in ascending order
 * within a sheet, and the last row goes out only when Finish() runs.
 */
#include "platform/statement/WorkbookReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <orcus/exception.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <zip.h>

#include "platform/statement/OdsLayout.h"
#include "platform/statement/SheetChild.h"
#include "platform/statement/Statement.h"
#include "platform/statement/StatementText.h"
#include "platform/statement/XlsxSheets.h"

namespace vandrel {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// Limits the text of one workbook's shared strings taken together, not that of a single string: 64
// << 20 is 67108864 bytes.
constexpr std::size_t kMostStringBytes = 64u << 20;
constexpr zip_int64_t kMostParts = 10000;

// Rounds up to whole megabytes, so a size just past a limit never reads as the limit itself:
// 67108864 bytes give "64 MB", one byte more gives "65 MB", and a single byte gives "1 MB".
std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// What checkParts() leaves for the OpenDocument reading. For xlsx both members stay empty, as that
// path goes on with the bytes it already has.
struct Parts {
    /// The workbook as libzip writes it again (see rewritten()).
    std::string archive;
    /// An OpenDocument file: what liborcus does not tell of each sheet, by
    /// the sheet's index.
    std::vector<OdsSheet> sheets;
};

using ZipPtr = std::unique_ptr<zip_t, void (*)(zip_t*)>;

// The zip archive over `bytes`, which must outlive it; nothing when the
// bytes are no zip, with libzip's words in `why`.
ZipPtr openZip(const std::string& bytes, std::string* why = nullptr)
{
    // A unique_ptr whose deleter is a plain function pointer cannot be built without one, so the
    // empty result carries a deleter that does nothing.
    ZipPtr none(nullptr, [](zip_t*) {});
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, which is
    // why they must stay alive and unchanged as long as the archive is open.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // The words are copied into `why` here because the text belongs to `error`, which is released
    // just below.
    if (!archive && why) {
        *why = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    // zip_open_from_source takes over the source only when it succeeds. After a failure the source
    // is still ours and has to be freed here; after a success, freeing it would free it twice.
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        return none;
    }
    // Closes with zip_discard rather than zip_close, since the archive is only read and there is
    // nothing to write back.
    return ZipPtr(archive, [](zip_t* z) { zip_discard(z); });
}

// A part unpacked; past `most` bytes it is refused, whatever its header
// declared.
std::string partBytes(zip_t* archive, zip_uint64_t index, std::size_t most)
{
    // A part that cannot be opened gives an empty string, the same as a part with no content;
    // callers cannot tell the two apart.
    zip_file_t* f = zip_fopen_index(archive, index, 0);
    if (!f) {
        return {};
    }
    std::string bytes;
    char buffer[1 << 16];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) {
        // The check comes before the append, so `bytes` never grows past `most`; a part of exactly
        // `most` bytes still passes. The size counted is what really came out of the decompressor,
        // not what the directory claims.
        if (bytes.size() + static_cast<std::size_t>(n) > most) {
            // The handle is a bare pointer with no owner, so it must be closed by hand before the
            // throw.
            zip_fclose(f);
            const char* name = zip_get_name(archive, index, 0);
            throw EStatementError(0,
                std::string("its part ") + (name ? name : "?") + " unpacks to more than the "
                    + megabytes(most) + " a workbook part may hold");
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
    return bytes;
}

// zip_name_locate answers -1 for a name it does not find, which becomes nullopt here. With flags 0
// the name must match in full and in case.
std::optional<zip_uint64_t> partIndex(zip_t* archive, const char* name)
{
    const zip_int64_t i = zip_name_locate(archive, name, 0);
    return i < 0 ? std::nullopt : std::optional<zip_uint64_t>(static_cast<zip_uint64_t>(i));
}

// The workbook written again by libzip, each part's compressed bytes
// copied as they are under headers libzip writes itself (liborcus's own zip
// reading trusts what it finds there and may, on a damaged archive, ask for
// gigabytes), the parts named in `replaced` with the bytes given there.
std::string rewritten(
    zip_t* archive, zip_int64_t parts, const std::map<std::string, std::string>& replaced)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory source that the new archive is written into and then read back from.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) {
        return {};
    }
    // The archive opened on this source drops its reference when it is closed or discarded. The
    // extra reference taken here, released by `owned`, keeps the written bytes reachable after
    // zip_close.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> owned(buffer, zip_source_free);
    // ZIP_TRUNCATE starts from an empty archive, whatever the source holds.
    zip_t* copy = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!copy) {
        return {};
    }
    for (zip_int64_t i = 0; i < parts; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        // An entry whose name libzip cannot give is left out of the copy instead of failing the
        // whole workbook.
        if (!name) {
            continue;
        }
        const auto given = replaced.find(name);
        // Neither kind of source copies its data at this point. libzip reads them during
        // zip_close, so `archive` and the strings in `replaced` must both live until then.
        zip_source_t* part = given != replaced.end()
            ? zip_source_buffer(copy, given->second.data(), given->second.size(), 0)
            : zip_source_zip(copy, archive, static_cast<zip_uint64_t>(i), 0, 0, -1);
        // ZIP_FL_OVERWRITE settles duplicate names: when two entries are both called
        // "content.xml", the later one takes the place of the earlier and the copy holds a single
        // part of that name. A source that could not be added still belongs to us, hence the free
        // before the discard.
        if (!part || zip_file_add(copy, name, part, ZIP_FL_OVERWRITE) < 0) {
            if (part) {
                zip_source_free(part);
            }
            zip_discard(copy);
            return {};
        }
    }
    // The copy is actually written here. A failed zip_close leaves the archive open, so it still
    // has to be discarded.
    if (zip_close(copy) != 0) {
        zip_discard(copy);
        return {};
    }
    std::string bytes;
    // The size is found by seeking to the end and asking for the position. A failed
    // zip_source_tell answers -1, which std::max turns into 0 so that it cannot become a huge
    // resize.
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::max<zip_int64_t>(zip_source_tell(buffer), 0)));
        zip_source_seek(buffer, 0, SEEK_SET);
        if (zip_source_read(buffer, bytes.data(), bytes.size())
            != static_cast<zip_int64_t>(bytes.size())) {
            // A short or failed read leaves nothing rather than half an archive; checkParts()
            // takes the empty string as the sign of failure.
            bytes.clear();
        }
        zip_source_close(buffer);
    }
    return bytes;
}

// The zip's parts, as its directory declares them, before liborcus unpacks
// any: a part claiming more than the bound is a bomb, refused unread. What
// a part unpacks is bounded as it is read, whatever its header declared.
void checkSizes(zip_t* archive, zip_int64_t parts)
{
    // Tested before the loop below, so a directory with a vast number of entries is refused
    // without visiting them. 10000 parts pass, 10001 do not.
    if (parts > kMostParts) {
        throw EStatementError(
            0, "holds " + std::to_string(parts) + " zipped parts; no workbook has that many");
    }
    for (zip_int64_t i = 0; i < parts; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // A part without readable details is passed over here, and so is one whose size libzip
        // marks as unknown in `valid`. partBytes() counts for itself and does not lean on this
        // check.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            continue;
        }
        if ((st.valid & ZIP_STAT_SIZE) && st.size > kMostWorkbookPartBytes) {
            throw EStatementError(0,
                std::string("its part ") + (st.name ? st.name : "?") + " unpacks to "
                    + megabytes(st.size) + ", more than the " + megabytes(kMostWorkbookPartBytes)
                    + " a workbook part may hold");
        }
    }
}

// Opens the archive, refuses it if its directory is out of bounds, and for OpenDocument prepares
// what readOds() needs. Nothing in the result points into the archive, which is closed on return.
Parts checkParts(const std::string& bytes, bool xlsx)
{
    std::string why;
    const ZipPtr zip = openZip(bytes, &why);
    if (!zip) {
        throw EStatementError(0, "is not a workbook that can be read (" + why + ")");
    }
    zip_t* archive = zip.get();
    const zip_int64_t parts = zip_get_num_entries(archive, 0);
    checkSizes(archive, parts);
    Parts found;
    if (xlsx) {
        // Its parts are streamed from these bytes as they are, each
        // bounded as it unpacks.
        return found;
    }
    // An empty map, so every part is carried over with its own content.
    found.archive = rewritten(archive, parts, {});
    if (found.archive.empty()) {
        throw EStatementError(0, "is a zip archive whose parts cannot be read");
    }
    // Without content.xml the sheets stay empty, and the Factory lookups then answer as for a
    // workbook with no layout. A missing styles.xml is passed as an empty string, as the layout
    // can still be read from the content.
    if (const auto content = partIndex(archive, "content.xml")) {
        const auto styles = partIndex(archive, "styles.xml");
        found.sheets = ReadOdsLayout(
            styles ? partBytes(archive, *styles, kMostWorkbookPartBytes) : std::string(),
            partBytes(archive, *content, kMostWorkbookPartBytes));
    }
    return found;
}

// Takes the formatting calls liborcus makes and keeps nothing: the setters do nothing and each
// commit answers index 0. A format index that reaches Sheet::set_format therefore tells nothing
// about the cell.
class Styles : public iface::import_styles {
public:
    // An OpenDocument cell's decimals come from OdsLayout, as liborcus
    // 0.17 ties its styles to no number format.
    void set_number_format_identifier(size_t) override { }
    void set_number_format_code(std::string_view) override { }
    size_t commit_number_format() override { return 0; }
    void set_xf_number_format(size_t) override { }
    size_t commit_cell_xf() override { return 0; }

    // Fonts, fills, borders and the rest say nothing of a cell's value.
    void set_font_count(size_t) override { }
    void set_font_bold(bool) override { }
    void set_font_italic(bool) override { }
    void set_font_name(std::string_view) override { }
    void set_font_size(double) override { }
    void set_font_underline(ss::underline_t) override { }
    void set_font_underline_width(ss::underline_width_t) override { }
    void set_font_underline_mode(ss::underline_mode_t) override { }
    void set_font_underline_type(ss::underline_type_t) override { }
    void set_font_underline_color(
        ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override
    {
    }
    void set_font_color(
        ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override
    {
    }
    void set_strikethrough_style(ss::strikethrough_style_t) override { }
    void set_strikethrough_type(ss::strikethrough_type_t) override { }
    void set_strikethrough_width(ss::strikethrough_width_t) override { }
    void set_strikethrough_text(ss::strikethrough_text_t) override { }
    size_t commit_font() override { return 0; }
    void set_fill_count(size_t) override { }
    void set_fill_pattern_type(ss::fill_pattern_t) override { }
    void set_fill_fg_color(
        ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override
    {
    }
    void set_fill_bg_color(
        ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override
    {
    }
    size_t commit_fill() override { return 0; }
    void set_border_count(size_t) override { }
    void set_border_style(ss::border_direction_t, ss::border_style_t) override { }
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
        ss::color_elem_t, ss::color_elem_t) override
    {
    }
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override { }
    size_t commit_border() override { return 0; }
    void set_cell_hidden(bool) override { }
    void set_cell_locked(bool) override { }
    void set_cell_print_content(bool) override { }
    void set_cell_formula_hidden(bool) override { }
    size_t commit_cell_protection() override { return 0; }
    void set_number_format_count(size_t) override { }
    void set_cell_xf_count(size_t) override { }
    void set_cell_style_xf_count(size_t) override { }
    void set_dxf_count(size_t) override { }
    void set_xf_font(size_t) override { }
    void set_xf_fill(size_t) override { }
    void set_xf_border(size_t) override { }
    void set_xf_protection(size_t) override { }
    void set_xf_style_xf(size_t) override { }
    void set_xf_apply_alignment(bool) override { }
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override { }
    void set_xf_vertical_alignment(ss::ver_alignment_t) override { }
    size_t commit_cell_style_xf() override { return 0; }
    size_t commit_dxf() override { return 0; }
    void set_cell_style_count(size_t) override { }
    void set_cell_style_name(std::string_view) override { }
    void set_cell_style_xf(size_t) override { }
    void set_cell_style_builtin(size_t) override { }
    void set_cell_style_parent_name(std::string_view) override { }
    size_t commit_cell_style() override { return 0; }
};

// The workbook's text table. The index returned when a string is stored is its position, from 0,
// and Sheet::set_string later looks it up by that index, so strings must never be removed or
// reordered.
class SharedStrings : public iface::import_shared_strings {
public:
    // An index past the end gives an empty string instead of failing. The reference may dangle
    // once another string is stored, as the vector can move its contents; set_string copies it at
    // once.
    const std::string& At(std::size_t i) const
    {
        static const std::string kNone;
        return i < m_strings.size() ? m_strings[i] : kNone;
    }
    size_t append(std::string_view s) override { return push(std::string(s)); }
    // Equal strings are not merged: adding the same text twice gives two different indices, both
    // valid.
    size_t add(std::string_view s) override { return push(std::string(s)); }
    void set_segment_font(size_t) override { }
    void set_segment_bold(bool) override { }
    void set_segment_italic(bool) override { }
    void set_segment_font_name(std::string_view) override { }
    void set_segment_font_size(double) override { }
    void set_segment_font_color(
        ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override
    {
    }
    // A string with mixed formatting arrives in pieces, gathered here until commit_segments().
    // Counting each piece on arrival bounds even a string that is never committed.
    void append_segment(std::string_view s) override
    {
        m_segments += s;
        count(s.size());
    }
    size_t commit_segments() override
    {
        // The swap leaves m_segments empty, so the next formatted string does not begin with this
        // one's text.
        std::string s;
        s.swap(m_segments);
        return push(std::move(s));
    }

private:
    void count(std::size_t bytes)
    {
        m_bytes += bytes;
        if (m_bytes > kMostStringBytes) {
            throw EStatementError(0,
                "its shared strings hold more than " + megabytes(kMostStringBytes)
                    + "; no statement has that much text");
        }
    }
    std::size_t push(std::string s)
    {
        // Counted before it is stored, so the string that passes the limit is never added to the
        // table.
        count(s.size());
        m_strings.push_back(std::move(s));
        return m_strings.size() - 1;
    }

    std::vector<std::string> m_strings;
    std::string m_segments;
    std::size_t m_bytes = 0;
};

class Factory;

// One sheet: the cells of its current row, handed on when the next row
// begins.
class Sheet : public iface::import_sheet, public iface::import_formula {
public:
    Sheet(Factory& factory, std::string name, std::size_t index)
        : m_factory(factory)
        , m_name(std::move(name))
        , m_index(index)
    {
    }
    const std::string& Name() const { return m_name; }
    // Completes the pending row and hands it on with its repeats; does nothing when no row is
    // pending.
    void Flush();

    // The sheet is its own formula receiver. For one formula the calls run set_position, then a
    // result, then commit.
    iface::import_formula* get_formula() override { return this; }
    // The text is kept as it stands; it is not tried as a number or a date.
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        if (SheetCell* c = at(row, col)) {
            c->kind = SheetCell::Kind::Text;
            c->text = s;
        }
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override;
    void set_value(ss::row_t row, ss::col_t col, double value) override
    {
        if (SheetCell* c = at(row, col)) {
            c->kind = SheetCell::Kind::Number;
            c->number = value;
        }
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        set_auto(row, col, value ? "TRUE" : "FALSE");
    }
    // The time of day is dropped. A valid date is kept as its TDateTime day number, so 1 January
    // 1900 is stored as 2. One the calendar does not have is kept as text, for example
    // "2023-2-30", so the cell is not lost.
    void set_date_time(
        ss::row_t row, ss::col_t col, int year, int month, int day, int, int, double) override
    {
        if (SheetCell* c = at(row, col)) {
            if (IsValidDate(year, month, day)) {
                c->kind = SheetCell::Kind::Date;
                c->number = EncodeDate(year, month, day);
            } else {
                c->kind = SheetCell::Kind::Text;
                c->text = std::to_string(year) + "-" + std::to_string(month) + "-"
                    + std::to_string(day);
            }
        }
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override;
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override { }
    // A row written once with the number of times it repeats (OpenDocument
    // keeps equal rows so: two equal movements of a day are one such row).
    void fill_down_cells(ss::row_t row, ss::col_t, ss::row_t count) override
    {
        // The count applies to the whole row, whichever column it came with, and the largest one
        // given wins. A count of 2 on row index 5 makes Flush() hand on rows 6, 7 and 8. A row
        // that is not the pending one is ignored.
        if (row == m_row && count > m_repeats) {
            m_repeats = count;
        }
    }
    // The full grid of an xlsx sheet, rows first, then columns. It is only what liborcus is told;
    // the limits applied to cells are those in at().
    ss::range_size_t get_sheet_size() const override { return { 1048576, 16384 }; }

    // A formula's cell holds the value saved with it.
    void set_position(ss::row_t row, ss::col_t col) override
    {
        m_formulaRow = row;
        m_formulaCol = col;
        // Clears the result of the formula before, so a formula that comes without one cannot take
        // over its neighbour's value.
        m_result.reset();
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override { }
    void set_shared_formula_index(size_t) override { }
    void set_result_string(std::string_view value) override
    {
        SheetCell c;
        c.kind = SheetCell::Kind::Text;
        c.text = value;
        m_result = std::move(c);
    }
    void set_result_value(double value) override
    {
        SheetCell c;
        c.kind = SheetCell::Kind::Number;
        c.number = value;
        m_result = std::move(c);
    }
    void set_result_bool(bool value) override { set_result_string(value ? "TRUE" : "FALSE"); }
    void set_result_empty() override { m_result.reset(); }
    void commit() override
    {
        // With no saved result the cell is left untouched, and at() is not called, so such a
        // formula neither begins a row nor announces the sheet.
        if (!m_result) {
            return;
        }
        if (SheetCell* c = at(m_formulaRow, m_formulaCol)) {
            const std::size_t xf = formatAt(m_formulaCol);
            *c = std::move(*m_result);
            formatAt(m_formulaCol) = xf;
        }
        m_result.reset();
    }

private:
    // The cell to fill in, or null when the value is to be dropped: position out of range, sheet
    // not wanted, or row already handed on. May flush the previous row. The pointer holds only
    // until the next call, which can resize or clear the row.
    SheetCell* at(ss::row_t row, ss::col_t col);
    // Flush() has to come first, as it still needs the old m_row and cells. Row indices count from
    // 0 while SheetRow numbers count from 1, so index 4 becomes row 5.
    void begin(ss::row_t row)
    {
        Flush();
        m_row = row;
        m_current.number = row + 1;
    }
    std::size_t& formatAt(ss::col_t col)
    {
        if (m_formats.size() <= static_cast<std::size_t>(col)) {
            m_formats.resize(static_cast<std::size_t>(col) + 1, 0);
        }
        return m_formats[static_cast<std::size_t>(col)];
    }

    Factory& m_factory;
    std::string m_name;
    // The pending row's index, or -1 when there is none.
    ss::row_t m_row = -1;
    ss::row_t m_repeats = 0; ///< copies of the current row below it
    std::size_t m_index; ///< in the workbook, from 0
    SheetRow m_current;
    std::vector<std::size_t> m_formats;
    ss::row_t m_formulaRow = 0;
    ss::col_t m_formulaCol = 0;
    // The saved result of the formula being read, held between set_position() and commit().
    std::optional<SheetCell> m_result;
};

class Settings : public iface::import_global_settings {
public:
    TDateTime origin = 0; ///< the TDateTime of day 0
    void set_origin_date(int year, int month, int day) override
    {
        if (IsValidDate(year, month, day)) {
            origin = EncodeDate(year, month, day);
        }
    }
    void set_default_formula_grammar(ss::formula_grammar_t) override { }
    ss::formula_grammar_t get_default_formula_grammar() const override
    {
        return ss::formula_grammar_t::xlsx;
    }
    void set_character_set(orcus::character_set_t) override { }
};

// Cell references in the A1 style ("B5", "$C$12", "A1:F30"), which the
// sheets' cells are placed by.
class References : public iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view address) override
    {
        long row = 0;
        long column = 0;
        if (!ParseCellReference(address, row, column)) {
            // The quoted text is cut to 32 characters so that a damaged file cannot fill the
            // message.
            throw orcus::general_error(
                "not a cell reference: " + std::string(address.substr(0, 32)));
        }
        ss::src_address_t a { 0, 0, 0 };
        a.column = static_cast<ss::col_t>(column);
        a.row = static_cast<ss::row_t>(row);
        return a;
    }
    ss::src_range_t resolve_range(std::string_view range) override
    {
        // Without a colon, substr takes the whole text and both ends are the same cell: "B5" gives
        // B5 to B5, while "A1:F30" gives A1 to F30. A bad reference at either end throws.
        const std::size_t colon = range.find(':');
        const ss::src_address_t first = resolve_address(range.substr(0, colon));
        return { first,
            colon == std::string_view::npos ? first : resolve_address(range.substr(colon + 1)) };
    }
};

// The object liborcus talks to. It owns the sheets, knows which one is active and whether the
// visitor wants it, and is the one way rows reach the visitor. The visitor is held by reference
// and must outlive it.
class Factory : public iface::import_factory {
public:
    explicit Factory(SheetVisitor& visitor)
        : m_visitor(visitor)
    {
        // The 1900 system counts from 30 December 1899 as TDateTime does
        // (its false 29 February 1900 lies before any bank's movement).
        m_settings.origin = 0;
    }

    Styles styles;
    SharedStrings strings;

    iface::import_global_settings* get_global_settings() override { return &m_settings; }
    iface::import_shared_strings* get_shared_strings() override { return &strings; }
    iface::import_styles* get_styles() override { return &styles; }
    iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_references;
    }
    bool HasSheets() const { return !m_sheets.empty(); }
    // The sheet's index is the number of sheets before it, which is how it finds its entry in
    // odsSheets; the number liborcus passes is not used. Sheets are held by unique_ptr so that the
    // pointers given out here stay valid as the vector grows.
    iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override
    {
        m_sheets.push_back(std::make_unique<Sheet>(*this, std::string(name), m_sheets.size()));
        return m_sheets.back().get();
    }
    iface::import_sheet* get_sheet(std::string_view name) override
    {
        // When two sheets share a name, the first one is returned.
        for (auto& s : m_sheets) {
            if (s->Name() == name) {
                return s.get();
            }
        }
        return nullptr;
    }
    iface::import_sheet* get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_sheets.size()
            ? m_sheets[static_cast<std::size_t>(index)].get()
            : nullptr;
    }
    void finalize() override { Finish(); }

    // Hands on the active sheet's last row, then tells the visitor the sheet has ended. It runs
    // both from finalize() and from readOds(); the second call finds no active sheet and does
    // nothing, so EndSheet() is not sent twice.
    void Finish()
    {
        if (m_active) {
            m_active->Flush();
            m_active = nullptr;
            m_visitor.EndSheet();
        }
    }

    // Whether the rows of `sheet` are wanted; switching sheets ends the last.
    bool Wanted(Sheet* sheet)
    {
        // Finish() must run before m_wanted changes, because the old sheet's last row still goes
        // through Hand(), which tests the old answer. BeginSheet() is asked once per switch, and
        // its answer serves for the cells that follow.
        if (sheet != m_active) {
            Finish();
            m_active = sheet;
            m_wanted = m_visitor.BeginSheet(sheet->Name());
        }
        return m_wanted;
    }
    void Hand(const SheetRow& row)
    {
        // Rows of a sheet the visitor declined stop here.
        if (m_wanted) {
            m_visitor.Row(row);
        }
    }
    /// The copies below a sheet's row that the file repeats.
    long Repeats(std::size_t sheet, long row) const
    {
        if (const OdsSheet* s = odsSheet(sheet)) {
            if (const auto found = s->repeats.find(row); found != s->repeats.end()) {
                return found->second;
            }
        }
        return 0;
    }
    /// The decimals an OpenDocument number cell shows; nothing when its
    /// style does not say, or for another kind of workbook.
    std::optional<int> DecimalsAt(std::size_t sheet, long row, int column) const
    {
        if (const OdsSheet* s = odsSheet(sheet)) {
            if (const auto found = s->decimals.find({ row, column }); found != s->decimals.end()) {
                return found->second;
            }
        }
        return std::nullopt;
    }
    /// The currency cells of a sheet's row, which liborcus leaves empty.
    template <typename F> void ForCurrencies(std::size_t sheet, long row, F f) const
    {
        if (const OdsSheet* s = odsSheet(sheet)) {
            // The map is ordered by row, then column, so the walk starts at the row's first
            // possible key and stops at the first key of another row, without looking through the
            // whole sheet.
            for (auto i = s->currencies.lower_bound({ row, 0 });
                 i != s->currencies.end() && i->first.first == row; ++i) {
                f(i->first.second, i->second);
            }
        }
    }
    /// An OpenDocument workbook's sheets as liborcus does not tell them.
    const std::vector<OdsSheet>* odsSheets = nullptr;

private:
    const OdsSheet* odsSheet(std::size_t sheet) const
    {
        // Null when there is no layout or it has fewer sheets than liborcus reported, so a
        // mismatch costs the extra details but not the sheet.
        return odsSheets && sheet < odsSheets->size() ? &(*odsSheets)[sheet] : nullptr;
    }

    SheetVisitor& m_visitor;
    Settings m_settings;
    References m_references;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    Sheet* m_active = nullptr;
    bool m_wanted = false;
};

SheetCell* Sheet::at(ss::row_t row, ss::col_t col)
{
    // Columns past the limit are dropped silently, while a row past it is an error below: a lost
    // row would mean a lost movement.
    if (row < 0 || col < 0 || col >= kMostSheetColumns) {
        return nullptr;
    }
    // Asked before the row limit is tested, so a sheet the visitor does not want cannot fail the
    // reading by its length.
    if (!m_factory.Wanted(this)) {
        return nullptr;
    }
    if (row < m_row) {
        // Rows come in order; a cell of an earlier row is not the bank's.
        return nullptr;
    }
    if (row >= kMostSheetRows) {
        throw EStatementError(0,
            "sheet '" + m_name + "' holds a value in row " + std::to_string(row + 1) + ", past the "
                + std::to_string(kMostSheetRows) + " rows a statement's sheet may have");
    }
    if (row != m_row) {
        begin(row);
    }
    const auto c = static_cast<std::size_t>(col);
    // Grows to the highest column seen; cells skipped on the way stay Empty and keep later ones at
    // their own index.
    if (m_current.cells.size() <= c) {
        m_current.cells.resize(c + 1);
    }
    return &m_current.cells[c];
}

void Sheet::set_format(ss::row_t row, ss::col_t col, size_t xf)
{
    // Follows the tests of at() but creates no cell, so formatting alone does not make a row count
    // as filled. Beginning the row here still lets Flush() add currency cells to a row that has
    // formats but no values.
    if (row < 0 || col < 0 || col >= kMostSheetColumns || row < m_row || !m_factory.Wanted(this)) {
        return;
    }
    if (row != m_row) {
        begin(row);
    }
    formatAt(col) = xf;
}

void Sheet::set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex)
{
    if (SheetCell* c = at(row, col)) {
        c->kind = SheetCell::Kind::Text;
        c->text = m_factory.strings.At(sindex);
    }
}

void Sheet::Flush()
{
    if (m_row < 0) {
        return;
    }
    // Currency amounts go in before the scan below, so a row holding nothing else still counts as
    // filled and the amounts get their decimals like other numbers. A cell already present in that
    // column is overwritten.
    m_factory.ForCurrencies(m_index, m_row, [&](int column, double value) {
        if (column < kMostSheetColumns) {
            const auto at = static_cast<std::size_t>(column);
            if (m_current.cells.size() <= at) {
                m_current.cells.resize(at + 1);
            }
            m_current.cells[at].kind = SheetCell::Kind::Number;
            m_current.cells[at].number = value;
        }
    });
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
        // liborcus 0.17 ties an OpenDocument cell's style to no number
        // format; its dates come as dates.
        c.decimals = m_factory.DecimalsAt(m_index, m_row, static_cast<int>(i)).value_or(-1);
    }
    // A row with no filled cell is not handed on, and neither are its repeats; a long blank
    // stretch written as one repeated row costs nothing.
    if (any) {
        // Both liborcus and the layout may report repeats of the same row. The larger count is
        // taken, not the sum, so copies are not doubled.
        m_repeats = std::max<ss::row_t>(
            m_repeats, static_cast<ss::row_t>(m_factory.Repeats(m_index, m_row)));
        m_factory.Hand(m_current);
        // Tested before the loop, since a few bytes in the file can claim an enormous number of
        // copies. The index of the last copy, m_row + m_repeats, must stay below kMostSheetRows.
        if (m_repeats > 0 && static_cast<long>(m_row) + m_repeats >= kMostSheetRows) {
            throw EStatementError(0,
                "sheet '" + m_name + "' repeats row " + std::to_string(m_row + 1) + " "
                    + std::to_string(m_repeats) + " times, past the "
                    + std::to_string(kMostSheetRows) + " rows a statement's sheet may have");
        }
        // The same cells are sent again with only the number changed: row index 9 with 3 repeats
        // goes out as row 10 and then as 11, 12 and 13.
        for (ss::row_t k = 1; k <= m_repeats; ++k) {
            m_current.number = static_cast<long>(m_row) + 1 + k;
            m_factory.Hand(m_current);
        }
    }
    // Everything about the row is cleared, or its cells and repeats would leak into the next one.
    // With m_row back at -1 a second Flush() does nothing.
    m_current.cells.clear();
    m_formats.clear();
    m_repeats = 0;
    m_row = -1;
}

// The address space liborcus may take beyond what the process holds: a
// few times the largest part it may unpack.
constexpr std::size_t kReadingBudget = 768u << 20;

// Completes the error messages and names the format to ReadWholeStatement and ReadSheetsApart.
const char* const kOds = "an OpenDocument spreadsheet";

// Feeds the rewritten archive to liborcus, which calls back into the factory as it parses, so rows
// reach the visitor while reading is still under way. An error part way through can therefore come
// after some rows were already delivered.
void readOds(const Parts& parts, SheetVisitor& visitor)
{
    try {
        Factory factory(visitor);
        // Set before reading starts, because rows are completed from the layout as they are
        // flushed, not at the end.
        factory.odsSheets = &parts.sheets;
        orcus::orcus_ods reader(&factory);
        reader.read_stream(std::string_view(parts.archive));
        factory.Finish();
        if (!factory.HasSheets()) {
            throw EStatementError(
                0, std::string("is not ") + kOds + " that can be read (it holds no sheets)");
        }
    } catch (const Exception&) {
        // An Exception already carries its final wording and passes unchanged; the handler below
        // rewords what the libraries throw.
        throw;
    } catch (const std::exception& e) {
        // liborcus's own words, which may quote the damaged bytes.
        const std::string why = std::string(e.what()).substr(0, 160);
        throw EStatementError(0, std::string("is not ") + kOds + " that can be read (" + why + ")");
    }
}

} // namespace

// Reads the input from its start to its end, wherever an earlier reader left it. `what` names the
// kind of file in the error message.
std::string ReadWholeStatement(StatementInput& input, std::size_t most, const char* what)
{
    input.Rewind();
    std::string bytes;
    char buffer[1 << 16];
    while (const std::size_t n = input.Read(buffer, sizeof buffer)) {
        // Checked before the append, so memory use stays within `most`, and a file of exactly that
        // size is accepted. The byte given in the message is how far reading got, not the size of
        // the file.
        if (bytes.size() + n > most) {
            throw EStatementError(0,
                std::string("is larger than the ") + megabytes(most) + " " + what
                    + " may be; stopped at byte " + std::to_string(bytes.size() + n));
        }
        bytes.append(buffer, n);
    }
    return bytes;
}

void ReadXlsxSheets(StatementInput& input, SheetVisitor& visitor)
{
    // Read by libxml2's SAX2 parser rather than liborcus 0.17, whose sheet
    // reading took two and a half times as long on the same XML and passes
    // over text held inline in its cells.
    const char* const what = "an xlsx workbook";
    const std::string bytes = ReadWholeStatement(input, kMostWorkbookBytes, what);
    // Called for its checks alone: it throws on a bad archive, and for xlsx its result is empty.
    checkParts(bytes, true);
    ReadSheetsApart(
        [&](SheetVisitor& out) {
            try {
                // Rows go to `out`, the visitor ReadSheetsApart supplies, and not to the caller's
                // `visitor`, which is passed to it separately. `bytes` is captured by reference
                // and stays alive through the call.
                ReadXlsxParts(bytes, kMostWorkbookPartBytes, out);
            } catch (const Exception&) {
                throw;
            } catch (const std::exception& e) {
                throw EStatementError(0,
                    std::string("is not ") + what + " that can be read ("
                        + std::string(e.what()).substr(0, 160) + ")");
            }
        },
        visitor, kReadingBudget, what);
}

void ReadOdsSheets(StatementInput& input, SheetVisitor& visitor)
{
    const std::string bytes = ReadWholeStatement(input, kMostWorkbookBytes, kOds);
    // The checks, the rewriting and the layout reading are done before ReadSheetsApart is called;
    // just the liborcus parsing runs inside it. `parts` must live until that call returns, as the
    // reader works on its archive and sheets in place.
    const Parts parts = checkParts(bytes, false);
    ReadSheetsApart([&](SheetVisitor& out) { readOds(parts, out); }, visitor, kReadingBudget, kOds);
}

} // namespace vandrel
