/*
 * Chooses column types for SQLite results in two steps, first from the declared type text and then
 * from the kinds of value seen. ParseDeclaredType splits a declaration into an upper-case name and
 * its bracketed numbers. DescribeSQLiteDeclaredType tests exact names first and substrings after.
 * SQLiteValueKindOf classifies a single value as one bit flag. SettleSQLiteColumnType takes a
 * union of such flags and moves the descriptor to a type that can hold every value seen.
 */
#include "SQLiteColumnTypes.h"

#include <algorithm>
#include <string>

#include "platform/TextUtils.h"

namespace iqo {

namespace {

// A declared type: its upper-case name without the bracketed part, and the numbers in brackets.
struct TDeclaredType {
    std::string name;
    int length = -1;
    int scale = -1;
};

// " decimal(10, 2) " gives name "DECIMAL", length 10 and scale 2. Without brackets both numbers
// stay -1, a non-number inside gives -1, an unclosed bracket is read to the end, and a null
// declaration gives an empty name.
TDeclaredType ParseDeclaredType(const char* decl) {
    TDeclaredType t;
    std::string text = UpperCase(Trim(decl ? decl : ""));
    const size_t open = text.find('(');
    if (open != std::string::npos) {
        const size_t close = text.find(')', open);
        const std::string inner = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const size_t comma = inner.find(',');
        t.length = TryStrToInt(Trim(inner.substr(0, comma))).value_or(-1);
        if (comma != std::string::npos) t.scale = TryStrToInt(Trim(inner.substr(comma + 1))).value_or(-1);
        text = Trim(text.substr(0, open));
    }
    t.name = text;
    return t;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

TFieldType StringType(int length) {
    if (length <= 0) return TFieldType::Memo;
    return length < 32 ? TFieldType::AnsiString : TFieldType::AnsiStringLong;
}

// The largest magnitude up to which every integer is a double.
constexpr int64_t kExactInDouble = int64_t{1} << 53;

// The kinds that count as numbers; text and blob fall outside this mask.
constexpr unsigned kNumbers = kSQLiteInteger | kSQLiteWideInteger | kSQLiteReal;

// The type of a column that holds numbers of the kinds given and nothing else.
TFieldType NumberType(unsigned kinds) {
    // With no real present the type is Int64. Reals together with integers beyond 2^53, such as
    // 1.5 and 2^60, fit neither Double nor Int64 exactly, so the type becomes Memo.
    if (!(kinds & kSQLiteReal)) return TFieldType::Int64;
    return kinds & kSQLiteWideInteger ? TFieldType::Memo : TFieldType::Double;
}

}  // namespace

unsigned SQLiteValueKindOf(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: {
            const int64_t v = sqlite3_column_int64(statement, column);
            // 9007199254740993 (2^53 + 1) counts as wide, while 2^53 itself does not.
            return v > kExactInDouble || v < -kExactInDouble ? kSQLiteWideInteger : kSQLiteInteger;
        }
        case SQLITE_FLOAT: return kSQLiteReal;
        case SQLITE_TEXT: return kSQLiteText;
        case SQLITE_BLOB: return kSQLiteBlob;
        // NULL and any other type give 0, so they add no kind.
        default: return 0;
    }
}

void DescribeSQLiteDeclaredType(const char* declared, TColumnDescriptor& c) {
    const TDeclaredType d = ParseDeclaredType(declared);
    const std::string& n = d.name;
    const int len = d.length > 0 ? d.length : 0;
    auto set = [&](TFieldType type, int length = 0, int scale = 0) {
        c.DataType = type;
        // Scale is clamped to at least 0 because a declaration without a scale parses it as -1.
        c.Length = static_cast<uint16_t>(std::min(length, 65535));
        c.Scale = static_cast<uint16_t>(std::max(scale, 0));
    };
    if (n == "SMALLINT" || n == "INT2") return set(TFieldType::Int16);
    if (n == "TINYINT") return set(TFieldType::Int8, 3);
    if (n == "MEDIUMINT") return set(TFieldType::Int32);
    if (n == "BOOLEAN" || n == "BOOL" || n == "BIT") return set(TFieldType::Boolean);
    if (n == "REAL" || n == "FLOAT" || n == "DOUBLE" || n == "DOUBLE PRECISION") return set(TFieldType::Double);
    // NUMERIC(10,2) gives Double with length 10 and scale 2.
    if (n == "NUMERIC" || n == "DECIMAL") return set(TFieldType::Double, len, d.scale);
    if (n == "MONEY" || n == "CURRENCY") return set(TFieldType::Currency, 19, 4);
    if (n == "DATE") return set(TFieldType::Date);
    if (n == "TIME") return set(TFieldType::Time);
    if (n == "DATETIME" || n == "TIMESTAMP") return set(TFieldType::DateTime);
    if (n == "GUID" || n == "UUID" || n == "UNIQUEIDENTIFIER") return set(TFieldType::Guid, 38);
    if (n == "CHAR" || n == "NCHAR" || n == "CHARACTER" || n == "NATIVE CHARACTER") {
        set(len > 0 ? StringType(len) : TFieldType::AnsiString, len > 0 ? len : 1);
        c.Fixed = true;
        return;
    }
    if (n == "VARCHAR" || n == "NVARCHAR" || n == "VARYING CHARACTER" || n == "NVARCHAR2")
        return set(StringType(len), len);
    // The comma expression marks the column Fixed after set has run.
    if (n == "BINARY") return set(TFieldType::Bytes, len), void(c.Fixed = true);
    if (n == "VARBINARY") return set(len > 0 ? TFieldType::VarBytes : TFieldType::Blob, len);
    // The substring tests run only after the exact names, in this order: "BIGINT", "INTEGER" and
    // even "POINT" contain "INT" and become Int64.
    if (Contains(n, "INT")) return set(TFieldType::Int64);
    if (Contains(n, "CHAR") || Contains(n, "CLOB") || Contains(n, "TEXT")) return set(TFieldType::Memo);
    if (Contains(n, "BLOB")) return set(TFieldType::Blob);
    // Anything left over, an empty declared type included, falls through to Double.
    if (Contains(n, "REAL") || Contains(n, "FLOA") || Contains(n, "DOUB")) return set(TFieldType::Double);
    set(TFieldType::Double);
}

// The length, scale and Fixed flag are reset only when the type actually changes.
void SettleSQLiteColumnType(TColumnDescriptor& c, unsigned kinds) {
    auto become = [&](TFieldType type) {
        if (type == c.DataType) return;
        c.DataType = type;
        c.Length = 0;
        c.Scale = 0;
        c.Fixed = false;
    };
    // An empty set of kinds also counts as numbers only.
    const bool numbersOnly = (kinds & ~kNumbers) == 0;
    // Text or a blob among the values: a type that every value has a form in.
    const TFieldType mixed = kinds & kSQLiteBlob ? TFieldType::Blob : TFieldType::Memo;
    switch (StorageClassOf(c.DataType)) {
        case TStorageClass::None:
            // A column with no values becomes Memo; otherwise the type follows the kinds seen.
            if (kinds == 0) become(TFieldType::Memo);
            else become(numbersOnly ? NumberType(kinds) : mixed);
            break;
        // An Int64 column that holds a real becomes Double, or Memo if wide integers were also
        // seen.
        case TStorageClass::Integer:
            if (!numbersOnly) become(mixed);
            else if (kinds & kSQLiteReal) become(NumberType(kinds));
            break;
        case TStorageClass::Float:
            if (!numbersOnly) become(mixed);
            else if (kinds & kSQLiteWideInteger) become(NumberType(kinds));
            break;
        // Currency keeps its type for any mix of numbers.
        case TStorageClass::Currency:
            if (!numbersOnly) become(mixed);
            break;
        // Text, date, byte and other storage classes keep their declared type whatever values
        // appear.
        default: break;
    }
}

}  // namespace iqo
