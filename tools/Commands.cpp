/*
 * Carries out the commands that create, convert, export and import ledger files, each ending in an
 * exit code with failures told on `err`. Imports are pull-driven: the writer asks an entry source
 * for one row at a time, and a CSV source can be rewound because IDs that do not rise need a
 * second reading. Exports run the other way, from a scan of stored rows through a text buffer into
 * an Output, which must be committed last. The input is checked and the target guarded before
 * anything is written.
 */
#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include <unistd.h>

#include "DemoLedger.h"
#include "LedgerImport.h"
#include "LedgerRows.h"
#include "ParadoxEntries.h"
#include "TargetFile.h"
#include "ToolErrors.h"
#include "ledger/LedgerCsv.h"
#include "ledger/LedgerTable.h"
#include "platform/base/Utf8.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/ParadoxTable.h"
#include "platform/db/TableFile.h"
#include "platform/file/SafeFile.h"
#include "platform/shell/TerminalText.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// Export gathers this many bytes, 1,048,576, before it writes. The size is tested after a whole
// row, so the buffer can run over by the length of its last row.
constexpr std::size_t kFlushAt = 1 << 20;

std::string orDefault(const std::string& file)
{
    return file.empty() ? std::string(kLedgerFileName) : file;
}

// The separator depends on the text so far, not on the position: "A" and "B" give "A, B", while an
// empty first name leaves no comma behind. No names give an empty string.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names) {
        text += (text.empty() ? "" : ", ") + n;
    }
    return text;
}

// Standard output, or a file written through the safe write.
class Output {
public:
    // An empty path means standard output, and `existing` then has no effect.
    Output(const std::string& path, ExistingTarget existing)
    {
        if (!path.empty()) {
            m_file.emplace(path, existing);
        }
    }

    void Write(const std::string& bytes)
    {
        if (m_file) {
            m_file->Write(bytes);
            return;
        }
        // Whole lines at a time, so that no character is cut in two here.
        const std::string shown = m_terminal ? TerminalSafe(bytes, true) : std::string();
        // A reference, so that a chunk of a megabyte or more is not copied when it goes out
        // unchanged.
        const std::string& written = m_terminal ? shown : bytes;
        if (std::fwrite(written.data(), 1, written.size(), stdout) != written.size()) {
            throw ToolError("standard output", "cannot be written");
        }
    }

    // Call it once, after the last Write. Standard output is buffered, so a full disk may show
    // only at this flush; an export that throws earlier never gets here.
    void Commit()
    {
        if (m_file) {
            m_file->Commit();
        } else if (std::fflush(stdout) != 0) {
            throw ToolError("standard output", "cannot be written");
        }
    }

private:
    std::optional<SafeFile> m_file;
    // Asked once, when the Output is made, and looked at only when there is no file: bytes for a
    // file are never altered.
    bool m_terminal = IsTerminal(STDOUT_FILENO);
};

// Entries of a CSV file: the good rows; bad rows go to `onBad` while it is set.
class CsvEntries : public EntrySource {
public:
    // Reads the header at once, so a missing or wrong one is reported before the import starts on
    // the target. The source is then placed at its first row.
    explicit CsvEntries(const std::string& path)
        : m_path(path)
    {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            throw ToolError(path, std::string("cannot be opened (") + std::strerror(errno) + ")");
        }
        std::error_code ec;
        // A failure here gives the largest value instead of throwing; the size serves only the
        // progress bar.
        m_bytes = fs::file_size(path, ec);
        Rewind();
    }
    ~CsvEntries() override { std::fclose(m_file); }
    // A copy would close the same m_file a second time.
    CsvEntries(const CsvEntries&) = delete;
    CsvEntries& operator=(const CsvEntries&) = delete;

    // Called once for each problem, so a row with two problems calls it twice with the same line
    // number.
    std::function<void(int line, const std::string& problem)> onBad;
    /// Read the rows as stored values as well (into `stored`, in the
    /// ledger's column order), keeping values the fields cannot read; those
    /// go to `onKept`, and only rows of a broken form are bad.
    bool asStored = false;
    // Holds the latest row that Next returned while asStored was set; the following row replaces
    // it.
    StoredRow stored;
    std::function<void(int line, const std::string& problem)> onKept;
    const CsvColumns& Columns() const { return m_columns; }
    // The constructor has already made a reader, so the limit must be changed on that one too.
    // Setting asStored alone would leave the first reading at the shorter limit; Rewind applies
    // the flag to later readers.
    void SetAsStored(bool keep)
    {
        asStored = keep;
        m_reader->SetRecordLimit(keep ? CsvReader::kStoredRecordLimit : CsvReader::kRecordLimit);
    }
    /// The file's size, and about how far into it reading has come.
    std::uint64_t Bytes() const { return m_bytes; }
    std::uint64_t BytesRead() const
    {
        // A pipe has no position and ftell gives -1: that counts as 0, and the progress simply
        // stands still.
        const long at = std::ftell(m_file);
        return at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }

    void Rewind() override
    {
        m_toldBefore = m_told;
        if (m_reader && !m_pastHeader) {
            return; // where a new reading begins already
        }
        // A pipe cannot be read twice: said so rather than read as empty.
        if (m_reader && std::fseek(m_file, 0, SEEK_SET) != 0) {
            throw ToolError(m_path,
                "cannot be read a second time (its IDs do not rise, and it is not a file that "
                "can be read again, such as a pipe); save it to a file first");
        }
        // An error flag left from the reading before would make Next refuse the first row of this
        // one.
        std::clearerr(m_file);
        // The new reader counts lines from the start again. Telling each problem once relies on a
        // row having the same line number in both readings.
        m_reader = std::make_unique<CsvReader>(ReadFromFile(m_file));
        m_reader->SetRecordLimit(
            asStored ? CsvReader::kStoredRecordLimit : CsvReader::kRecordLimit);
        std::vector<std::string> header;
        if (!next(header)) {
            throw ToolError(m_path, "is empty; it needs the header row " + CsvHeaderRow());
        }
        if (!m_reader->Problem().empty()) {
            throw ToolError(
                m_path, "line 1: the header row is not valid CSV: " + m_reader->Problem());
        }
        try {
            m_columns = ReadCsvHeader(header);
        } catch (const ToolError&) {
            throw;
        } catch (const Exception& e) {
            throw ToolError(m_path, std::string("line 1: ") + e.what());
        }
        // Cleared only after the header is read, so that a Rewind before the first Next returns
        // early. That is what lets a pipe be imported although importStored rewinds before its
        // first pass.
        m_pastHeader = false;
    }

    // Passes over bad rows until one gives an entry, and returns false only at the true end of the
    // input. With asStored, a row whose values cannot be read still counts, provided it has as
    // many fields as the header.
    bool Next(LedgerEntry& e) override
    {
        // Set before reading, so that even a reading that finds no rows makes the next Rewind
        // start over.
        m_pastHeader = true;
        while (next(m_fields)) {
            if (std::ferror(m_file)) {
                // A read error can cut a row short and leave something that still parses, so it is
                // looked for before the row is used.
                throw ToolError(m_path, "cannot be read");
            }
            // The list is reused from row to row; without this, a row would be blamed for the
            // problems of earlier ones.
            m_problems.clear();
            if (!m_reader->Problem().empty()) {
                m_problems.push_back(m_reader->Problem());
            } else if (CsvRowToEntry(m_fields, m_columns, e, m_problems)) {
                if (asStored) {
                    storeFields();
                }
                return true;
            } else if (asStored && m_fields.size() == m_columns.count) {
                // Values the fields cannot read, kept as the CSV has them.
                storeFields();
                // The same test as for bad rows below: without it a second reading would list kept
                // values again and count them twice.
                if (onKept && m_reader->Line() > m_toldBefore) {
                    for (const auto& p : m_problems) {
                        onKept(m_reader->Line(), p);
                    }
                    m_told = m_reader->Line();
                }
                return true;
            }
            // A second reading (IDs that do not rise) meets the same rows
            // again: each is told of once.
            if (onBad && m_reader->Line() > m_toldBefore) {
                for (const auto& p : m_problems) {
                    onBad(m_reader->Line(), p);
                }
                m_told = m_reader->Line();
            }
        }
        // The reader ends alike on an error and at the end of the file. Taking an error for the
        // end would import part of the file as if it were all of it.
        if (std::ferror(m_file)) {
            throw ToolError(m_path, "cannot be read");
        }
        return false;
    }

private:
    // The row's fields as the values they stand for (CsvStoredValue), in
    // the ledger's column order.
    void storeFields()
    {
        // Works from m_fields as Next left them. For each stored column it finds the place k among
        // the CSV columns, then m_columns.at[k] gives the field: if the header names that column
        // third, at[k] is 2.
        const auto& csv = CsvLedgerColumns();
        stored.clear();
        for (const LedgerColumn* c : StoredLedgerColumns()) {
            const auto k
                = static_cast<std::size_t>(std::find(csv.begin(), csv.end(), c) - csv.begin());
            if (k == csv.size()) {
                // A column the CSV format does not carry still takes a place, or every later value
                // would land one column too early.
                stored.emplace_back();
                continue;
            }
            stored.push_back(CsvStoredValue(
                m_fields[static_cast<std::size_t>(m_columns.at[k])], c->kind == FieldKind::String));
        }
    }

    // A record over the limit is thrown, not added to m_problems, so it ends the import even with
    // --skip-bad.
    bool next(std::vector<std::string>& fields)
    {
        try {
            return m_reader->Next(fields);
        } catch (const ECsvRecordTooLong& e) {
            throw ToolError(m_path, std::string(e.what()) + "; nothing was written");
        }
    }

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_pastHeader = false; ///< rows were read since the header
    std::uint64_t m_bytes = 0;
    int m_told = 0; ///< the last line whose problems were told
    int m_toldBefore = 0; ///< m_told when this reading began
    std::unique_ptr<CsvReader> m_reader;
    CsvColumns m_columns;
    // Kept as a member for storeFields to read after Next has filled it, and so that its memory
    // serves row after row.
    std::vector<std::string> m_fields;
    std::vector<std::string> m_problems;
};

} // namespace

int CreateLedger(const CreateOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string file = orDefault(o.file);
    try {
        // No inputs are named, since nothing is read here; the answer decides whether creation may
        // replace a file already there.
        const ExistingTarget existing = GuardTarget(file, {}, o.force);
        CreateLedgerFile(file, o.demo ? DemoEntries() : std::vector<LedgerEntry> {}, existing);
        out << "Created " << file << (o.demo ? " with sample entries" : "") << "\n";
        return kExitSuccess;
    } catch (const std::exception& e) {
        return Failed(err, "create", e);
    }
}

int ImportParadox(const ImportParadoxOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string target = orDefault(o.target);
    try {
        RequireInputFile(o.source);
        if (KindOfFile(o.source) == FileKind::SqliteDatabase) {
            throw ToolError(o.source, "is already an SQLite ledger; nothing to convert");
        }
        ParadoxEntries entries(
            ParadoxTable(OpenReadOnlyFile(o.source)), o.codePage, o.forceCodePage);
        // Converting vdr.db where it is: the table is kept beside the new
        // ledger, which takes its name only once it is whole.
        std::error_code ec;
        // Only the table's own name converts in place; a link to it is an
        // input in the way like any other.
        const bool inPlace = SameFile(o.source, target) && !fs::is_symlink(target, ec);
        // For a target vdr.db these are vdr.db.paradox for the old table and vdr.db.converting for
        // the ledger in the making. Both lie beside the target, so the rename below stays within
        // one directory.
        const std::string kept = target + ".paradox";
        const std::string made = inPlace ? target + ".converting" : target;
        ExistingTarget existing = ExistingTarget::Keep;
        if (inPlace) {
            // symlink_status does not follow links, so a link that leads nowhere also counts as a
            // name already taken.
            if (fs::exists(fs::symlink_status(kept, ec))) {
                throw ToolError(kept,
                    "already exists; converting " + target
                        + " in place keeps the table under that name; move it away first");
            }
            // What a run stopped midway left under the working name gives
            // way to --force, as the refusal says, unless it is a ledger.
            existing = GuardTarget(made, { o.source }, o.force);
        } else {
            existing = GuardTarget(target, { o.source }, o.force);
        }

        LedgerSummary summary;
        {
            // The total comes from the table's header, which may differ from the rows really
            // found. The block ends the bar before any result is printed.
            ProgressBar bar(entries.Table().HeaderRecordCount());
            summary = ImportLedger(
                made, entries, [&](std::uint64_t n) { bar.Update(n); }, {}, existing);
        }
        if (inPlace) {
            // The second name is made before the rename takes the first, so target is never absent
            // and either failure is undone by removing names. link also refuses a name that has
            // appeared since the check above, where a rename would replace it.
            if (::link(o.source.c_str(), kept.c_str()) != 0) {
                fs::remove(made, ec);
                throw ToolError(kept, "cannot be made to keep the table; nothing was changed");
            }
            // The comma runs the rename, then tests the error it left in `ec`. On failure target
            // still names the old table, so removing `kept` drops only the extra name.
            if (fs::rename(made, target, ec), ec) {
                fs::remove(kept, ec);
                fs::remove(made, ec);
                throw ToolError(target, "cannot be given to the new ledger; nothing was changed");
            }
        }

        out << "Imported " << o.source << " into " << target << ": " << summary.Text() << ".\n";
        const std::uint32_t claimed = entries.Table().HeaderRecordCount();
        if (claimed != summary.entries) {
            out << "Note: the table's header counts " << claimed
                << " entries but its data blocks hold " << summary.entries << "; the "
                << summary.entries << " in the blocks were imported.\n";
        }
        // 0 means the table names no code page. With --codepage 437, a table naming 850 gets the
        // second note; one naming 437 or none gets no note, as the request was met.
        const int named = entries.Table().CodePage();
        if (o.forceCodePage > 0) {
            out << "Note: text was read in code page " << o.forceCodePage << " as asked; the table "
                << (named != 0 ? "names " + std::to_string(named) : std::string("names none"))
                << ".\n";
        } else if (o.codePage > 0 && named != 0 && named != o.codePage) {
            out << "Note: the table names code page " << named
                << ", which was used; --codepage serves only a table that names none "
                   "(--force-codepage "
                << o.codePage << " reads it as " << o.codePage << ").\n";
        }
        if (!entries.IgnoredColumns().empty()) {
            out << "Note: columns a ledger does not have were left out: "
                << ShownText(out, joined(entries.IgnoredColumns())) << ".\n";
        }
        if (inPlace) {
            out << "The Paradox table was kept as " << kept << ".\n";
        }
        return kExitSuccess;
    } catch (const ToolError& e) {
        // Caught ahead of the Exception handler below, which would put the source's name on an
        // error that may concern the target.
        return Failed(err, "import-paradox", e);
    } catch (const EDatabaseError& e) {
        return Failed(err, "import-paradox", e);
    } catch (const EFileError& e) {
        return Failed(err, "import-paradox", e);
    } catch (const Exception& e) {
        // Everything else is about the table being read.
        return Failed(err, "import-paradox", ToolError(o.source, e.what()));
    } catch (const std::exception& e) {
        return Failed(err, "import-paradox", e);
    }
}

// Rows reach standard output through Output, so the stream parameter has no name. Notes about odd
// values go to `err` and do not change the exit code: the rows are exported all the same.
int ExportCsv(const ExportCsvOptions& o, std::ostream&, std::ostream& err)
{
    const std::string file = orDefault(o.ledger);
    try {
        RequireInputFile(file);
        const ExistingTarget existing
            = o.output.empty() ? ExistingTarget::Keep : GuardTarget(o.output, { file }, o.force);
        // Standard output sent on into a file (">>"): the same rule holds.
        if (o.output.empty()) {
            // The shell opened this file, so its name is unknown here, but /dev/stdout leads to
            // it. The test must come before the first Write, as bytes added to a database cannot
            // be taken back.
            const FileKind kind = KindOfFile("/dev/stdout");
            if (SameFile("/dev/stdout", file) || kind == FileKind::SqliteDatabase
                || kind == FileKind::SqliteJournal || kind == FileKind::ParadoxTable) {
                throw ToolError("standard output",
                    "is a ledger or a table, or the ledger being read; nothing was written");
            }
        }
        // The program's own opening checks the columns; the rows are then
        // read straight through, each value exactly as stored.
        const auto store = OpenLedgerStore(file, true, o.allColumns);
        const std::vector<std::string> other = OtherLedgerColumns(*store);
        // The notes below use names[i] for stored[i], so this list must keep the order of the
        // stored values and grow with them under --all-columns.
        std::vector<std::string> names = LedgerColumnNames();
        if (o.allColumns) {
            names.insert(names.end(), other.begin(), other.end());
        } else {
            for (const std::string& column : other) {
                PrintError(err, "export-csv",
                    file + ": column " + column
                        + " is not exported (--all-columns writes it after the five)");
            }
        }

        // Made only after the ledger has opened and its columns are known, so a ledger that cannot
        // be read fails before the output is begun.
        Output output(o.output, existing);
        std::string text;
        // The extra 4096 bytes leave room for the row that crosses the limit; a longer row only
        // makes the string grow.
        text.reserve(kFlushAt + 4096);
        text += CsvHeaderRow();
        if (o.allColumns) {
            for (const std::string& column : other) {
                text += ',';
                AppendCsvField(text, column);
            }
        }
        text += '\n';
        auto note = [&](const StoredLedgerRow& row, const std::string& what) {
            PrintError(err, "export-csv", file + ": " + EntryName(row) + ": " + what);
        };
        ScanLedgerRows(*store, [&](const StoredLedgerRow& row) {
            if (InterruptRequested()) {
                // Leaving by an exception skips Commit. Rows already sent to standard output
                // cannot be recalled, hence the two messages.
                throw Exception(o.output.empty() ? "Interrupted; the CSV is not complete."
                                                 : "Interrupted; no CSV file was written.");
            }
            // The buffer is emptied only after a row has been measured, so the difference below is
            // the length of this row alone.
            const std::size_t lineStart = text.size();
            AppendCsvStoredRow(text, row.stored);
            for (std::size_t i = 0; i < row.stored.size(); ++i) {
                const StoredValue& v = row.stored[i];
                // Only the ledger's own columns have a shown form to compare with. Further columns
                // skip this test but still get the two below, and one value can earn several
                // notes.
                if (i < row.unshown.size() && i < LedgerColumnNames().size() && row.unshown[i]) {
                    note(row,
                        names[i] + " holds " + StoredValueText(v)
                            + ", which Vandrel cannot show; written as stored");
                }
                if (v.type == StoredValue::Type::Text && v.bytes.find('\0') != std::string::npos) {
                    note(row, names[i] + " holds a NUL character; written as stored");
                }
                if (v.type == StoredValue::Type::Text && !IsValidUtf8(v.bytes)) {
                    note(row, names[i] + " holds text that is not UTF-8; written as stored");
                }
            }
            const std::size_t line = text.size() - lineStart;
            // The larger limit is tested first: a line beyond it also exceeds the smaller one and
            // would otherwise be told that --as-stored helps. A line of 5 MB gets the second note.
            if (line > CsvReader::kStoredRecordLimit) {
                note(row,
                    "its line is " + std::to_string(line)
                        + " bytes, more than import-csv reads even with --as-stored (1 GB)");
            } else if (line > CsvReader::kRecordLimit) {
                note(row,
                    "its line is " + std::to_string(line)
                        + " bytes, more than import-csv reads without --as-stored (1 MB)");
            }
            // Flushed between rows, which gives Write the whole lines it counts on.
            if (text.size() >= kFlushAt) {
                output.Write(text);
                text.clear();
            }
        });
        // What is left since the last flush; for a ledger without entries, just the header.
        output.Write(text);
        output.Commit();
        return kExitSuccess;
    } catch (const std::exception& e) {
        return Failed(err, "export-csv", e, file);
    }
}

namespace {

// A signal from the row callback to importStored that the first try must be given up. It does not
// derive from std::exception, so handlers for ordinary errors let it pass.
struct IdsDoNotRise { };

// The rows as stored values into a new ledger: with the IDs as its keys
// while they rise, else read again into a ledger that keeps them in a plain
// column, as ImportLedger does with entries.
LedgerSummary importStored(const std::string& target, CsvEntries& entries, ExistingTarget existing,
    const std::function<void()>& progress, const std::function<void()>& atEnd)
{
    // IDs 5, 9, 7 break off the first pass at 7; the second reads all three again and keeps them
    // in that order. The summary is made anew for each pass, so rows counted in the abandoned one
    // are not counted twice.
    for (const LedgerIds ids : { LedgerIds::Kept, LedgerIds::KeptInOrder }) {
        LedgerSummary summary;
        entries.Rewind();
        auto columns = LedgerDefinition();
        if (ids == LedgerIds::KeptInOrder) {
            // Relies on the ID being the first column, as the row[0] tests below do. As a plain
            // integer column it may repeat, fall or be empty.
            columns[0].kind = FieldKind::Integer;
        }
        // Empty until a row has been taken, so the first ID may be any integer, negative ones
        // included.
        std::optional<std::int64_t> lastId;
        LedgerEntry e;
        try {
            CreateStoredTableFile(target, kLedgerTableName, columns, existing, [&](StoredRow& row) {
                if (InterruptRequested()) {
                    throw Exception("Interrupted; nothing was written.");
                }
                if (!entries.Next(e)) {
                    // Runs while the file is still being made: if it throws over bad rows, the
                    // making is broken off instead of completed.
                    atEnd();
                    return false;
                }
                summary.Add(e);
                // Next fills `e` and `stored` from the same row, but `stored` only while asStored
                // is set, so callers must have turned that on.
                row = entries.stored;
                if (ids == LedgerIds::Kept) {
                    // An ID that is empty or not an integer cannot be a key, and an equal one
                    // counts as not rising: 4, 4 fails just as 4, 3 does.
                    if (row[0].type != StoredValue::Type::Integer
                        || (lastId && row[0].integer <= *lastId)) {
                        throw IdsDoNotRise {};
                    }
                    lastId = row[0].integer;
                }
                progress();
                return true;
            });
            return summary;
        } catch (const IdsDoNotRise&) {
        }
    }
    throw Exception("The ledger could not be made."); // not reached: the second make keeps any IDs
}

} // namespace

int ImportCsv(const ImportCsvOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string target = orDefault(o.target);
    try {
        RequireInputFile(o.input);
        const ExistingTarget existing = GuardTarget(target, { o.input }, o.force);
        CsvEntries entries(o.input);
        std::uint64_t badRows = 0;
        int lastBadLine = 0;
        entries.onBad = [&](int line, const std::string& problem) {
            // Problems of one row arrive one after another with the same line, so a row with three
            // problems adds 1. Starting from 0 is sound because lines count from 1.
            if (line != lastBadLine) {
                ++badRows;
                lastBadLine = line;
            }
            PrintError(
                err, "import-csv", o.input + ": line " + std::to_string(line) + ": " + problem);
        };
        std::uint64_t kept = 0;
        entries.SetAsStored(o.asStored);
        entries.onKept = [&](int line, const std::string& problem) {
            // Counts values, not rows: two unreadable values on one line add 2, unlike the bad
            // rows above.
            ++kept;
            PrintError(err, "import-csv",
                o.input + ": line " + std::to_string(line) + ": " + problem + "; kept as it is");
        };
        auto atEnd = [&] {
            // Judged only at the end of the input, so every bad row has been listed before the
            // import is refused.
            if (badRows > 0 && !o.skipBad) {
                throw ToolError(o.input,
                    std::to_string(badRows) + (badRows == 1 ? " bad row" : " bad rows")
                        + "; nothing was written (--skip-bad imports the good rows"
                        + (o.asStored ? ")" : ", --as-stored keeps values as they are)"));
            }
        };
        LedgerSummary summary;
        {
            // Measured in bytes, since the number of rows is not known until the last one is read.
            ProgressBar bar(entries.Bytes());
            auto progress = [&] { bar.Update(entries.BytesRead()); };
            // Both ways of importing share the progress and the check for bad rows; the lambdas
            // only drop the arguments ImportLedger passes.
            summary = o.asStored ? importStored(target, entries, existing, progress, atEnd)
                                 : ImportLedger(
                                     target, entries, [&](std::uint64_t) { progress(); },
                                     [&](const LedgerSummary&) { atEnd(); }, existing);
        }
        out << "Imported " << o.input << " into " << target << ": " << summary.Text() << ".\n";
        if (kept > 0) {
            out << "Kept " << kept << (kept == 1 ? " value" : " values")
                << " Vandrel cannot show as they are, listed above.\n";
        }
        if (badRows > 0) {
            out << "Left out " << badRows << (badRows == 1 ? " bad row" : " bad rows")
                << ", listed above.\n";
        }
        if (!entries.Columns().ignored.empty()) {
            out << "Note: columns a ledger does not have were left out: "
                << ShownText(out, joined(entries.Columns().ignored)) << ".\n";
        }
        return kExitSuccess;
    } catch (const std::exception& e) {
        return Failed(err, "import-csv", e);
    }
}

} // namespace vandrel
