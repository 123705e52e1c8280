#include "platform/locale/FormatSettings.h"

#include <climits>
#include <clocale>
#include <string_view>

#include <langinfo.h>

namespace vandrel {

namespace {

// The C library describes a negative currency layout by three flags; the
// settings by one code. Rows: n_sign_posn (0 parentheses, 1 sign before
// everything, 2 sign after everything, 3 sign just before the symbol, 4 sign
// just after it). Columns: n_sep_by_space (0 no blank, 1 a blank between
// symbol and number, 2 a blank between sign and symbol where they touch,
// else between symbol and number). Each row's comment shows the three codes;
// "~" marks a layout no code has, replaced by the nearest one.
// clang-format off
constexpr int negativeSymbolFirst[5][3] = {
    { 0, 14, 14 }, // ($1)   ($ 1)          ($ 1)
    { 1,  9,  9 }, // -$1    -$ 1           ~"- $1": -$ 1
    { 3, 11, 11 }, // $1-    $ 1-           $ 1-
    { 1,  9,  1 }, // -$1    -$ 1           ~"- $1": -$1
    { 2, 12, 12 }, // $-1    ~"$- 1": $ -1  $ -1
};
constexpr int negativeSymbolLast[5][3] = {
    { 4, 15, 15 }, // (1$)   (1 $)          (1 $)
    { 5,  8,  8 }, // -1$    -1 $           -1 $
    { 7, 10, 10 }, // 1$-    1 $-           ~"1$ -": 1 $-
    { 6, 13, 13 }, // 1-$    ~"1 -$": 1- $  1- $
    { 7, 10, 10 }, // 1$-    1 $-           ~"1$ -": 1 $-
};
// clang-format on

bool isSet(char flag)
{
    return flag != CHAR_MAX;
}

int currencyFormatOf(const lconv& lc, int fallback)
{
    if (!isSet(lc.p_cs_precedes) || !isSet(lc.p_sep_by_space)) {
        return fallback;
    }
    const bool symbolFirst = lc.p_cs_precedes == 1;
    // With no positive sign, both kinds of blank fall between symbol and number.
    const bool blank = lc.p_sep_by_space != 0;
    if (symbolFirst) {
        return blank ? 2 : 0;
    }
    return blank ? 3 : 1;
}

int negCurrFormatOf(const lconv& lc, int fallback)
{
    if (!isSet(lc.n_cs_precedes) || !isSet(lc.n_sep_by_space) || !isSet(lc.n_sign_posn)) {
        return fallback;
    }
    const int position = static_cast<unsigned char>(lc.n_sign_posn);
    const int separation = static_cast<unsigned char>(lc.n_sep_by_space);
    if (position < 0 || position > 4 || separation < 0 || separation > 2) {
        return fallback;
    }
    return lc.n_cs_precedes == 1 ? negativeSymbolFirst[position][separation]
                                 : negativeSymbolLast[position][separation];
}

// One conversion of a strftime format: its letter, with flags, width and the
// E/O modifiers skipped; `unpadded` tells whether the '-' flag asked for no
// leading zero. Returns 0 at a bare trailing '%'.
char nextConversion(std::string_view format, std::size_t& i, bool& unpadded)
{
    ++i; // the '%'
    unpadded = false;
    while (i < format.size()
        && (format[i] == '-' || format[i] == '_' || format[i] == '0' || format[i] == '^'
            || format[i] == '#' || (format[i] >= '1' && format[i] <= '9') || format[i] == 'E'
            || format[i] == 'O')) {
        unpadded = unpadded || format[i] == '-';
        ++i;
    }
    return i < format.size() ? format[i++] : '\0';
}

// Builds a d/m/y or h/n/s letter format from strftime text. Each field
// becomes its letters; between two fields stands the separator mark, and the
// first literal text found between two fields is kept as the separator
// itself. Other literal text (before the first field, after the last, around
// the AM/PM marker) is kept, quoted if it holds letters, or dropped when
// `keepOtherText` is false.
class LetterFormatBuilder {
public:
    LetterFormatBuilder(char separatorMark, bool keepOtherText)
        : m_mark(separatorMark)
        , m_keepOtherText(keepOtherText)
    {
    }

    void literal(char c) { m_pending += c; }

    // A field that takes part in separating (day, month, year, hour, ...).
    void field(std::string_view letters)
    {
        if (m_fields > 0 && m_lastWasField) {
            if (m_separator.empty()) {
                m_separator = m_pending;
            }
            m_letters += m_mark;
        } else {
            flushLiteral();
        }
        m_pending.clear();
        m_letters += letters;
        ++m_fields;
        m_lastWasField = true;
    }

    // A marker that stands apart from the separators (AM/PM).
    void marker(std::string_view letters)
    {
        flushLiteral();
        m_letters += letters;
        m_lastWasField = false;
    }

    void finish() { flushLiteral(); }

    int fields() const { return m_fields; }
    const std::string& letters() const { return m_letters; }
    const std::string& separator() const { return m_separator; }

private:
    void flushLiteral()
    {
        if (m_pending.empty() || !m_keepOtherText) {
            m_pending.clear();
            return;
        }
        bool needsQuotes = false;
        for (char c : m_pending) {
            needsQuotes
                = needsQuotes || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == m_mark;
        }
        if (needsQuotes && m_pending.find('"') == std::string::npos) {
            m_letters += '"' + m_pending + '"';
        } else if (!needsQuotes) {
            m_letters += m_pending;
        }
        m_pending.clear();
    }

    char m_mark;
    bool m_keepOtherText;
    std::string m_letters;
    std::string m_pending;
    std::string m_separator;
    int m_fields = 0;
    bool m_lastWasField = false;
};

void buildDate(std::string_view format, LetterFormatBuilder& out, int depth = 0)
{
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out.literal(format[i++]);
            continue;
        }
        bool unpadded = false;
        switch (nextConversion(format, i, unpadded)) {
        case 'd':
            out.field(unpadded ? "d" : "dd");
            break;
        case 'e':
            out.field("d");
            break;
        case 'm':
            out.field(unpadded ? "m" : "mm");
            break;
        // Month names become numbers: the date rules read numbers only.
        case 'b':
        case 'B':
        case 'h':
            out.field("mm");
            break;
        case 'y':
            out.field("yy");
            break;
        case 'Y':
        case 'G':
            out.field("yyyy");
            break;
        case 'F':
            if (depth == 0) {
                buildDate("%Y-%m-%d", out, 1);
            }
            break;
        case 'D':
            if (depth == 0) {
                buildDate("%m/%d/%y", out, 1);
            }
            break;
        case '%':
            out.literal('%');
            break;
        default:
            // Weekday names and the like have no place in a numeric date.
            break;
        }
    }
}

void buildTime(std::string_view format, std::string_view twelveHourFormat, LetterFormatBuilder& out,
    int depth = 0)
{
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out.literal(format[i++]);
            continue;
        }
        bool unpadded = false;
        switch (nextConversion(format, i, unpadded)) {
        case 'H':
        case 'I':
            out.field(unpadded ? "h" : "hh");
            break;
        case 'k':
        case 'l':
            out.field("h");
            break;
        case 'M':
            out.field(unpadded ? "n" : "nn");
            break;
        case 'S':
            out.field(unpadded ? "s" : "ss");
            break;
        case 'p':
        case 'P':
            out.marker("AMPM");
            break;
        case 'T':
            if (depth == 0) {
                buildTime("%H:%M:%S", twelveHourFormat, out, 1);
            }
            break;
        case 'R':
            if (depth == 0) {
                buildTime("%H:%M", twelveHourFormat, out, 1);
            }
            break;
        case 'r':
            if (depth == 0) {
                buildTime(twelveHourFormat.empty() ? "%I:%M:%S %p" : twelveHourFormat,
                    twelveHourFormat, out, 1);
            }
            break;
        case '%':
            out.literal('%');
            break;
        default:
            break;
        }
    }
}

} // namespace

LetterFormat DateFormatFromStrftime(std::string_view format)
{
    LetterFormatBuilder date('/', false);
    buildDate(format, date);
    date.finish();
    if (date.fields() == 0) {
        return {};
    }
    return { date.letters(), date.separator().empty() ? "/" : date.separator() };
}

LetterFormat TimeFormatFromStrftime(std::string_view format, std::string_view twelveHourFormat)
{
    LetterFormatBuilder time(':', true);
    buildTime(format, twelveHourFormat, time);
    time.finish();
    if (time.fields() == 0) {
        return {};
    }
    return { time.letters(), time.separator().empty() ? ":" : time.separator() };
}

FormatSettings ReadFormatSettings()
{
    FormatSettings fs;
    // localeconv() answers the numeric fields from LC_NUMERIC and the
    // monetary ones from LC_MONETARY; nl_langinfo the time fields from
    // LC_TIME. So each category is honoured on its own.
    const lconv& lc = *std::localeconv();

    fs.CurrencyString = lc.currency_symbol != nullptr ? lc.currency_symbol : "";
    fs.CurrencyFormat = currencyFormatOf(lc, fs.CurrencyFormat);
    fs.NegCurrFormat = negCurrFormatOf(lc, fs.NegCurrFormat);
    fs.CurrencyDecimals = isSet(lc.frac_digits) && lc.frac_digits >= 0 ? lc.frac_digits : 2;

    // The separators come from LC_NUMERIC alone, for amounts of money too:
    // mixing in LC_MONETARY's could give one character both meanings.
    const std::string decimal = lc.decimal_point != nullptr ? lc.decimal_point : "";
    fs.DecimalSeparator = decimal.empty() ? "." : decimal;
    const std::string thousands = lc.thousands_sep != nullptr ? lc.thousands_sep : "";
    fs.ThousandSeparator = thousands == fs.DecimalSeparator ? "" : thousands;

    // nl_langinfo's buffer may be reused by the next call: copy each answer.
    const std::string dateFormat = nl_langinfo(D_FMT);
    const std::string timeFormat = nl_langinfo(T_FMT);
    const std::string twelveHourFormat = nl_langinfo(T_FMT_AMPM);
    if (LetterFormat date = DateFormatFromStrftime(dateFormat); !date.letters.empty()) {
        fs.ShortDateFormat = date.letters;
        fs.DateSeparator = date.separator;
    }
    if (LetterFormat time = TimeFormatFromStrftime(timeFormat, twelveHourFormat);
        !time.letters.empty()) {
        fs.LongTimeFormat = time.letters;
        fs.TimeSeparator = time.separator;
    }

    const std::string am = nl_langinfo(AM_STR);
    const std::string pm = nl_langinfo(PM_STR);
    if (!am.empty() && !pm.empty()) {
        fs.TimeAMString = am;
        fs.TimePMString = pm;
    }
    return fs;
}

} // namespace vandrel
