/*
 * Turns the raw values in a data set's active record buffer into numbers, dates, amounts and text,
 * and turns typed or assigned values back into raw ones. Reads pass through Value, which asks the
 * bound TTable for the active buffer's entry; writes end in SetValue, which hands them to the
 * table's own checks. Subclasses convert and check before that point, so a refused text throws
 * with the record untouched. A field must be bound before it is written, while an unbound one
 * reads as null and formats with default settings.
 */
#include "platform/db/TField.h"

#include <charconv>
#include <cmath>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TTable.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

// Value returns a reference, so an unbound field needs a null that outlives the call.
const FieldValue kNull {};

const char* const kInvalidFloat = "'%s' is not a valid floating point value for field '%s'";
const char* const kInvalidDate = "'%s' is not a valid date";
const char* const kOutOfRange = "'%s' is out of range for field '%s'";
const char* const kValueOutOfRange = "The value of field '%s' is out of range";

const FormatSettings& formatsOf(const TField& f)
{
    static const FormatSettings defaults;
    return f.DataSet() ? f.DataSet()->GetFormatSettings() : defaults;
}

std::string integerText(std::int64_t v)
{
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room and ec needs no look.
    char buf[24];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, ptr);
}

// The first code point of UTF-8 text, 0 for empty text.
char32_t firstCodePoint(std::string_view s)
{
    if (s.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(s[0]);
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For D9 AB,
    // extra is 1, D9 & 1F gives 19, and shifting by 6 and adding 2B gives U+066B. The loop also
    // stops at the end of the text, so a cut sequence is not read past.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int i = 1; i <= extra && i < static_cast<int>(s.size()); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    return cp;
}

} // namespace

// Counts the bytes that are not continuation bytes (10xxxxxx), so the two bytes of "é" count once.
std::size_t Utf8Length(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string Utf8Prefix(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts only where the next character starts, so the last one kept has all its bytes:
            // "aéb" with count 2 stops at byte 3 and gives "aé".
            if (seen == count) {
                return std::string(text.substr(0, i));
            }
            ++seen;
        }
    }
    return std::string(text);
}

// --- TField -----------------------------------------------------------------

TField::TField(std::string fieldName, FieldKind kind, int size)
    : m_fieldName(std::move(fieldName))
    , m_kind(kind)
    , m_size(size)
{
}

TField::~TField() = default;

// The table sets the field's data set and index itself, and throws when it is open. Null changes
// nothing: it does not unbind the field.
void TField::SetDataSet(TTable* dataSet)
{
    if (dataSet) {
        dataSet->AddField(this);
    }
}

// The reference points into the table's active buffer; copy the value before a write or a move,
// which may change what stands there.
const FieldValue& TField::Value() const
{
    return m_dataSet ? m_dataSet->ActiveValue(*this) : kNull;
}

void TField::SetValue(FieldValue value)
{
    if (!m_dataSet) {
        throw EDatabaseError(FormatMessage("Field '%s' has no dataset", { m_fieldName }));
    }
    m_dataSet->SetFieldValue(*this, std::move(value));
}

bool TField::IsNull() const
{
    return IsNullValue(Value());
}

void TField::Clear()
{
    SetValue(FieldValue {});
}

// Goes by the type the value actually has, not by the field's kind; null gives empty text.
std::string TField::AsString() const
{
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return integerText(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return FormatGeneralNumber(*d, formatsOf(*this));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    return {};
}

void TField::SetAsString(std::string_view value)
{
    SetValue(std::string(value));
}

// Null and text both read as 0, so a caller that must tell an empty field from a zero asks IsNull
// first.
double TField::AsFloat() const
{
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    return 0.0;
}

void TField::SetAsFloat(double value)
{
    SetValue(value);
}

Currency TField::AsCurrency() const
{
    const auto c = Currency::fromDouble(AsFloat());
    if (!c) {
        throw EDatabaseError(FormatMessage(kValueOutOfRange, { m_fieldName }));
    }
    return *c;
}

// Goes through the virtual SetAsFloat, so a subclass's check there applies too.
void TField::SetAsCurrency(Currency value)
{
    SetAsFloat(value.toDouble());
}

TDateTime TField::AsDateTime() const
{
    return AsFloat();
}

void TField::SetAsDateTime(TDateTime value)
{
    SetValue(value);
}

std::int64_t TField::AsInteger() const
{
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return *i;
    }
    return 0;
}

void TField::SetAsInteger(std::int64_t value)
{
    SetValue(value);
}

std::string TField::DisplayText() const
{
    return AsString();
}

std::string TField::Text() const
{
    return AsString();
}

// Here SetText calls SetAsString; the date and currency fields do the reverse and override both.
// Overriding just SetAsString to call SetText would recurse without end.
void TField::SetText(std::string_view text)
{
    SetAsString(text);
}

bool TField::IsValidChar(char32_t) const
{
    return true;
}

// --- TAutoIncField ------------------------------------------------------------

TAutoIncField::TAutoIncField(std::string fieldName)
    : TField(std::move(fieldName), FieldKind::AutoInc)
{
    // Makes the table refuse assignments through SetValue; a save puts the engine's number
    // straight into the buffer instead.
    ReadOnly = true;
}

// --- TDateField -----------------------------------------------------------------

TDateField::TDateField(std::string fieldName)
    : TField(std::move(fieldName), FieldKind::Date)
{
}

TDateTime TDateField::AsDateTime() const
{
    const FieldValue& v = Value();
    const auto* d = std::get_if<double>(&v);
    return d ? *d : 0.0;
}

void TDateField::SetAsDateTime(TDateTime value)
{
    SetValue(DateOf(value));
}

// Null is tested first because AsDateTime gives 0 for it, which would print as a real date.
std::string TDateField::AsString() const
{
    return IsNull() ? std::string() : FormatShortDate(AsDateTime(), formatsOf(*this));
}

void TDateField::SetAsString(std::string_view value)
{
    SetText(value);
}

std::string TDateField::DisplayText() const
{
    return AsString();
}

std::string TDateField::Text() const
{
    // The editor's text is read back when the user saves: with a two-digit
    // year it would land in today's century, whatever century it came from.
    return IsNull() ? std::string() : FormatShortDateFullYear(AsDateTime(), formatsOf(*this));
}

void TDateField::SetText(std::string_view text)
{
    if (IsBlank(text)) {
        Clear();
        return;
    }
    // The year comes from the table's clock, so SetClock governs it. Without a table, day 0's year
    // merely lets the parsing run, as SetValue then throws.
    const int year = DataSet() ? DecodeDate(DataSet()->Today()).year : DecodeDate(0).year;
    const auto date = ParseDateText(text, formatsOf(*this), year);
    if (!date) {
        throw EDatabaseError(FormatMessage(kInvalidDate, { text }));
    }
    SetValue(*date);
}

// --- TStringField -----------------------------------------------------------------

TStringField::TStringField(std::string fieldName, int size)
    : TField(std::move(fieldName), FieldKind::String, size)
{
}

// A Size of 0 means no limit. The limit counts code points: with Size 3, "añbc" is stored as
// "añb", which is 4 bytes.
void TStringField::SetAsString(std::string_view value)
{
    if (Size() > 0 && Utf8Length(value) > static_cast<std::size_t>(Size())) {
        SetValue(Utf8Prefix(value, static_cast<std::size_t>(Size())));
    } else {
        SetValue(std::string(value));
    }
}

std::string TStringField::DisplayText() const
{
    return AsString();
}

std::string TStringField::Text() const
{
    return AsString();
}

void TStringField::SetText(std::string_view text)
{
    SetAsString(text);
}

// --- TCurrencyField ---------------------------------------------------------------

TCurrencyField::TCurrencyField(std::string fieldName)
    : TField(std::move(fieldName), FieldKind::Currency)
{
}

std::string TCurrencyField::AsString() const
{
    return IsNull() ? std::string() : FormatGeneralNumber(AsFloat(), formatsOf(*this));
}

void TCurrencyField::SetAsString(std::string_view value)
{
    SetText(value);
}

double TCurrencyField::AsFloat() const
{
    return TField::AsFloat();
}

void TCurrencyField::SetAsFloat(double value)
{
    // Whatever is stored must be readable as Currency, or no balance could
    // be formed from it.
    if (!Currency::fromDouble(value)) {
        throw EDatabaseError(FormatMessage(
            kOutOfRange, { FormatGeneralNumber(value, formatsOf(*this)), FieldName() }));
    }
    SetValue(value);
}

Currency TCurrencyField::AsCurrency() const
{
    return TField::AsCurrency();
}

// Skips the range check in SetAsFloat, since the value is a Currency already.
void TCurrencyField::SetAsCurrency(Currency value)
{
    SetValue(value.toDouble());
}

std::int64_t TCurrencyField::AsInteger() const
{
    const double v = AsFloat();
    // Written as a negation so that NaN, which fails every comparison, is refused too. The bound
    // lies just under the 64-bit limit, beyond which llround has no defined result. Halves round
    // away from zero: 2.5 gives 3, -2.5 gives -3.
    if (!(std::fabs(v) < 9.2e18)) {
        throw EDatabaseError(FormatMessage(kValueOutOfRange, { FieldName() }));
    }
    return std::llround(v);
}

void TCurrencyField::SetAsInteger(std::int64_t value)
{
    SetAsFloat(static_cast<double>(value));
}

std::string TCurrencyField::DisplayText() const
{
    return IsNull() ? std::string() : FormatCurrencyText(AsFloat(), formatsOf(*this));
}

// Plain fixed text for the editor, where DisplayText uses the currency format.
std::string TCurrencyField::Text() const
{
    return IsNull() ? std::string() : FormatFixedText(AsFloat(), formatsOf(*this));
}

void TCurrencyField::SetText(std::string_view text)
{
    if (IsBlank(text)) {
        Clear();
        return;
    }
    const auto value = ParseAmountText(text, formatsOf(*this));
    if (!value) {
        throw EDatabaseError(FormatMessage(kInvalidFloat, { text, FieldName() }));
    }
    // Checked here rather than through SetAsFloat, so that the error quotes the text as typed, not
    // a reformatted number.
    if (!Currency::fromDouble(*value)) {
        throw EDatabaseError(FormatMessage(kOutOfRange, { text, FieldName() }));
    }
    SetValue(*value);
}

// Judges one character by itself; SetText decides whether the whole text is an amount. The
// separator is compared as a code point because it may take several bytes in UTF-8.
bool TCurrencyField::IsValidChar(char32_t ch) const
{
    return (ch >= U'0' && ch <= U'9') || ch == U'+' || ch == U'-' || ch == U'E' || ch == U'e'
        || ch == firstCodePoint(formatsOf(*this).DecimalSeparator);
}

} // namespace vandrel
