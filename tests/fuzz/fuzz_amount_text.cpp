// Typed amount text of any bytes under the test regional settings: the
// reader never crashes, accepts only finite values, and the edit text the
// program writes for an accepted amount reads back as an amount written the
// same way; the display formats take every accepted amount.
//
// Input: one byte choosing the settings and the currency decimals (0 to 4),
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
    if (size < 1) {
        return 0;
    }
    static const FormatSettings settings[] = {
        testing::SpanishSettings(),
        testing::AmericanSettings(),
        testing::IsoStyleSettings(),
    };
    FormatSettings fs = settings[data[0] % 3];
    fs.CurrencyDecimals = data[0] / 3 % 5;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto amount = ParseAmountText(text, fs);
    if (!amount) {
        return 0;
    }
    FUZZ_CHECK(std::isfinite(*amount));

    const std::string fixed = FormatFixedText(*amount, fs);
    const auto back = ParseAmountText(fixed, fs);
    FUZZ_CHECK(back && FormatFixedText(*back, fs) == fixed);
    FUZZ_CHECK(!FormatCurrencyText(*amount, fs).empty());
    FUZZ_CHECK(!FormatGeneralNumber(*amount, fs).empty());
    return 0;
}
