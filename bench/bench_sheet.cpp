// import-statement of a bank's xlsx download of 100,000 movements into the
// benchmark ledger of a million entries, the duplicate check included (the
// movements' days overlap the ledger's last year), beside import-csv of the
// same movements into a new, empty ledger in the same run. Each side runs as
// a process of its own; its figure is the median of three, its memory its
// peak resident size.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include <benchmark/benchmark.h>

#include "BenchImport.h"
#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "TemporaryFolder.h"
#include "platform/locale/DateTime.h"

using namespace vandrel;
using namespace vandrel::bench;
namespace fs = std::filesystem;

namespace {

// Builds one synthetic year of movements and writes it twice, as a workbook and as a CSV, so that
// both imports read the same data. Files does the work in its constructor: a single loop feeds the
// sheet XML, the shared strings and the CSV, then libzip packs the XML parts. files() keeps the
// one instance until the process ends, and the benchmark hands its paths to AddImportRows. Nothing
// in the data is random, so repeated runs import the same movements.
constexpr int kMovements = 100'000;

const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the r: namespace and as the stem of the relationship types, which append
// /officeDocument, /worksheet, /styles or /sharedStrings to it.
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct Files {
    // Must stay the first member: dir is initialized from it, and members are destroyed in reverse
    // order, so the folder outlives the paths that point into it.
    vandrel::testing::TemporaryFolder folder { "bench-sheet" };
    fs::path dir = folder.path();
    std::string workbook;
    std::string csv;

    Files()
    {
        workbook = (dir / "movimientos.xlsx").string();
        csv = (dir / "movimientos.csv").string();
        write();
    }

    // As a bank writes it: title rows, then Fecha, Fecha valor, Concepto,
    // Importe, Saldo; dates as date cells, amounts as numbers shown to the
    // cent, every text in the shared strings; newest first.
    void write() const
    {
        std::FILE* out = std::fopen(csv.c_str(), "wb");
        std::fputs("ID,Fecha,Concepto,Debe,Haber\n", out);
        std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\""
            + std::string(kMain) + "\" xmlns:r=\"" + kRel + "\"><sheetData>";
        std::string strings;
        int count = 0;
        // Appends the text and returns its zero-based index, which is what a cell of type s holds.
        // Equal texts are not merged, so the title gets 0, the headers 1 to 5 and the first
        // movement 6. The text goes in unescaped and must hold no XML special characters.
        auto shared = [&](const std::string& text) {
            strings += "<si><t>" + text + "</t></si>";
            return std::to_string(count++);
        };
        sheet += "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + shared("Movimientos de la cuenta")
            + "</v></c></row>";
        const char* header[] = { "Fecha", "Fecha valor", "Concepto", "Importe", "Saldo" };
        sheet += "<row r=\"3\">";
        for (int c = 0; c < 5; ++c) {
            sheet += std::string("<c r=\"") + static_cast<char>('A' + c) + "3\" t=\"s\"><v>"
                + shared(header[c]) + "</v></c>";
        }
        sheet += "</row>";
        const TDateTime first = EncodeDate(kBenchFirstYear + kBenchYears - 1, 1, 1);
        long long balance = 0;
        char buffer[512];
        // k counts down for newest first while r counts up from the row under the header, so k =
        // 99999 lands in row 4 and k = 0 in row 100003.
        for (int k = kMovements - 1, r = 4; k >= 0; --k, ++r) {
            // Spreads the movements evenly, 273 or 274 to a day: k = 273 gives 0.996 and stays on
            // 1 January, k = 274 gives 1.0001 and falls on the 2nd. The time is cut off because
            // %.0f below rounds: k = 200 gives 0.73, which would become 2 January in the workbook.
            const TDateTime day = DateOf(first + k * 365.0 / kMovements);
            // Amounts run from 1.00 to 2500.99 and are never zero. For k = 99999 the remainder is
            // 142081, so cents is 142181, or 1421.81.
            const long long cents = 100 + (k * 7919LL) % 250000;
            const bool charge = k % 5 != 0;
            balance += charge ? -cents : cents;
            const std::string text = "RECIBO " + std::to_string(k) + " COMERCIO DE PRUEBA";
            // A row comes to fewer than 300 characters, so the buffer holds it whole; longer cells
            // would be cut off by snprintf and break the XML. For k = 99999, C4 holds the index 6
            // and D4 holds -1421.81.
            std::snprintf(buffer, sizeof buffer,
                "<row r=\"%d\"><c r=\"A%d\" s=\"1\"><v>%.0f</v></c><c r=\"B%d\" s=\"1\"><v>%.0f</v>"
                "</c><c r=\"C%d\" t=\"s\"><v>%s</v></c><c r=\"D%d\" "
                "s=\"2\"><v>%s%lld.%02lld</v></c>"
                "<c r=\"E%d\" s=\"2\"><v>%lld.%02lld</v></c></row>",
                r, r, day, r, day, r, shared(text).c_str(), r, charge ? "-" : "", cents / 100,
                cents % 100, r, (balance < 0 ? -balance : balance) / 100,
                (balance < 0 ? -balance : balance) % 100);
            sheet += buffer;
            char amount[32];
            std::snprintf(amount, sizeof amount, "%lld.%02lld", cents / 100, cents % 100);
            // ID is left empty. The sign becomes a choice of column: a charge fills Debe and a
            // credit Haber, both as positive amounts. The text has no comma, so it needs no
            // quotes.
            std::fprintf(out, ",%s,%s,%s,%s\n", ToIsoDate(day).c_str(), text.c_str(),
                charge ? amount : "", charge ? "" : amount);
        }
        std::fclose(out);
        sheet += "</sheetData></worksheet>";
        const std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\""
            + std::string(kMain) + "\">" + strings + "</sst>";
        // The s attributes of the cells are positions in cellXfs of the styles part: 1 is the date
        // format, 2 the one with two decimals. Reordering those entries would turn dates into
        // plain numbers for a reader.
        const std::vector<std::pair<std::string, std::string>> parts = {
            { "[Content_Types].xml",
                "<?xml version=\"1.0\"?><Types "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>" },
            { "_rels/.rels",
                "<?xml version=\"1.0\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\""
                    + std::string(kRel)
                    + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>" },
            { "xl/workbook.xml",
                "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\""
                    + kRel
                    + "\"><sheets><sheet name=\"Movimientos\" sheetId=\"1\" "
                      "r:id=\"rId1\"/></sheets></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                "<?xml version=\"1.0\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\""
                    + std::string(kRel)
                    + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                      "Type=\""
                    + kRel + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\""
                    + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>" },
            { "xl/styles.xml",
                "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + std::string(kMain)
                    + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                      "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"3\"><xf "
                      "numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf "
                      "numFmtId=\"4\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>" },
            { "xl/worksheets/sheet1.xml", sheet },
            { "xl/sharedStrings.xml", sst },
        };
        int error = 0;
        // Truncating starts from an empty archive even if the file exists.
        zip_t* archive = zip_open(workbook.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) {
            FailRun("import-statement xlsx", "the workbook cannot be written");
        }
        for (const auto& [name, bytes] : parts) {
            // The last argument, 0, leaves the bytes owned by parts. libzip reads them only in
            // zip_close, so parts must live and stay unchanged until then.
            zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            zip_file_add(archive, name.c_str(), part, ZIP_FL_OVERWRITE);
        }
        // The archive is written to disk here, so write errors such as a full disk show up in this
        // result.
        if (zip_close(archive) != 0) {
            FailRun("import-statement xlsx", "the workbook cannot be written");
        }
    }
};

const Files& files()
{
    // Built on the first call, so a run that filters this benchmark out never generates the files.
    static const Files f;
    return f;
}

void BM_ImportXlsxBesideImportCsv(benchmark::State& state)
{
    // Fetched ahead of the loop to keep generating the files out of the timed part.
    const Files& f = files();
    for (auto _ : state) {
        AddImportRows(f.dir.string(), f.workbook, f.csv,
            "import-statement (xlsx, 100k movements), median of 3",
            "import-statement (xlsx) peak memory");
    }
    state.counters[kOwnRows] = 1;
}
// One iteration is enough, as the median is taken inside AddImportRows; more would add the same
// table rows again.
BENCHMARK(BM_ImportXlsxBesideImportCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
