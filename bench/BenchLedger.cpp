/*
 * Writes the benchmark ledgers from a seeded sequence of numbers and keeps them in a cache folder,
 * and holds helpers for size names, the page cache and the process's memory figures. A request for
 * a path goes through a map kept for the process to makeOnce, which writes a ledger only when the
 * cache has none; the writable variant copies that file once for each size. What a ledger holds
 * depends on the order in which numbers are drawn, so a change to the drawing needs a new version
 * number.
 */
#include "BenchLedger.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "TemporaryFolder.h"
#include "ledger/LedgerTable.h"

namespace vandrel::bench {

namespace fs = std::filesystem;

namespace {

// Bump when the rows made below change, so that old caches are not used.
constexpr int kLedgerVersion = 3;

// The first variable that is set and not empty decides; an empty one counts as unset. With none of
// the three the cache goes into the system's temporary folder.
fs::path cacheRoot()
{
    if (const char* own = std::getenv("VANDREL_BENCH_CACHE"); own && *own) {
        return own;
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        return fs::path(xdg) / "vandrel-bench";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".cache" / "vandrel-bench";
    }
    return fs::temp_directory_path() / "vandrel-bench";
}

// Whatever changes the content is in the name, so that ledgers which differ do not share a folder:
// 10000 entries with seed 29 and version 3 give ledger-10000-seed29-v3.
std::string folderName(int entries, int version)
{
    return "ledger-" + std::to_string(entries) + "-seed" + std::to_string(kBenchSeed) + "-v"
        + std::to_string(version);
}

fs::path folderFor(int entries)
{
    return cacheRoot() / folderName(entries, kLedgerVersion);
}

// SplitMix64: the same numbers from the same seed on every machine and
// library, which the standard's distributions do not promise.
class Numbers {
public:
    explicit Numbers(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next()
    {
        // The state moves on by a fixed odd step and only the copy in z is mixed, so no state
        // comes back before 2^64 draws.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// A number in [0, n).
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t m_state;
};

// The words a household's entries are written with; none holds the finding
// texts, so those match only where they are put.
// clang-format off
constexpr std::array kWords {
    "Pago", "recibo", "luz", "agua", "gas", "alquiler", "piso", "nómina", "marzo", "junio",
    "factura", "teléfono", "seguro", "coche", "gasolina", "supermercado", "farmacia", "médico",
    "colegio", "libros", "regalo", "cumpleaños", "cena", "restaurante", "viaje", "tren", "autobús",
    "hotel", "comunidad", "impuesto", "IBI", "transferencia", "a", "de", "del", "la", "el", "por",
    "para", "Mercadona", "ferretería", "peluquería", "gimnasio", "cuota", "préstamo", "hipoteca",
    "intereses", "devolución", "Hacienda", "taller", "reparación", "lavadora", "ropa", "zapatos",
    "niños", "abuela", "Ana", "Luis", "José", "María", "dentista", "óptica", "suscripción",
    "periódico", "revista", "efectivo", "cajero", "ingreso", "venta", "bicicleta", "mueble",
    "cocina", "baño", "pintura", "jardín", "veterinario", "perro", "gato", "lotería", "donativo",
};
// clang-format on

// A concept of 3 to 80 characters, words until its length is reached.
std::string conceptText(Numbers& numbers)
{
    // below(78) gives 0 to 77, hence 3 to 80.
    const std::size_t length = 3 + numbers.below(78);
    // Built from code points, so that the length counts characters and the cut below cannot split
    // a two-byte letter.
    std::u32string text;
    while (text.size() < length) {
        if (!text.empty()) {
            text += U' ';
        }
        const std::string_view word = kWords[numbers.below(kWords.size())];
        for (std::size_t i = 0; i < word.size(); ++i) {
            const auto c = static_cast<unsigned char>(word[i]);
            if (c < 0x80) {
                text += c;
            } else {
                // The words are Latin-1 letters: two bytes each.
                text += static_cast<char32_t>(((c & 0x1F) << 6) | (word[++i] & 0x3F));
            }
        }
    }
    // The last word may run past the length and is cut. A cut just behind a separating space would
    // leave the space at the end; a full stop takes its place, which keeps the length and ends the
    // loop after one pass.
    text.resize(length);
    while (text.back() == U' ') {
        text.back() = U'.';
    }
    std::string utf8;
    for (const char32_t c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Two bytes are enough for Latin-1 letters: é, 0xE9, becomes 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// Entries as a person keeps them: each on a day anywhere in thirty years
// (not in the order of their IDs), concepts of every length, amounts with
// cents on either side; the last entry alone holds kFindOnlyLast.
void writeLedger(const std::string& path, int entries)
{
    Numbers numbers(kBenchSeed);
    int n = 0;
    const TDateTime start = EncodeDate(kBenchFirstYear, 1, 1);
    const auto days
        = static_cast<std::uint64_t>(EncodeDate(kBenchFirstYear + kBenchYears, 1, 1) - start);
    // The callback fills one row a call and ends the table by returning false; n and numbers carry
    // on from one call to the next.
    CreateTableFile(path, kLedgerTableName, LedgerDefinition(), [&](std::vector<FieldValue>& row) {
        if (n == entries) {
            return false;
        }
        // The day is drawn before the concept, the kind and the amounts. Another order would make
        // another ledger from the same seed.
        row[1] = start + static_cast<double>(numbers.below(days));
        row[2] = n == entries - 1 ? std::string("Cierre del año ") + kFindOnlyLast
                                  : conceptText(numbers);
        // Kinds 0 to 4 fill the first amount, 6 to 9 the second and 5 both, so about one entry in
        // ten has an amount on either side.
        const std::uint64_t kind = numbers.below(10);
        // 1 to 250000 cents, that is 0.01 to 2500.00, so an amount that is present is not zero.
        const auto cents = [&] { return static_cast<double>(1 + numbers.below(250'000)) / 100.0; };
        row[3] = kind < 6 ? FieldValue(cents()) : FieldValue();
        row[4] = kind >= 5 ? FieldValue(cents()) : FieldValue();
        ++n;
        return true;
    });
}

// A file under the final name counts as whole without being opened, which holds because it gets
// that name only by the rename at the end.
std::string makeOnce(int entries)
{
    const fs::path folder = folderFor(entries);
    const fs::path file = folder / kLedgerFileName;
    if (fs::exists(file)) {
        return file.string();
    }
    fs::create_directories(folder);
    // Ledgers of earlier versions with this size and seed are of no more use and would fill the
    // disk. One that cannot be removed does not stop the run.
    for (int old = 1; old < kLedgerVersion; ++old) {
        std::error_code ec;
        fs::remove_all(cacheRoot() / folderName(entries, old), ec);
    }
    // Written beside its place and renamed into it only when whole.
    const fs::path partial = folder / (std::string(kLedgerFileName) + ".partial");
    fs::remove(partial);
    writeLedger(partial.string(), entries);
    fs::rename(partial, file);
    return file.string();
}

} // namespace

// The reference stays valid while other sizes are added, since a map does not move its elements.
// The cache folder is looked at once for each size in a process.
const std::string& BenchLedgerPath(int entries)
{
    static std::map<int, std::string> made;
    auto it = made.find(entries);
    if (it == made.end()) {
        it = made.emplace(entries, makeOnce(entries)).first;
    }
    return it->second;
}

const std::string& WritableBenchLedgerPath(int entries)
{
    struct Copy {
        // Declared before path, because members are initialised in this order and path is taken
        // from the folder.
        vandrel::testing::TemporaryFolder dir { "bench" };
        std::string path;
        explicit Copy(int n)
            : path(dir.file(kLedgerFileName))
        {
            fs::copy_file(BenchLedgerPath(n), path);
        }
    };
    static std::map<int, std::unique_ptr<Copy>> made;
    // A size asked for the first time gets a null pointer here, which the test below takes as not
    // copied yet.
    auto& copy = made[entries];
    if (!copy) {
        copy = std::make_unique<Copy>(entries);
    }
    return copy->path;
}

bool BenchLedgerMade(int entries)
{
    return fs::exists(folderFor(entries) / kLedgerFileName);
}

std::string BenchLedgerFolder(int entries)
{
    return fs::path(BenchLedgerPath(entries)).parent_path().string();
}

// The pages are written back first, because the advice drops only those that the disk already has.
// A file that cannot be opened is passed over without a word.
void DropFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Only whole multiples are shortened: 2000000 gives 2M, 1500000 gives 1500k, and 1234 stays 1234.
std::string SizeName(long entries)
{
    if (entries >= 1'000'000 && entries % 1'000'000 == 0) {
        return std::to_string(entries / 1'000'000) + "M";
    }
    if (entries >= 1000 && entries % 1000 == 0) {
        return std::to_string(entries / 1000) + "k";
    }
    return std::to_string(entries);
}

// The kernel counts in pages here, total size first and resident size second. When the file cannot
// be read the result is 0.
long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Goes through the file word by word until the key turns up; the number behind it is in kB.
// Without the key the result is 0.
long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

} // namespace vandrel::bench
