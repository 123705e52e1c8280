// Typed date text of any bytes under the test regional settings: the reader
// never crashes, accepts only whole days of years 1 to 9999, and reads the
// text the program writes for an accepted day back as the same day.
//
// Input: one byte choosing the settings, one the current year (1900 + n),
// then the text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "TestFormatSettings.h"
#include "platform/locale/TextRules.h"

using namespace vandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    static const FormatSettings settings[] = {
        testing::SpanishSettings(),
        testing::AmericanSettings(),
        testing::IsoStyleSettings(),
    };
    const FormatSettings& fs = settings[data[0] % 3];
    const int currentYear = 1900 + data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto day = ParseDateText(text, fs, currentYear);
    if (!day) {
        return 0;
    }
    FUZZ_CHECK(std::floor(*day) == *day);
    FUZZ_CHECK(*day >= EncodeDate(1, 1, 1) && *day <= EncodeDate(9999, 12, 31));

    const auto again = ParseDateText(FormatShortDateFullYear(*day, fs), fs, currentYear);
    FUZZ_CHECK(again && *again == *day);
    FUZZ_CHECK(!FormatShortDate(*day, fs).empty());
    return 0;
}
