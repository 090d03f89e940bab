/*
 * Lets the virtual tables of the combined query read, filter and write the rows of a source
 * dataset's row store. Query plans are kept as constraints with 1-based numbers. OpenScan copies a
 * plan, reads its argument values and converts each with PrepareItem into a compare kind; Seek
 * then walks the row store or a local index and tests the items with Holds and CompareField. Local
 * indexes are built on demand per field and collation, with NULL rows first and a fence of sampled
 * keys. FirstNotBelow and SetLocalRange use the fence to start and bound a walk. Every write makes
 * the indexes stale.
 */
#include "VirtualData.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include "vquery/SQLNumberText.h"
#include "platform/EConvertError.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "dbaccess/ExactDecimal.h"

namespace iqo {

namespace {

// What the comparison rules make of a column, by its data type.
enum class TColumnClass { None, Integer, Boolean, Float, Date, Extended, Currency, Decimal, TimeStamp, Text, Bytes };

// Fields with a negative ActualIndex compare as nothing. Integer types are checked before the
// switch. Types not listed fall back to their storage, where only text and byte storage give a
// class.
TColumnClass ClassOf(const TVirtualFieldDesc& field) {
    using F = TFieldType;
    if (field.ActualIndex < 0) return TColumnClass::None;
    if (IsIntegerType(field.DataType)) return TColumnClass::Integer;
    switch (field.DataType) {
        case F::Boolean: return TColumnClass::Boolean;
        case F::Single: case F::Double: return TColumnClass::Float;
        case F::Date: case F::Time: case F::DateTime: return TColumnClass::Date;
        case F::Extended: return TColumnClass::Extended;
        case F::Currency: case F::Bcd: return TColumnClass::Currency;
        case F::FmtBcd: return TColumnClass::Decimal;
        case F::TimeStamp: case F::TimeStampOffset: return TColumnClass::TimeStamp;
        default: break;
    }
    switch (field.Storage) {
        case TStorageClass::Text: return TColumnClass::Text;
        case TStorageClass::Bytes: return TColumnClass::Bytes;
        default: return TColumnClass::None;
    }
}

// A filter or write value read as a number: integers and floats as they are, text (and the
// bytes of a blob) as an integer or a decimal number.
struct TNumber {
    bool IsInteger = false;
    int64_t Integer = 0;
    // Always set, for an integer to its double value, so Float can be used whatever IsInteger
    // says.
    double Float = 0;
};

// Text is tried as an integer before a float. "12" gives the integer 12, and "1.5" and "1e3" give
// the floats 1.5 and 1000. A blob's bytes are read the same way, and NULL and other types give no
// number.
std::optional<TNumber> NumberOf(const TVirtualValue& v) {
    switch (v.ValueType) {
        case TVirtualType::vrInteger: return TNumber{true, v.IntValue, static_cast<double>(v.IntValue)};
        case TVirtualType::vrFloat: return TNumber{false, 0, v.FloatValue};
        case TVirtualType::vrString:
        case TVirtualType::vrBlob:
            if (const auto i = TryReadInt64(v.StrValue)) return TNumber{true, *i, static_cast<double>(*i)};
            if (const auto d = TryReadFloat(v.StrValue)) return TNumber{false, 0, *d};
            return std::nullopt;
        default: return std::nullopt;
    }
}

// 9.2e18: doubles below it in magnitude convert to int64 without overflow.
constexpr double kInt64Limit = 9.2e18;

// 3.0 gives 3. 3.5 and NaN give nothing (NaN differs from its trunc), and so do magnitudes from
// 9.2e18 up, so the cast cannot overflow.
std::optional<int64_t> IntegralOf(double d) {
    if (std::fabs(d) >= kInt64Limit || d != std::trunc(d)) return std::nullopt;
    return static_cast<int64_t>(d);
}

// Numbers come first, so "0" is false and "2.5" is true. Otherwise only the words true and false,
// trimmed, are read, compared by SameText.
std::optional<bool> BooleanOf(const TVirtualValue& v) {
    if (const auto n = NumberOf(v)) return n->IsInteger ? n->Integer != 0 : n->Float != 0;
    if (v.ValueType == TVirtualType::vrString) {
        if (SameText(Trim(v.StrValue), "true")) return true;
        if (SameText(Trim(v.StrValue), "false")) return false;
    }
    return std::nullopt;
}

// A day serial from a number or a date text.
std::optional<double> DateTimeOf(const TVirtualValue& v, const TFormatSettings& regional) {
    // Numbers and numeric text are serials as they stand, so "45000.5" is a serial and not a date
    // text. Other text goes to FilterDateTextToDateTime, which gives a value or raises, so a
    // string never yields an empty result here.
    if (v.ValueType == TVirtualType::vrInteger) return static_cast<double>(v.IntValue);
    if (v.ValueType == TVirtualType::vrFloat) return v.FloatValue;
    if (v.ValueType != TVirtualType::vrString) return std::nullopt;
    if (const auto d = TryReadFloat(v.StrValue)) return d;
    return FilterDateTextToDateTime(v.StrValue, regional);
}

// Numbers are given in the engine's spelling, so an error message or a stored text shows them as
// SQL would.
std::string TextOf(const TVirtualValue& v) {
    switch (v.ValueType) {
        case TVirtualType::vrInteger: return EngineNumberText(v.IntValue);
        case TVirtualType::vrFloat: return EngineNumberText(v.FloatValue);
        default: return v.StrValue;
    }
}

[[noreturn]] void RaiseNotNumber(const TVirtualValue& v, const char* kind) {
    throw EConvertError("'" + TextOf(v) + "' is not a valid " + kind + " value");
}

// c is the column value against the filter value. Operations other than these six hold for no row.
bool OperationHolds(TVirtualOperation op, int c) {
    switch (op) {
        case TVirtualOperation::Equal: return c == 0;
        case TVirtualOperation::Greater: return c > 0;
        case TVirtualOperation::Less: return c < 0;
        case TVirtualOperation::GreaterOrEqual: return c >= 0;
        case TVirtualOperation::LessOrEqual: return c <= 0;
        case TVirtualOperation::NotEqual: return c != 0;
        default: return false;
    }
}

// The first eight bytes of a text as a number that orders as CompareText does, texts that
// agree in them being equal.
uint64_t TextPrefix(std::string_view text, TVirtualCollationType collation) {
    // Bytes are packed big-endian, so comparing keys as integers compares the first eight bytes in
    // order. Shorter texts pad with 0, so "ab" sorts before "abc". Texts sharing eight bytes get
    // equal keys and need CompareText to decide.
    if (collation == TVirtualCollationType::vcRTrim) text = detail::TrimBlanks(text);
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        unsigned char b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        // Folding happens only for vcNocase, as in CompareNocase; vcCustom stays binary, as in
        // CompareText.
        if (collation == TVirtualCollationType::vcNocase) b = detail::FoldAscii(static_cast<char>(b));
        // Lead bytes of U+E000..U+FFFF sort after those of U+10000 and above, as in UTF-16.
        if (b == 0xEE || b == 0xEF) b = static_cast<unsigned char>(b + 0x10);
        key = key << 8 | b;
    }
    return key;
}

// What the engine sees of a date and time value, in milliseconds.
int64_t ShownMilliseconds(const TVirtualFieldDesc& field, TDateTime value) {
    // Date index sorting and K::Shown comparisons both use this key, so the index and the filter
    // agree.
    return DateTimeToMilliseconds(ShownDateTime(field.DataType, field.Scale, value));
}

// The fence keeps keys as raw bits. FirstNotBelow turns them back with static_cast to int64_t or
// bit_cast to double, matching the key type used in sorting.
uint64_t FenceBits(int64_t key) { return static_cast<uint64_t>(key); }
uint64_t FenceBits(double key) { return std::bit_cast<uint64_t>(key); }
uint64_t FenceBits(uint64_t key) { return key; }

// Sorts rows by a key read once per row from the row store, ties by a comparison of the rows,
// and keeps every kFenceStep-th key. The sort runs over a compact array instead of reaching
// into the row store at each step, which at a million rows is many times faster.
template <class Key, class KeyOf, class TieLess>
void SortByKey(std::vector<TRowId>::iterator first, std::vector<TRowId>::iterator last, KeyOf keyOf, TieLess tieLess,
               std::vector<uint64_t>& fence) {
    // Rows with equal keys are ordered by tieLess; with noTie, their order among themselves is
    // left to std::sort.
    std::vector<std::pair<Key, TRowId>> keyed;
    keyed.reserve(static_cast<size_t>(last - first));
    for (auto it = first; it != last; ++it) keyed.emplace_back(keyOf(*it), *it);
    std::sort(keyed.begin(), keyed.end(), [&](const std::pair<Key, TRowId>& a, const std::pair<Key, TRowId>& b) {
        return a.first < b.first || (a.first == b.first && tieLess(a.second, b.second));
    });
    // Fence entry j is the key at sorted position j * kFenceStep of [first, last), starting with
    // the first key. Positions count from first, not from the start of the ids.
    for (size_t i = 0; i < keyed.size(); i += TVirtualSortedRows::kFenceStep) fence.push_back(FenceBits(keyed[i].first));
    for (const auto& k : keyed) *first++ = k.second;
}

}  // namespace

// Argument values are not compared, so one plan serves every set of values bound to the same
// argument slots.
bool TVirtualConstraint::SamePlan(const TVirtualConstraint& other) const {
    if (Items.size() != other.Items.size()) return false;
    for (size_t i = 0; i < Items.size(); ++i) {
        const TVirtualConstraintItem& a = Items[i];
        const TVirtualConstraintItem& b = other.Items[i];
        if (a.FieldIndex != b.FieldIndex || a.ArgIndex != b.ArgIndex || a.Operation != b.Operation ||
            a.Collation != b.Collation || a.CollationName != b.CollationName)
            return false;
    }
    return true;
}

TVirtualData::~TVirtualData() = default;

// Returns a 1-based plan number. A plan already known keeps its number, and it takes the new
// plan's local index only when it had none.
int TVirtualData::AddConstraint(const TVirtualConstraint& constraint) {
    for (size_t i = 0; i < FConstraints.size(); ++i) {
        TVirtualConstraint& known = FConstraints[i];
        if (!known.SamePlan(constraint)) continue;
        // Planned again after local indexes were switched on.
        if (known.LocalIndex < 0 && constraint.LocalIndex >= 0) {
            known.LocalIndex = constraint.LocalIndex;
            known.SortItemIndex = constraint.SortItemIndex;
        }
        return static_cast<int>(i + 1);
    }
    FConstraints.push_back(constraint);
    return static_cast<int>(FConstraints.size());
}

// Writes one segment "name_operation;" per used item, with the operation as its enum number. A
// text field under a collation other than vcBinary adds " collation". Plans on the same column and
// operations therefore share a key.
std::string TVirtualData::LocalIndexKey(const TVirtualConstraint& constraint) const {
    std::string key;
    for (const TVirtualConstraintItem& item : constraint.Items) {
        if (!item.Used()) continue;
        const TVirtualFieldDesc& field = FFields[static_cast<size_t>(item.FieldIndex)];
        key += field.Name;
        key += '_';
        key += std::to_string(static_cast<int>(item.Operation));
        // Indexes of one column under two collations differ in order.
        if (field.Storage == TStorageClass::Text && item.Collation != TVirtualCollationType::vcBinary) {
            key += ' ';
            key += item.CollationName;
        }
        key += ';';
    }
    return key;
}

std::vector<std::string> TVirtualData::LocalIndexKeys() const {
    std::vector<std::string> keys;
    for (const TVirtualLocalIndex& index : FLocalIndexes) keys.push_back(index.Key());
    return keys;
}

// A new index is keyed by the sort item's field, so SortItemIndex must be valid here. Non-text
// fields always get vcBinary, since collation does not change their order.
void TVirtualData::FindOrAddLocalIndex(TVirtualConstraint& constraint) {
    const std::string key = LocalIndexKey(constraint);
    for (size_t i = 0; i < FLocalIndexes.size(); ++i)
        if (FLocalIndexes[i].Key() == key) {
            constraint.LocalIndex = static_cast<int>(i);
            return;
        }
    const TVirtualConstraintItem& item = constraint.Items[static_cast<size_t>(constraint.SortItemIndex)];
    const bool text = FFields[static_cast<size_t>(item.FieldIndex)].Storage == TStorageClass::Text;
    FLocalIndexes.emplace_back(key, item.FieldIndex, text ? item.Collation : TVirtualCollationType::vcBinary);
    constraint.LocalIndex = static_cast<int>(FLocalIndexes.size() - 1);
}

// Plan numbers handed out earlier then fall outside FConstraints, and OpenScan treats such a
// number as an unfiltered scan.
void TVirtualData::ClearPlans() {
    FConstraints.clear();
    FLocalIndexes.clear();
}

TVirtualMemData::TVirtualMemData(TDataSet& source, const TFormatSettings& regional)
    : FSource(source), FRegional(regional) {}

// Object and Array columns get no field, so field indexes can differ from column indexes;
// ActualIndex holds the column position. A source with no usable columns gets one "_id" key field
// with no column behind it.
void TVirtualMemData::DescribeFields() {
    if (!FSource.Prepared()) throw Exception("Source dataset is not active");
    FFields.clear();
    const std::vector<TColumnDescriptor>& columns = FSource.Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const TColumnDescriptor& c = columns[i];
        if (c.DataType == TFieldType::Object || c.DataType == TFieldType::Array) continue;
        TVirtualFieldDesc f;
        f.Name = c.Name;
        f.DataType = c.DataType;
        f.Length = c.Length;
        f.Scale = c.Scale;
        f.IsKey = c.IsKey;
        f.IsAutoIncrement = c.IsAutoIncrement;
        f.Required = c.Required;
        f.ReadOnly = c.ReadOnly;
        f.ActualIndex = static_cast<int>(i);
        f.Storage = StorageClassOf(c.DataType);
        FFields.push_back(std::move(f));
    }
    if (FFields.empty()) {
        TVirtualFieldDesc id;
        id.Name = "_id";
        id.DataType = TFieldType::WideString;
        id.Length = 24;
        id.IsKey = true;
        FFields.push_back(std::move(id));
    }
    // The next SyncFieldTypes call then checks the columns again.
    FCheckedStore = nullptr;
}

void TVirtualMemData::SyncFieldTypes() {
    const TRowStore* store = &Rows();
    // The check repeats only when the row store object, compared by address, has changed since the
    // last check.
    if (store == FCheckedStore) return;
    const std::vector<TColumnDescriptor>& columns = FSource.Columns();
    for (TVirtualFieldDesc& f : FFields) {
        if (f.ActualIndex < 0) continue;
        // Each field must still find its name at its column position. A moved or renamed column
        // raises rather than reading another column's data.
        if (static_cast<size_t>(f.ActualIndex) >= columns.size() || columns[f.ActualIndex].Name != f.Name)
            throw Exception("The columns of the source dataset have changed");
        f.DataType = columns[f.ActualIndex].DataType;
        f.Storage = StorageClassOf(f.DataType);
    }
    FCheckedStore = store;
}

// Besides stored NULLs, NaN floats and date-times, empty byte strings and fields without storage
// count as NULL, both in filters and in the values given to SQL.
bool TVirtualMemData::FieldIsNull(TRowId row, size_t field) const {
    const TVirtualFieldDesc& f = FFields[field];
    if (f.ActualIndex < 0) return true;
    const auto column = static_cast<size_t>(f.ActualIndex);
    const TRowStore& rows = Rows();
    if (rows.IsNull(row, column)) return true;
    switch (f.Storage) {
        case TStorageClass::Float:
        case TStorageClass::DateTime: return std::isnan(rows.Float(row, column));
        case TStorageClass::Bytes: return rows.Bytes(row, column).empty();
        case TStorageClass::None: return true;
        default: return false;
    }
}

TVirtualFieldValue TVirtualMemData::FieldValue(TRowId row, size_t field, TDateTextBuffer& buffer) const {
    TVirtualFieldValue out;
    if (FieldIsNull(row, field)) return out;
    const TVirtualFieldDesc& f = FFields[field];
    const auto column = static_cast<size_t>(f.ActualIndex);
    const TRowStore& rows = Rows();
    switch (f.Storage) {
        case TStorageClass::Integer:
            out.ValueType = TVirtualType::vrInteger;
            out.IntValue = rows.Integer(row, column);
            // Any nonzero boolean is given as 1.
            if (f.DataType == TFieldType::Boolean) out.IntValue = out.IntValue != 0;
            break;
        case TStorageClass::Float:
            out.ValueType = TVirtualType::vrFloat;
            out.FloatValue = rows.Float(row, column);
            break;
        case TStorageClass::Currency:
            out.ValueType = TVirtualType::vrFloat;
            // Currency is stored as an integer of ten-thousandths, so 123450 is given as 12.345.
            out.FloatValue = static_cast<double>(rows.Integer(row, column)) / 10000.0;
            break;
        case TStorageClass::Decimal:
            out.ValueType = TVirtualType::vrFloat;
            // Decimal text that does not parse gives 0.0.
            out.FloatValue = TryReadFloat(rows.Bytes(row, column)).value_or(0.0);
            break;
        case TStorageClass::DateTime:
            out.ValueType = TVirtualType::vrString;
            // The date text is written into the caller's buffer, and Transient marks that the
            // bytes last only until that buffer is used again.
            out.Bytes = FormatDateText(f.DataType, f.Scale, rows.Float(row, column), FRegional.DecimalSeparator, buffer);
            out.Transient = true;
            break;
        case TStorageClass::Text:
            out.ValueType = TVirtualType::vrString;
            out.Bytes = rows.Bytes(row, column);
            break;
        case TStorageClass::Bytes:
            out.ValueType = TVirtualType::vrBlob;
            out.Bytes = rows.Bytes(row, column);
            break;
        default: break;
    }
    return out;
}

// Converts the plan's argument value, once per scan, into the form CompareField needs for this
// column and sets CompareKind. Never, the starting kind, makes the item fail for every row, as a
// NULL argument does.
void TVirtualMemData::PrepareItem(TVirtualConstraintItem& item) const {
    using K = TVirtualCompareKind;
    TVirtualValue& v = item.Value;
    item.CompareKind = K::Never;
    if (v.ValueType == TVirtualType::vrNull) return;
    const TVirtualFieldDesc& field = FFields[static_cast<size_t>(item.FieldIndex)];
    auto setInteger = [&](int64_t i, K kind = K::Integer) {
        v.ValueType = TVirtualType::vrInteger;
        v.IntValue = i;
        item.CompareKind = kind;
    };
    auto setFloat = [&](double d, K kind) {
        v.ValueType = TVirtualType::vrFloat;
        v.FloatValue = d;
        item.CompareKind = kind;
    };
    const TColumnClass columnClass = ClassOf(field);
    // Storage classes order as numbers, texts, blobs; a blob is never converted.
    if (columnClass == TColumnClass::Bytes) {
        // Blobs sort above numbers and texts, so a non-blob value against a blob column gets
        // ColumnAbove. A blob value goes on to the Bytes case below.
        if (v.ValueType != TVirtualType::vrBlob) item.CompareKind = K::ColumnAbove;
    } else if (v.ValueType == TVirtualType::vrBlob) {
        // A blob value against any other column with a class means the column's numbers or texts
        // sort below it.
        if (columnClass != TColumnClass::None) item.CompareKind = K::ColumnBelow;
        return;
    }
    const bool numberColumn = columnClass == TColumnClass::Integer || columnClass == TColumnClass::Float ||
                              columnClass == TColumnClass::Extended || columnClass == TColumnClass::Currency ||
                              columnClass == TColumnClass::Decimal;
    // Numbers sort below texts, so a number column against text that is no number is below.
    if (numberColumn && v.ValueType == TVirtualType::vrString && !NumberOf(v)) {
        item.CompareKind = K::ColumnBelow;
        return;
    }
    switch (columnClass) {
        case TColumnClass::Integer:
            if (const auto n = NumberOf(v)) {
                // A number that is not an integer compares with the column's values as a float.
                const auto integral = n->IsInteger ? std::optional(n->Integer) : IntegralOf(n->Float);
                // "3" and 4.0 become Integer 3 and 4, while "3.5" stays 3.5 and compares as
                // IntegerAsFloat.
                if (integral) setInteger(*integral);
                else setFloat(n->Float, K::IntegerAsFloat);
            }
            break;
        case TColumnClass::Boolean:
            // A value that is neither a number nor true/false leaves the item at Never.
            if (const auto b = BooleanOf(v)) setInteger(*b ? 1 : 0);
            break;
        case TColumnClass::Float:
            if (const auto n = NumberOf(v)) setFloat(n->Float, K::Float);
            break;
        case TColumnClass::Date:
            // The filter value is taken as given, while the column side passes through
            // ShownMilliseconds. For a Date-type column, the filter 45000 therefore matches rows
            // of that day whatever their time.
            if (const auto d = DateTimeOf(v, FRegional)) setInteger(DateTimeToMilliseconds(*d), K::Shown);
            break;
        case TColumnClass::Extended:
            if (const auto n = NumberOf(v)) setFloat(n->Float, K::Exact);
            break;
        case TColumnClass::Currency:
            if (const auto n = NumberOf(v)) {
                int64_t scaled = 0;
                // The value is scaled like the stored value: 3 gives 30000 and 12.5 gives 125000.
                // When scaling overflows, the scaled float is compared instead.
                if (n->IsInteger && !__builtin_mul_overflow(n->Integer, int64_t{10000}, &scaled)) setInteger(scaled);
                else if (!n->IsInteger && std::fabs(n->Float * 10000) < kInt64Limit) setInteger(std::llround(n->Float * 10000));
                else setFloat(n->Float * 10000, K::IntegerAsFloat);
            }
            break;
        case TColumnClass::Decimal:
            if (const auto n = NumberOf(v)) setFloat(n->Float, K::Decimal);
            break;
        case TColumnClass::TimeStamp:
            // TimeStamp columns compare their full milliseconds, unlike the Date class.
            if (const auto d = DateTimeOf(v, FRegional)) setInteger(DateTimeToMilliseconds(*d), K::Milliseconds);
            break;
        case TColumnClass::Text:
            // Only a string value compares as text. A number against a text column is left to the
            // engine.
            item.CompareKind = v.ValueType == TVirtualType::vrString ? K::Text : K::Engine;
            break;
        case TColumnClass::Bytes:
            if (v.ValueType == TVirtualType::vrBlob) item.CompareKind = K::Bytes;
            break;
        case TColumnClass::None: break;
    }
}

// Compares the row's stored value with the prepared value in the form PrepareItem chose. Engine
// and Never give 0, because Holds answers them before it calls here.
int TVirtualMemData::CompareField(TRowId row, const TVirtualConstraintItem& item) const {
    using K = TVirtualCompareKind;
    const TRowStore& rows = Rows();
    const TVirtualFieldDesc& field = FFields[static_cast<size_t>(item.FieldIndex)];
    const auto column = static_cast<size_t>(field.ActualIndex);
    const TVirtualValue& v = item.Value;
    switch (item.CompareKind) {
        case K::Integer: return CompareInteger(rows.Integer(row, column), v.IntValue);
        case K::IntegerAsFloat: return CompareFloat(static_cast<double>(rows.Integer(row, column)), v.FloatValue);
        case K::Float: return CompareFloat(rows.Float(row, column), v.FloatValue);
        case K::Exact: return CompareExact(rows.Float(row, column), v.FloatValue);
        case K::Decimal: return CompareExact(TryReadFloat(rows.Bytes(row, column)).value_or(0.0), v.FloatValue);
        case K::Milliseconds: return CompareInteger(DateTimeToMilliseconds(rows.Float(row, column)), v.IntValue);
        case K::Shown: return CompareInteger(ShownMilliseconds(field, rows.Float(row, column)), v.IntValue);
        case K::Text: return CompareText(rows.Bytes(row, column), v.StrValue, item.Collation);
        case K::Bytes: return CompareBytes(rows.Bytes(row, column), v.StrValue);
        case K::ColumnBelow: return -1;
        case K::ColumnAbove: return 1;
        case K::Engine:
        case K::Never: break;
    }
    return 0;
}

// IS NULL and IS NOT NULL are answered first. Any other operation fails on a NULL field or a Never
// item, and an Engine item lets the row through for the engine to judge.
bool TVirtualMemData::Holds(TRowId row, const TVirtualConstraintItem& item) const {
    const bool null = FieldIsNull(row, static_cast<size_t>(item.FieldIndex));
    if (item.Operation == TVirtualOperation::IsNull) return null;
    if (item.Operation == TVirtualOperation::IsNotNull) return !null;
    if (null || item.CompareKind == TVirtualCompareKind::Never) return false;
    if (item.CompareKind == TVirtualCompareKind::Engine) return true;
    return OperationHolds(item.Operation, CompareField(row, item));
}

// at throws for a number outside the list. The index is rebuilt when it is not current for this
// row store and its row count.
TVirtualLocalIndex& TVirtualMemData::CurrentLocalIndex(int number) {
    TVirtualLocalIndex& index = FLocalIndexes.at(static_cast<size_t>(number));
    if (!index.CurrentFor(&Rows(), Rows().Count())) BuildLocalIndex(index);
    return index;
}

void TVirtualMemData::BuildLocalIndex(TVirtualLocalIndex& index) {
    FSource.RecordCount();
    SyncFieldTypes();
    const TRowStore& rows = Rows();
    // Indexes of one column under one collation (keys of other operations) share their order.
    for (const TVirtualLocalIndex& other : FLocalIndexes)
        if (&other != &index && other.FieldIndex() == index.FieldIndex() && other.Collation() == index.Collation() &&
            other.CurrentFor(&rows, rows.Count())) {
            // Taking the sorted rows of a current index with the same order avoids a second sort.
            index.Assign(other.Rows(), &rows);
            return;
        }

    const auto field = static_cast<size_t>(index.FieldIndex());
    const TVirtualFieldDesc& f = FFields[field];
    const size_t count = rows.Count();
    auto sorted = std::make_shared<TVirtualSortedRows>();
    std::vector<TRowId>& ids = sorted->Ids;
    ids.reserve(count);
    // NULL rows go first, in store order, and StartIndex marks the first non-NULL row. Only the
    // range from there is sorted, and fence positions count from it.
    for (size_t pos = 0; pos < count; ++pos)
        if (FieldIsNull(rows.IdAt(pos), field)) ids.push_back(rows.IdAt(pos));
    sorted->StartIndex = ids.size();
    for (size_t pos = 0; pos < count; ++pos)
        if (!FieldIsNull(rows.IdAt(pos), field)) ids.push_back(rows.IdAt(pos));

    const auto first = ids.begin() + static_cast<std::ptrdiff_t>(sorted->StartIndex);
    const auto column = static_cast<size_t>(f.ActualIndex);
    auto noTie = [](TRowId, TRowId) { return false; };
    switch (ClassOf(f)) {
        case TColumnClass::Integer:
            SortByKey<int64_t>(first, ids.end(), [&](TRowId r) { return rows.Integer(r, column); }, noTie, sorted->Fence);
            break;
        // Exact order, which is also the order under the tolerance (NaNs count as NULL).
        case TColumnClass::Float:
            SortByKey<double>(first, ids.end(), [&](TRowId r) { return rows.Float(r, column); }, noTie, sorted->Fence);
            break;
        // Date keys are the shown milliseconds, the same key that K::Shown compares.
        case TColumnClass::Date:
            SortByKey<int64_t>(
                first, ids.end(), [&](TRowId r) { return ShownMilliseconds(f, rows.Float(r, column)); }, noTie,
                sorted->Fence);
            break;
        case TColumnClass::Text: {
            const TVirtualCollationType collation = index.Collation();
            // Text sorts by the eight-byte prefix, and rows with equal prefixes by the full
            // CompareText under the index's collation.
            SortByKey<uint64_t>(
                first, ids.end(), [&](TRowId r) { return TextPrefix(rows.Bytes(r, column), collation); },
                [&](TRowId a, TRowId b) { return CompareText(rows.Bytes(a, column), rows.Bytes(b, column), collation) < 0; },
                sorted->Fence);
            break;
        }
        default: break;  // other types count as equal
    }
    // Counts only builds that sorted, not those that took another index's rows.
    ++FLocalIndexBuilds;
    index.Assign(std::move(sorted), &rows);
}

// Gives the first position in the non-NULL range whose row is not below the value. A row is below
// when it compares less, or also equal when orEqual is set. With orEqual this finds the first row
// strictly greater, as ">" needs; without it, the first row equal or greater. The rows must be
// sorted in the order CompareField uses.
size_t TVirtualMemData::FirstNotBelow(const TVirtualSortedRows& sorted, const TVirtualConstraintItem& item,
                                      bool orEqual) const {
    using K = TVirtualCompareKind;
    const std::vector<TRowId>& ids = sorted.Ids;
    const TVirtualValue& v = item.Value;
    const uint64_t valuePrefix = item.CompareKind == K::Text ? TextPrefix(v.StrValue, item.Collation) : 0;
    // A fence key against the value: -1, 0 or 1 as CompareField, 2 when only the row can tell.
    auto order = [&](uint64_t key) {
        switch (item.CompareKind) {
            case K::Integer:
            case K::Shown: return CompareInteger(static_cast<int64_t>(key), v.IntValue);
            case K::IntegerAsFloat: return CompareFloat(static_cast<double>(static_cast<int64_t>(key)), v.FloatValue);
            case K::Float: return CompareFloat(std::bit_cast<double>(key), v.FloatValue);
            // Text keys equal to the value's prefix can lie on either side of it, so they give 2.
            case K::Text: return key < valuePrefix ? -1 : key > valuePrefix ? 1 : 2;
            // Kinds whose key cannot be compared give 2, which leaves the whole non-NULL range to
            // the row search.
            default: return 2;
        }
    };
    auto below = [&](int c) { return c == -1 || (orEqual && c == 0); };
    auto notBelow = [&](int c) { return c == 1 || (!orEqual && c == 0); };
    // The fence narrows the search to the rows between its last key below the value and its
    // first key not below it.
    const std::vector<uint64_t>& fence = sorted.Fence;
    // A key that gives 2 is neither below nor not below. The first search stops at it and the
    // second passes over it, so rows under such keys are searched row by row.
    const auto fenceBelow = std::partition_point(fence.begin(), fence.end(), [&](uint64_t k) { return below(order(k)); });
    const auto fenceNotBelow = std::partition_point(fenceBelow, fence.end(), [&](uint64_t k) { return !notBelow(order(k)); });
    const size_t step = TVirtualSortedRows::kFenceStep;
    size_t from = sorted.StartIndex, to = ids.size();
    // The search starts just after the last fence key below the value. With fenceBelow at entry 3,
    // entry 2 at position 2 * kFenceStep is below, so the search starts one after it.
    if (fenceBelow != fence.begin()) from = sorted.StartIndex + static_cast<size_t>(fenceBelow - fence.begin() - 1) * step + 1;
    // The search ends at the row of the first fence key not below the value; that row is not below
    // either, so the answer cannot lie past it.
    if (fenceNotBelow != fence.end()) to = sorted.StartIndex + static_cast<size_t>(fenceNotBelow - fence.begin()) * step;
    const auto rowBelow = [&](TRowId r) { return below(CompareField(r, item)); };
    const auto begin = ids.begin();
    return static_cast<size_t>(
        std::partition_point(begin + static_cast<std::ptrdiff_t>(from), begin + static_cast<std::ptrdiff_t>(to), rowBelow) -
        begin);
}

void TVirtualMemData::SetLocalRange(TVirtualScan& scan) const {
    const TVirtualSortedRows& sorted = *scan.Index;
    const TVirtualConstraintItem& item = scan.Filter.Items[static_cast<size_t>(scan.Filter.SortItemIndex)];
    scan.End = sorted.Ids.size();
    // A Never sort item matches nothing, so the scan starts at its end.
    if (item.CompareKind == TVirtualCompareKind::Never) {
        scan.Filter.CurrentItem = scan.End;
        return;
    }
    // ">", ">=" and "=" start at the first row not below the value; "<" and "<=" (and what
    // the engine decides) at the first row that is not NULL.
    switch (item.CompareKind == TVirtualCompareKind::Engine ? TVirtualOperation::Less : item.Operation) {
        case TVirtualOperation::Greater: scan.Filter.CurrentItem = FirstNotBelow(sorted, item, true); break;
        case TVirtualOperation::Equal:
        case TVirtualOperation::GreaterOrEqual: scan.Filter.CurrentItem = FirstNotBelow(sorted, item, false); break;
        default: scan.Filter.CurrentItem = sorted.StartIndex; break;
    }
    // Along the index, "<" and "<=" on its column hold up to some row and never after it, and
    // so does "=" from where the walk starts: the sort item itself, or the upper end of a range
    // ("DOCDATE >= a AND DOCDATE <= b").
    auto bounds = [&](const TVirtualConstraintItem& other) {
        return other.Used() && other.FieldIndex == item.FieldIndex && other.Collation == item.Collation &&
               (other.Operation == TVirtualOperation::Less || other.Operation == TVirtualOperation::LessOrEqual);
    };
    scan.BoundItemIndex = -1;
    // For "=", the sort item ends the walk itself, since it fails past the equal rows. Otherwise
    // the first used "<" or "<=" item on the same field and collation ends it.
    if (item.Operation == TVirtualOperation::Equal || bounds(item)) {
        scan.BoundItemIndex = scan.Filter.SortItemIndex;
    } else {
        for (size_t i = 0; i < scan.Filter.Items.size() && scan.BoundItemIndex < 0; ++i)
            if (bounds(scan.Filter.Items[i])) scan.BoundItemIndex = static_cast<int>(i);
    }
}

void TVirtualMemData::OpenScan(TVirtualScan& scan, int planNumber, const TVirtualValueSource& values) {
    // The scan is reset first, so an early return leaves it with no row.
    scan.Row = kNoRow;
    scan.Index.reset();
    scan.BoundItemIndex = -1;
    scan.Filtered = false;
    scan.Filter.CurrentItem = 0;
    scan.End = 0;
    if (!FSource.Active()) {
        // A prepared source has no rows yet; a closed one cannot be read at all.
        if (!FSource.Prepared()) throw Exception("Source dataset is not active");
        return;
    }
    // RecordCount and SyncFieldTypes run before any row is read, so the field types match the
    // current store.
    FSource.RecordCount();
    SyncFieldTypes();
    // Plan numbers are 1-based; 0 or an unknown number gives an unfiltered scan of every row.
    if (planNumber >= 1 && static_cast<size_t>(planNumber) <= FConstraints.size()) {
        scan.Filter = FConstraints[static_cast<size_t>(planNumber - 1)];
        scan.Filtered = true;
        for (TVirtualConstraintItem& item : scan.Filter.Items)
            if (item.Used()) {
                // Each used item reads its own argument slot and is then converted. The values
                // live in the copy in scan.Filter, so the stored plan is unchanged.
                values.Read(item.ArgIndex, item.Value);
                PrepareItem(item);
            }
    }
    // The local index is used only when the plan names one and FCanUseLocalIndex is set; otherwise
    // every row position of the store is walked.
    if (scan.Filtered && scan.Filter.LocalIndex >= 0 && FCanUseLocalIndex) {
        scan.Index = CurrentLocalIndex(scan.Filter.LocalIndex).Rows();
        SetLocalRange(scan);
    } else {
        scan.Filter.CurrentItem = 0;
        scan.End = Rows().Count();
    }
    // Seek leaves scan.Row on the first matching row, or on kNoRow.
    Seek(scan);
}

void TVirtualMemData::Next(TVirtualScan& scan) {
    // After the end Row is kNoRow, so Next does nothing.
    if (scan.Row == kNoRow) return;
    ++scan.Filter.CurrentItem;
    Seek(scan);
}

// Walks from scan.Filter.CurrentItem, the position in the index or in the store, to the first row
// that passes every used item.
void TVirtualMemData::Seek(TVirtualScan& scan) {
    const TRowStore& rows = Rows();
    const std::vector<TRowId>* index = scan.Index ? &scan.Index->Ids : nullptr;
    // In an index the rows that satisfy the sort item stand together from where the scan
    // started, and the first row that fails the bound item ends it.
    const int sortItem = index ? scan.Filter.SortItemIndex : -1;
    const TVirtualConstraintItem* bound =
        index && scan.BoundItemIndex >= 0 ? &scan.Filter.Items[static_cast<size_t>(scan.BoundItemIndex)] : nullptr;
    size_t& pos = scan.Filter.CurrentItem;
    for (; pos < scan.End; ++pos) {
        TRowId row;
        if (index) {
            row = (*index)[pos];
            // Rows deleted since the index was built are skipped.
            if (!rows.Contains(row)) continue;
            if (bound && !Holds(row, *bound)) break;
        } else {
            // End was fixed at open. When rows deleted since then shrink the store, the walk stops
            // at the store's new end.
            if (pos >= rows.Count()) break;
            row = rows.IdAt(pos);
        }
        ++FRowsVisited;
        bool holds = true;
        if (scan.Filtered)
            for (size_t i = 0; holds && i < scan.Filter.Items.size(); ++i) {
                const TVirtualConstraintItem& item = scan.Filter.Items[i];
                // In an index walk the sort item is skipped, since the start position and the
                // bound item already decide it.
                holds = !item.Used() || static_cast<int>(i) == sortItem || Holds(row, item);
            }
        if (holds) {
            scan.Row = row;
            return;
        }
    }
    // The position is parked at End, so a later Next stays at the end.
    scan.Filter.CurrentItem = scan.End;
    scan.Row = kNoRow;
}

// Gives kNoRow while the source is inactive. RestoreSourcePosition moves the source only when it
// is active and on another row.
TRowId TVirtualMemData::SourcePosition() const { return FSource.Active() ? FSource.Bookmark() : kNoRow; }

void TVirtualMemData::RestoreSourcePosition(TRowId row) {
    if (row != kNoRow && FSource.Active() && FSource.Bookmark() != row) FSource.GotoBookmark(row);
}

void TVirtualMemData::RequireActive() const {
    if (!FSource.Active()) throw Exception("Source dataset is not active");
}

// Converts a value the engine wrote into the storage of a field's column and sets it in the row
// being built. A value the column cannot hold raises EConvertError naming the value and the kind.
void TVirtualMemData::WriteValue(TRowStore::TRowBuilder& row, const TVirtualFieldDesc& field,
                                 const TVirtualValue& value) const {
    const auto column = static_cast<size_t>(field.ActualIndex);
    if (value.ValueType == TVirtualType::vrNull) {
        row.SetNull(column);
        return;
    }
    switch (field.Storage) {
        case TStorageClass::Integer: {
            if (field.DataType == TFieldType::Boolean) {
                const auto b = BooleanOf(value);
                if (!b) RaiseNotNumber(value, "boolean");
                row.SetInteger(column, *b ? 1 : 0);
                break;
            }
            const auto n = NumberOf(value);
            // Reals go toward zero, as the engine casts them.
            if (!n || (!n->IsInteger && std::fabs(n->Float) >= kInt64Limit)) RaiseNotNumber(value, "integer");
            // 2.9 is stored as 2 and -2.9 as -2, and the text "12" as 12.
            row.SetInteger(column, n->IsInteger ? n->Integer : static_cast<int64_t>(n->Float));
            break;
        }
        case TStorageClass::Float: {
            const auto n = NumberOf(value);
            if (!n) RaiseNotNumber(value, "floating point");
            row.SetFloat(column, n->Float);
            break;
        }
        case TStorageClass::Currency: {
            const auto n = NumberOf(value);
            // The range check uses the float form for integers too. 3 stores 30000 and 1.25 stores
            // 12500.
            if (!n || std::fabs(n->Float * 10000) >= kInt64Limit) RaiseNotNumber(value, "currency");
            row.SetInteger(column, n->IsInteger ? n->Integer * 10000 : std::llround(n->Float * 10000));
            break;
        }
        case TStorageClass::DateTime: {
            // A number is a serial. Text is read by FilterDateTextToDateTime, which raises its own
            // error when the text cannot be read.
            const auto d = DateTimeOf(value, FRegional);
            if (!d) RaiseNotNumber(value, "date and time");
            row.SetFloat(column, *d);
            break;
        }
        case TStorageClass::Decimal: {
            std::string text = TextOf(value);
            if (value.ValueType == TVirtualType::vrFloat) {
                char buffer[512];
                // Floats are written in fixed notation, so 1e-5 reaches AppendExactDecimal as
                // "0.00001"; other values go as their text.
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.FloatValue, std::chars_format::fixed);
                text.assign(buffer, result.ptr);
            }
            std::string& out = row.BytesBuffer(column);
            if (!AppendExactDecimal(out, text)) RaiseNotNumber(value, "decimal");
            break;
        }
        case TStorageClass::Text:
        // Numbers become their engine text, so 1.0 is stored as "1.0".
        case TStorageClass::Bytes: row.SetBytes(column, TextOf(value)); break;
        case TStorageClass::None: break;
    }
}

void TVirtualMemData::RowsWritten() {
    // Every write makes every local index stale, so the next scan that uses one rebuilds it or
    // takes a current one's rows.
    for (TVirtualLocalIndex& index : FLocalIndexes) index.Invalidate();
}

TRowId TVirtualMemData::InsertRow(const std::vector<TVirtualValue>& values) {
    RequireActive();
    TRowStore& rows = FSource.Rows();
    TRowStore::TRowBuilder row(rows);
    // Values pair with fields by position, and extra values are ignored. Read-only fields and
    // fields without a column are not written.
    for (size_t i = 0; i < FFields.size() && i < values.size(); ++i)
        if (FFields[i].ActualIndex >= 0 && !FFields[i].ReadOnly) WriteValue(row, FFields[i], values[i]);
    const TRowId id = rows.Append(row);
    RowsWritten();
    return id;
}

void TVirtualMemData::EditRow(TRowId id, const std::vector<TVirtualValue>& values) {
    RequireActive();
    TRowStore& rows = FSource.Rows();
    if (!rows.Contains(id)) throw Exception("Record not found");
    TRowStore::TRowBuilder row(rows);
    // Every stored non-NULL value is copied first, so columns no field covers, such as Object and
    // Array ones, and read-only fields keep their values.
    for (size_t c = 0; c < rows.ColumnCount(); ++c) {
        if (rows.IsNull(id, c)) continue;
        switch (rows.StorageOf(c)) {
            case TStorageClass::Integer:
            case TStorageClass::Currency: row.SetInteger(c, rows.Integer(id, c)); break;
            case TStorageClass::Float:
            case TStorageClass::DateTime: row.SetFloat(c, rows.Float(id, c)); break;
            case TStorageClass::Decimal:
            case TStorageClass::Text:
            case TStorageClass::Bytes: row.SetBytes(c, rows.Bytes(id, c)); break;
            case TStorageClass::None: break;
        }
    }
    for (size_t i = 0; i < FFields.size() && i < values.size(); ++i)
        if (FFields[i].ActualIndex >= 0 && !FFields[i].ReadOnly) WriteValue(row, FFields[i], values[i]);
    // Replace runs only after every value has converted; an error in WriteValue throws before it.
    rows.Replace(id, row);
    RowsWritten();
}

void TVirtualMemData::DeleteRow(TRowId id) {
    RequireActive();
    FSource.Rows().Delete(id);
    RowsWritten();
}

}  // namespace iqo
