#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/locale/Currency.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

class TTable;

/// The kinds of value a field or a stored column holds.
enum class FieldKind {
    AutoInc,
    Integer,
    Date,
    String,
    Currency,
    Float,
    Unknown,
};

/// One field of a data set. It holds no value itself: every read and write
/// goes to the data set's active record buffer, so the same field object
/// serves the current record, the record being edited and, while the data
/// set computes calculated fields for a displayed row, that row.
class TField {
public:
    TField(std::string fieldName, FieldKind kind, int size = 0);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return m_fieldName; }
    FieldKind DataType() const { return m_kind; }
    /// Characters for a string field; 0 for the others.
    int Size() const { return m_size; }

    /// Characters the field's display takes, for default column widths.
    int DisplayWidth = 10;
    /// A calculated field lives only in memory; OnCalcFields sets it.
    bool Calculated = false;
    /// A read-only field refuses typed text; the grid does not edit it.
    bool ReadOnly = false;
    /// For a calculated field, the stored fields whose sum, each times its
    /// sign (+1 or -1) and an empty one counting as 0, orders it when the
    /// rows are sorted by it; empty: the rows cannot be sorted by it.
    std::vector<std::pair<const TField*, int>> SortBy;

    /// Runs after a new value is placed in the record and before it is kept:
    /// throwing puts the old value back and lets the error through.
    std::function<void(TField&)> OnValidate;

    /// Binds the field to a data set, which then owns nothing of it but lists it.
    void SetDataSet(TTable* dataSet);
    TTable* DataSet() const { return m_dataSet; }
    /// Position of the field's value in a record buffer; -1 when unbound.
    int Index() const { return m_index; }

    bool IsNull() const;
    /// Empties the field (data set in edit or insert state, or computing).
    void Clear();

    virtual std::string AsString() const;
    virtual void SetAsString(std::string_view value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    /// The value as Currency; throws EDatabaseError when it is out of range.
    virtual Currency AsCurrency() const;
    virtual void SetAsCurrency(Currency value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual std::int64_t AsInteger() const;
    virtual void SetAsInteger(std::int64_t value);

    /// The text a browsing cell shows.
    virtual std::string DisplayText() const;
    /// The text a cell editor starts with; read back by SetText it gives
    /// the same value (a date carries its four-digit year).
    virtual std::string Text() const;
    /// Applies typed text; throws EDatabaseError with the field's message
    /// when the text is not a value of the field. Empty text empties it.
    virtual void SetText(std::string_view text);
    /// Whether the character can be part of the field's text at all; a cell
    /// editor refuses others with a beep (whether the field may be changed is
    /// another matter).
    virtual bool IsValidChar(char32_t ch) const;

    /// The raw value in the active record buffer.
    const FieldValue& Value() const;
    /// Places a raw value in the active record buffer through the data set's
    /// checks (state, read-only, validation, recalculation, notification).
    void SetValue(FieldValue value);

protected:
    friend class TTable;

private:
    std::string m_fieldName;
    FieldKind m_kind;
    int m_size;
    TTable* m_dataSet = nullptr;
    int m_index = -1;
};

/// The engine-assigned entry number.
class TAutoIncField : public TField {
public:
    explicit TAutoIncField(std::string fieldName);
};

/// A whole day: a time of day written into it is dropped.
class TDateField : public TField {
public:
    explicit TDateField(std::string fieldName);
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    std::string AsString() const override;
    void SetAsString(std::string_view value) override;
    std::string DisplayText() const override;
    std::string Text() const override;
    void SetText(std::string_view text) override;
};

/// Text of at most Size characters (not bytes): a longer value is cut.
class TStringField : public TField {
public:
    TStringField(std::string fieldName, int size);
    void SetAsString(std::string_view value) override;
    std::string DisplayText() const override;
    std::string Text() const override;
    void SetText(std::string_view text) override;
};

/// A money amount held as an 8-byte floating value, shown as currency.
class TCurrencyField : public TField {
public:
    explicit TCurrencyField(std::string fieldName);
    std::string AsString() const override;
    void SetAsString(std::string_view value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    Currency AsCurrency() const override;
    void SetAsCurrency(Currency value) override;
    std::int64_t AsInteger() const override;
    void SetAsInteger(std::int64_t value) override;
    std::string DisplayText() const override;
    std::string Text() const override;
    void SetText(std::string_view text) override;
    bool IsValidChar(char32_t ch) const override;
};

/// The first `count` characters of UTF-8 text (whole code points).
std::string Utf8Prefix(std::string_view text, std::size_t count);
/// Code points in UTF-8 text.
std::size_t Utf8Length(std::string_view text);

} // namespace vandrel
