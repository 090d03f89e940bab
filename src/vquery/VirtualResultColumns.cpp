/*
 * Builds the result's column descriptors from what SQLite reports for a prepared statement.
 * DescribeResultColumns takes each column's name, origin and table, reads a declared type from
 * table metadata or from the engine's declared type, and otherwise falls back to the storage
 * classes gathered by TValueClasses or to the current row's value type. SettleResultColumnType
 * then maps that type to a field type, length, scale and size. TValueClasses widens, row by row,
 * the class that holds every value seen, so a caller can step a statement to its end before
 * describing it and later check that a second reading gives rows of the same classes.
 */
#include "VirtualResultColumns.h"

#include <algorithm>
#include <map>
#include <string>

#include "dbaccess/DataSet.h"
#include "dbaccess/SQLiteColumnFlags.h"
#include "vquery/SQLNumberText.h"
#include "vquery/VirtualNames.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

using F = TFieldType;

// Built once on first use and shared by every call; keys are upper case, matching the name
// ReadDeclaredType has upper-cased and stripped of its parenthesised part.
const std::map<std::string, F, std::less<>>& DeclaredTypeNames() {
    static const std::map<std::string, F, std::less<>> names = {
        {"VARCHAR", F::AnsiString}, {"CHAR", F::AnsiString}, {"EXTVARCHAR", F::AnsiStringLong},
        {"WVARCHAR", F::WideString}, {"WCHAR", F::WideString}, {"EXTWVARCHAR", F::WideStringLong},
        {"TINYINT", F::Int8}, {"SMALLINT", F::Int16}, {"INTEGER", F::Int32}, {"BIGINT", F::Int64},
        {"BYTE", F::UInt8}, {"WORD", F::UInt16}, {"LONGWORD", F::UInt32}, {"UBIGINT", F::UInt64},
        {"REAL", F::Single}, {"FLOAT", F::Double}, {"DOUBLE", F::Double}, {"NUMERIC", F::Double},
        {"EXTENDED", F::Extended}, {"MONEY", F::Currency}, {"CURRENCY", F::Currency}, {"BCD", F::Bcd},
        {"FMTBCD", F::FmtBcd}, {"DATE", F::Date}, {"TIME", F::Time}, {"DATETIME", F::DateTime},
        {"TIMESTAMP", F::TimeStamp}, {"TIMESTAMPOFFSET", F::TimeStampOffset}, {"BOOLEAN", F::Boolean},
        {"BYTES", F::Bytes}, {"VARBYTES", F::VarBytes}, {"EXTVARBYTES", F::VarBytesLong}, {"BLOB", F::Blob},
        {"TEXT", F::Memo}, {"WTEXT", F::WideMemo}, {"OBJECT", F::Object}, {"ARRAY", F::Array},
        {"ATABLE", F::Table}, {"GUID", F::Guid}, {"CURSOR", F::Cursor}, {"XML", F::Xml},
    };
    return names;
}

// A length or scale from between parentheses: "10" gives 10, while a negative number, one above
// INT32_MAX or text TryReadInt64 cannot read gives -1, the mark of a value not given.
int NumberOrAbsent(std::string_view text) {
    const auto n = TryReadInt64(text);
    return n && *n >= 0 && *n <= INT32_MAX ? static_cast<int>(*n) : -1;
}

// Fits the 16-bit length and scale fields: 70000 gives 65535, and -1 gives 0.
uint16_t Clamp16(int value) { return static_cast<uint16_t>(std::clamp(value, 0, 65535)); }

// How many bytes one character of the host's 8-bit code page takes at most: Windows-1252.
constexpr int kAnsiCharBytes = 1;

// NULL or any other class leaves DataType Unknown with length -1, which SettleResultColumnType
// turns into a memo; SQLITE_TEXT with length -1 becomes a memo too.
TDeclaredType FromStorageClass(int storage) {
    TDeclaredType t;
    switch (storage) {
        case SQLITE_INTEGER: t.DataType = F::Int64; break;
        case SQLITE_FLOAT: t.DataType = F::Double; break;
        case SQLITE_TEXT: t.DataType = F::AnsiString; break;
        case SQLITE_BLOB: t.DataType = F::Blob; break;
        default: break;
    }
    return t;
}

// The storage class that holds both: integers and reals are reals, blobs with anything else
// text, and text holds every other value.
int CombinedStorageClass(int a, int b) {
    // The rule is symmetric and NULL yields to anything: (NULL, INTEGER) gives INTEGER, (INTEGER,
    // FLOAT) gives FLOAT, (BLOB, INTEGER) gives TEXT.
    if (a == SQLITE_NULL || a == b) return b;
    if (b == SQLITE_NULL) return a;
    if ((a == SQLITE_INTEGER || a == SQLITE_FLOAT) && (b == SQLITE_INTEGER || b == SQLITE_FLOAT)) return SQLITE_FLOAT;
    return SQLITE_TEXT;
}

// A column typed by its values: a computed one, neither declared nor from a table.
bool TypedByValues(sqlite3_stmt* stmt, int i) {
    // A table or origin name marks a table column and a non-empty declared type a declared one;
    // only a column with neither is read from its values.
    const char* declared = sqlite3_column_decltype(stmt, i);
    return !sqlite3_column_table_name(stmt, i) && !sqlite3_column_origin_name(stmt, i) && !(declared && *declared);
}

}  // namespace

void TValueClasses::Add(sqlite3_stmt* stmt) {
    // On the first call the vector grows to the column count filled with NULL, so the first row's
    // classes are taken as they are.
    const int count = sqlite3_column_count(stmt);
    FClasses.resize(static_cast<size_t>(count), SQLITE_NULL);
    for (int i = 0; i < count; ++i) FClasses[static_cast<size_t>(i)] = CombinedStorageClass(Of(i), sqlite3_column_type(stmt, i));
}

bool TValueClasses::Hold(sqlite3_stmt* stmt) const {
    // A row holds when combining its value leaves the class unchanged: under INTEGER a FLOAT
    // fails, under FLOAT an INTEGER passes, under NULL any non-NULL fails, and a NULL value always
    // passes.
    for (int i = 0; i < static_cast<int>(FClasses.size()); ++i)
        if (CombinedStorageClass(Of(i), sqlite3_column_type(stmt, i)) != Of(i)) return false;
    return true;
}

bool HasColumnsTypedByValues(sqlite3_stmt* stmt) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        if (TypedByValues(stmt, i)) return true;
    return false;
}

TDeclaredType ReadDeclaredType(std::string_view declared, const TSpecificTypeRegistry& specificTypes) {
    // Quotes are dropped anywhere, not only at the ends, so `"varchar"(10)` reads as VARCHAR(10).
    std::string text;
    for (const char c : UpperCaseAscii(declared))
        if (c != '"' && c != '\'' && c != '`') text += c;
    int a = -1, b = -1;
    const size_t open = text.find('(');
    if (open != std::string::npos) {
        const size_t close = text.find(')', open);
        // Without a closing parenthesis the rest of the text is read as the numbers; erase then
        // drops everything from "(" on, including text after ")".
        const std::string inside = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const size_t comma = inside.find(',');
        a = NumberOrAbsent(inside.substr(0, comma));
        if (comma != std::string::npos) b = NumberOrAbsent(inside.substr(comma + 1));
        text.erase(open);
    }
    const std::string name = Trim(text);
    TDeclaredType t;
    t.Length = a;
    t.Scale = b;
    // Only a single number after a time type is moved: "TIMESTAMP(3)" ends with Length -1 and
    // Scale 3, while "NUMERIC(10,2)" keeps Length 10 and Scale 2.
    if (b < 0 && (name == "TIME" || name == "DATETIME" || name == "TIMESTAMP")) {
        t.Length = -1;
        t.Scale = a;
    }
    const auto& names = DeclaredTypeNames();
    // A known name wins over the registry. Find compares lower-cased, so the upper-cased name
    // still matches, and a registry entry replaces the length and scale read from the text with
    // its own.
    if (const auto it = names.find(name); it != names.end()) {
        t.DataType = it->second;
        t.Fixed = name == "CHAR" || name == "WCHAR";
    } else if (const TSpecificTypeDesc* specific = specificTypes.Find(name)) {
        t.DataType = specific->FDataType;
        t.Length = specific->FLength;
        t.Scale = specific->FScale;
    }
    return t;
}

void SettleResultColumnType(TColumnDescriptor& column, const TDeclaredType& declared, bool useUnicode) {
    F type = declared.DataType;
    int length = declared.Length;
    int scale = declared.Scale;
    // The order matters: Unknown becomes AnsiString before the length test, so a value-typed text
    // column with length -1 ends a memo, and the Unicode switch comes after, so VARCHAR(20) gives
    // WideString and VARCHAR(9000) WideMemo.
    if (type == F::Unknown) type = F::AnsiString;
    if (type == F::VarBytes && length < 1) type = F::Blob;
    if (type == F::AnsiString && (length > 8000 || length < 0)) type = F::Memo;
    if (useUnicode && type == F::AnsiString) type = F::WideString;
    if (useUnicode && type == F::Memo) type = F::WideMemo;

    length = std::max(length, 0);
    if (scale < 0) scale = type == F::TimeStamp ? 3 : 0;
    // Unicode lengths stay in characters; otherwise text lengths are scaled by the byte width of
    // one 8-bit character.
    if (!useUnicode && (type == F::AnsiString || type == F::WideString || type == F::FixedAnsiChar || type == F::FixedWideChar))
        length *= kAnsiCharBytes;

    switch (type) {
        // FMTBCD(40,50) gives length 32 and scale 32; BCD(10,6) gives length 10 and scale 4.
        case F::FmtBcd:
            if (length > 32 || length < 1) length = 32;
            scale = std::min(scale, length);
            break;
        case F::Bcd:
            if (length > 18 || length < 1) length = 18;
            scale = std::min(scale, 4);
            break;
        case F::Guid: length = 38; break;
        default: break;
    }
    // Reached by VARCHAR(0) or a WVARCHAR without length: both get 8192 and so the long variant,
    // as does VARCHAR(100) by its own length.
    if ((type == F::AnsiString || type == F::WideString) && length < 1) length = 8192;
    if (type == F::AnsiString && length >= 32) type = F::AnsiStringLong;
    if (type == F::WideString && length >= 32) type = F::WideStringLong;
    if (type == F::VarBytes && length >= 32) type = F::VarBytesLong;

    column.DataType = type;
    column.Length = Clamp16(length);
    column.Scale = Clamp16(scale);
    column.Fixed = declared.Fixed;
    // The size comes from the data layer's FieldValueSize for the settled type and clamped length.
    column.Size = FieldValueSize(type, column.Length, TProviderKind::Virtual);
}

std::vector<TColumnDescriptor> DescribeResultColumns(sqlite3* db, sqlite3_stmt* stmt, bool hasRow,
                                                     const TValueClasses& valueClasses,
                                                     const TSpecificTypeRegistry& specificTypes, bool useUnicode) {
    const int count = sqlite3_column_count(stmt);
    std::vector<TColumnDescriptor> columns(static_cast<size_t>(count));
    // The table of the first column that has one; each column of another table, and every computed
    // column, is marked read-only.
    std::string updatingTable;
    for (int i = 0; i < count; ++i) {
        TColumnDescriptor& c = columns[static_cast<size_t>(i)];
        const char* name = sqlite3_column_name(stmt, i);
        c.Name = name ? name : "";
        c.FieldNo = static_cast<uint16_t>(i + 1);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        const char* table = sqlite3_column_table_name(stmt, i);
        c.ActualName = origin ? origin : "";
        const char* declared = nullptr;
        if (table) {
            c.TableName = NormalizeName(table);
            if (updatingTable.empty()) updatingTable = c.TableName;
            // For a table column the declared type is whatever ReadSQLiteColumnFlags returns
            // alongside the column's flags.
            declared = ReadSQLiteColumnFlags(db, stmt, i, c);
        } else {
            declared = sqlite3_column_decltype(stmt, i);
        }
        TDeclaredType type;
        // Fallbacks in order: a declared type; for a computed column the classes of every row when
        // a full reading gathered them, else the first row's value type; else Unknown. A table
        // column without a declared type stays Unknown and becomes a memo.
        if (declared && *declared) type = ReadDeclaredType(declared, specificTypes);
        else if (!origin && !valueClasses.Empty()) type = FromStorageClass(valueClasses.Of(i));
        else if (!origin && hasRow) type = FromStorageClass(sqlite3_column_type(stmt, i));
        SettleResultColumnType(c, type, useUnicode);
        if (c.ActualName.empty()) c.ActualName = c.Name;
        // In "SELECT a.x, b.y FROM a JOIN b ..." the updating table is a, so b.y is read-only.
        c.ReadOnly = c.TableName.empty() || !SameText(c.TableName, updatingTable);
    }
    // A key of several columns is no autoincrement column.
    for (TColumnDescriptor& c : columns) {
        if (c.TableName.empty()) continue;
        // Counts, for each column with a table, that table's key columns; with two or more, every
        // column of that table loses IsAutoIncrement, not only the key columns.
        const auto keys = std::count_if(columns.begin(), columns.end(), [&](const TColumnDescriptor& o) {
            return o.IsKey && SameText(o.TableName, c.TableName);
        });
        if (keys >= 2) c.IsAutoIncrement = false;
    }
    MakeColumnNamesUnique(columns);
    return columns;
}

}  // namespace iqo
