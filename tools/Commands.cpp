#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

#include "ledger/LedgerCsv.h"
#include "LedgerImport.h"
#include "ParadoxEntries.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/ParadoxTable.h"
#include "platform/db/TableFile.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFlushAt = 1 << 20;

std::string orDefault(const std::string& file)
{
    return file.empty() ? std::string(kLedgerFileName) : file;
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Each error is one line.
void printError(std::ostream& err, const std::string& message)
{
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    err << "vandrel-table: " << line << "\n";
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names) {
        text += (text.empty() ? "" : ", ") + n;
    }
    return text;
}

// An output file written under a name of its own and given its name only
// when it is whole, so a failed export leaves the old file as it was.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : m_path(path)
    {
        if (path.empty()) {
            m_file = stdout;
            return;
        }
        const fs::path target(path);
        m_temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(m_temp.data());
        if (fd < 0 || !(m_file = ::fdopen(fd, "wb"))) {
            throw Exception("The file cannot be written: " + path + ".");
        }
    }
    ~OutputFile()
    {
        if (m_file && m_file != stdout) {
            std::fclose(m_file);
            std::error_code ec;
            fs::remove(m_temp, ec);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const std::string& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
            throw Exception("The file cannot be written: "
                + (m_path.empty() ? "standard output" : m_path) + ".");
        }
    }

    void Commit()
    {
        if (m_file == stdout) {
            if (std::fflush(stdout) != 0) {
                throw Exception("Standard output cannot be written.");
            }
            return;
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(::fileno(m_file), 0666 & ~mask);
        const bool written = std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
        std::fclose(m_file);
        m_file = nullptr;
        std::error_code ec;
        if (!written || (fs::rename(m_temp, m_path, ec), ec)) {
            fs::remove(m_temp, ec);
            throw Exception("The file cannot be written: " + m_path + ".");
        }
    }

private:
    std::string m_path;
    std::string m_temp;
    std::FILE* m_file = nullptr;
};

// The ledger's stored fields bound on a store of their own, as the
// program's opening (which checks them) binds them; the data set is closed
// again, so rows can be read straight through.
std::unique_ptr<TableStore> openBound(const std::string& file, bool readOnly = true)
{
    LedgerTable ledger;
    ledger.Table1.TableName = file;
    ledger.Table1.TableInFile = kLedgerTableName;
    ledger.Table1.ReadOnly = true;
    ledger.Table1.Open();
    auto store = std::make_unique<TableStore>(file, readOnly, kLedgerTableName);
    std::vector<BoundColumn> bound;
    for (const TField* f : ledger.Table1.Fields()) {
        if (!f->Calculated) {
            bound.push_back({ store->FindColumn(f->FieldName())->name, f->DataType(), f->Size(),
                f->DataType() == FieldKind::AutoInc });
        }
    }
    store->Bind(std::move(bound));
    return store;
}

// A field's value of the kind it holds; empty for an empty one.
template <typename T> std::optional<T> held(const FieldValue& v)
{
    const T* value = std::get_if<T>(&v);
    return value ? std::optional<T>(*value) : std::nullopt;
}

std::string storedText(const StoredValue& v)
{
    switch (v.type) {
    case StoredValue::Type::Integer:
        return std::to_string(v.integer);
    case StoredValue::Type::Float:
        return CsvAmountText(v.real);
    case StoredValue::Type::Text:
        return "'" + (v.bytes.size() > 40 ? v.bytes.substr(0, 40) + "..." : v.bytes) + "'";
    case StoredValue::Type::Blob:
        return "binary data";
    case StoredValue::Type::Null:
        break;
    }
    return "nothing";
}

// Entries of a CSV file: the good rows; bad rows go to `onBad` while it is set.
class CsvEntries : public EntrySource {
public:
    explicit CsvEntries(const std::string& path)
        : m_path(path)
    {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            throw Exception("The CSV file cannot be opened: " + path + ".");
        }
        std::error_code ec;
        m_bytes = fs::file_size(path, ec);
        Rewind();
    }
    ~CsvEntries() override { std::fclose(m_file); }
    CsvEntries(const CsvEntries&) = delete;
    CsvEntries& operator=(const CsvEntries&) = delete;

    std::function<void(int line, const std::string& problem)> onBad;
    const CsvColumns& Columns() const { return m_columns; }
    /// The file's size, and about how far into it reading has come.
    std::uint64_t Bytes() const { return m_bytes; }
    std::uint64_t BytesRead() const
    {
        const long at = std::ftell(m_file);
        return at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }

    void Rewind() override
    {
        m_toldBefore = m_told;
        std::rewind(m_file);
        m_reader = std::make_unique<CsvReader>(ReadFromFile(m_file));
        std::vector<std::string> header;
        if (!m_reader->Next(header)) {
            throw Exception(
                "The CSV file is empty; it needs the header row " + std::string(kCsvHeader) + ".");
        }
        if (!m_reader->Problem().empty()) {
            throw Exception("The header row is not valid CSV: " + m_reader->Problem() + ".");
        }
        m_columns = ReadCsvHeader(header);
    }

    bool Next(LedgerEntry& e) override
    {
        while (m_reader->Next(m_fields)) {
            if (std::ferror(m_file)) {
                throw Exception("The CSV file cannot be read: " + m_path + ".");
            }
            m_problems.clear();
            if (!m_reader->Problem().empty()) {
                m_problems.push_back(m_reader->Problem());
            } else if (CsvRowToEntry(m_fields, m_columns, e, m_problems)) {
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
        if (std::ferror(m_file)) {
            throw Exception("The CSV file cannot be read: " + m_path + ".");
        }
        return false;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::uint64_t m_bytes = 0;
    int m_told = 0; ///< the last line whose problems were told
    int m_toldBefore = 0; ///< m_told when this reading began
    std::unique_ptr<CsvReader> m_reader;
    CsvColumns m_columns;
    std::vector<std::string> m_fields;
    std::vector<std::string> m_problems;
};

} // namespace

std::unique_ptr<TableStore> OpenLedgerStore(const std::string& file, bool readOnly)
{
    return openBound(file, readOnly);
}

int ImportParadox(const ImportParadoxOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string target = orDefault(o.target);
    try {
        ParadoxEntries entries(ParadoxTable(OpenReadOnlyFile(o.source)), o.codePage);
        // Converting vdr.db where it is: the table is kept beside the new
        // ledger, which takes its name only once it is whole.
        const bool inPlace = sameFile(o.source, target);
        const std::string kept = target + ".paradox";
        const std::string made = inPlace ? target + ".converting" : target;
        std::error_code ec;
        if (inPlace && fs::exists(fs::symlink_status(kept, ec))) {
            throw Exception("Converting " + target + " in place keeps the table as " + kept
                + ", which already exists; move it away first.");
        }
        if (!inPlace && fs::exists(fs::symlink_status(target, ec))) {
            throw Exception("The target already exists: " + target + "; nothing was written.");
        }

        LedgerSummary summary;
        {
            ProgressBar bar(entries.Table().HeaderRecordCount());
            summary = ImportLedger(made, entries, [&](std::uint64_t n) { bar.Update(n); });
        }
        if (inPlace) {
            if (::link(o.source.c_str(), kept.c_str()) != 0) {
                fs::remove(made, ec);
                throw Exception("The table cannot be kept as " + kept + "; nothing was changed.");
            }
            if (fs::rename(made, target, ec), ec) {
                fs::remove(kept, ec);
                fs::remove(made, ec);
                throw Exception(
                    "The new ledger cannot be named " + target + "; nothing was changed.");
            }
        }

        out << "Imported " << o.source << " into " << target << ": " << summary.Text() << ".\n";
        const std::uint32_t claimed = entries.Table().HeaderRecordCount();
        if (claimed != summary.entries) {
            out << "Note: the table's header counts " << claimed
                << " entries but its data blocks hold " << summary.entries << "; the "
                << summary.entries << " in the blocks were imported.\n";
        }
        if (o.codePage > 0 && entries.Table().CodePage() != 0
            && entries.Table().CodePage() != o.codePage) {
            out << "Note: text was read in code page " << o.codePage
                << " as asked; the table names " << entries.Table().CodePage() << ".\n";
        }
        if (!entries.IgnoredColumns().empty()) {
            out << "Note: columns a ledger does not have were left out: "
                << joined(entries.IgnoredColumns()) << ".\n";
        }
        if (inPlace) {
            out << "The Paradox table was kept as " << kept << ".\n";
        }
        return 0;
    } catch (const Exception& e) {
        printError(err, e.what());
        return 1;
    }
}

int ExportCsv(const ExportCsvOptions& o, std::ostream&, std::ostream& err)
{
    const std::string file = orDefault(o.ledger);
    try {
        if (!o.output.empty() && sameFile(o.output, file)) {
            throw Exception("The CSV file would overwrite the ledger " + file + ".");
        }
        // The program's own opening checks the columns; the rows are then
        // read straight through, with the same reading of each value.
        const auto store = openBound(file);

        OutputFile output(o.output);
        std::string text;
        text.reserve(kFlushAt + 4096);
        text += kCsvHeader;
        text += '\n';
        LedgerEntry e;
        store->ScanRows([&](const std::vector<FieldValue>& row) {
            if (InterruptRequested()) {
                throw Exception(o.output.empty() ? "Interrupted; the CSV is not complete."
                                                 : "Interrupted; no CSV file was written.");
            }
            e.ID = held<std::int64_t>(row[0]);
            e.Fecha = held<TDateTime>(row[1]);
            e.Concepto = held<std::string>(row[2]);
            e.Debe = held<double>(row[3]);
            e.Haber = held<double>(row[4]);
            AppendCsvEntry(text, e);
            if (text.size() >= kFlushAt) {
                output.Write(text);
                text.clear();
            }
        });
        output.Write(text);
        output.Commit();
        return 0;
    } catch (const Exception& e) {
        printError(err, e.what());
        return 1;
    }
}

int ImportCsv(const ImportCsvOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string target = orDefault(o.target);
    try {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) {
            throw Exception("The target already exists: " + target + "; nothing was written.");
        }
        CsvEntries entries(o.input);
        std::uint64_t badRows = 0;
        int lastBadLine = 0;
        entries.onBad = [&](int line, const std::string& problem) {
            if (line != lastBadLine) {
                ++badRows;
                lastBadLine = line;
            }
            err << o.input << ": line " << line << ": " << problem << "\n";
        };
        LedgerSummary summary;
        {
            ProgressBar bar(entries.Bytes());
            summary = ImportLedger(
                target, entries, [&](std::uint64_t) { bar.Update(entries.BytesRead()); },
                [&](const LedgerSummary&) {
                    if (badRows > 0 && !o.skipBad) {
                        throw Exception(std::to_string(badRows)
                            + (badRows == 1 ? " bad row" : " bad rows")
                            + "; nothing was written (--skip-bad imports the good rows).");
                    }
                });
        }
        out << "Imported " << o.input << " into " << target << ": " << summary.Text() << ".\n";
        if (badRows > 0) {
            out << "Left out " << badRows << (badRows == 1 ? " bad row" : " bad rows")
                << ", listed above.\n";
        }
        if (!entries.Columns().ignored.empty()) {
            out << "Note: columns a ledger does not have were left out: "
                << joined(entries.Columns().ignored) << ".\n";
        }
        return 0;
    } catch (const Exception& e) {
        printError(err, e.what());
        return 1;
    }
}

int CheckLedger(const std::string& ledgerFile, std::ostream& out, std::ostream& err)
{
    const std::string file = orDefault(ledgerFile);
    std::vector<std::string> findings;
    std::error_code ec;
    int entries = -1;
    if (!fs::is_regular_file(file, ec)) {
        printError(err, "The ledger file does not exist: " + file + ".");
        return 1;
    }
    if (IsParadoxTableFile(file)) {
        findings.push_back(
            "It is a Paradox table, not a ledger of this version of Vandrel; convert it "
            "with: vandrel-table import-paradox "
            + file);
    } else {
        try {
            for (std::string problem : CheckTableIntegrity(file)) {
                std::replace(problem.begin(), problem.end(), '\n', ' ');
                findings.push_back("Integrity: " + problem);
            }
            // Values another program stored that the fields cannot show.
            const char* const names[] = { "ID", "Fecha", "Concepto", "Debe", "Haber" };
            constexpr std::size_t kListed = 20;
            std::size_t unreadable = 0;
            entries = 0;
            openBound(file)->FetchRange(std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max(),
                [&](std::int64_t rowId, std::vector<FieldValue>&& values, StoredRow&& stored) {
                    ++entries;
                    for (std::size_t i = 0; i < values.size() && i < stored.size(); ++i) {
                        std::string problem;
                        if (IsNullValue(values[i]) && stored[i].type != StoredValue::Type::Null) {
                            problem = std::string(names[i]) + " holds " + storedText(stored[i])
                                + ", which Vandrel shows as empty";
                        } else if (const auto* text = std::get_if<std::string>(&values[i]); text
                                   && stored[i].type == StoredValue::Type::Text
                                   && *text != stored[i].bytes) {
                            problem = std::string(names[i]) + " has "
                                + std::to_string(Utf8Length(stored[i].bytes))
                                + " characters; Vandrel shows the first 80";
                        }
                        if (!problem.empty() && ++unreadable <= kListed) {
                            findings.push_back(
                                "Entry at row " + std::to_string(rowId) + ": " + problem);
                        }
                    }
                });
            if (unreadable > kListed) {
                findings.push_back("... and " + std::to_string(unreadable - kListed)
                    + " more values Vandrel cannot show.");
            }
        } catch (const Exception& e) {
            std::string text = e.what();
            std::replace(text.begin(), text.end(), '\n', ' ');
            findings.push_back(text);
        }
    }
    if (findings.empty()) {
        out << file << ": sound, " << entries << (entries == 1 ? " entry" : " entries") << ".\n";
        return 0;
    }
    for (const auto& f : findings) {
        out << file << ": " << f << "\n";
    }
    return 1;
}

} // namespace vandrel
