/*
 * Turns the column metadata of an ODBC result into column descriptors and reads fetched rows into
 * a row store. DescribeOdbcColumn takes the concise type, size and digits from SQLDescribeColW.
 * MapType maps these to a field type, using SetText and SetBytes for character and binary widths.
 * It then adds the base table, column name and nullability from column attributes, and for SQL
 * Server also the catalog, schema and row-version flag. TOdbcRowReader picks a reading kind once
 * per column from that field type. Read then fetches row by row, and ReadValue pulls each value
 * with SQLGetData in the matching C type. Since column i of the reader reads statement column i+1,
 * the reader must be built from the same statement's columns, in order.
 */
#include "OdbcColumns.h"

#include <algorithm>

#include "DateTimeText.h"
#include "dbaccess/ExactDecimal.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

// SQL Server's own types, as its drivers report them.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsXml = -152;
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimeStampOffset = -155;
// The declared length from which a variable text or byte column is a long one.
constexpr SQLLEN kLongLength = 32;
// The decimal digits that a double holds exactly.
constexpr SQLLEN kDoubleDigits = 15;
// The piece size of SQLGetData for text and binary values.
constexpr size_t kPieceBytes = 16384;

// Reads a string attribute; if the call fails, the attribute comes back empty. The reported byte
// count is kept at 0 or more and at most the buffer less one character, so the terminator is never
// included: a report of 1200 bytes gives 1022 bytes, or 511 characters.
std::string TextAttribute(const TOdbcHandle& statement, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLWCHAR buffer[512];
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLColAttributeW(statement.Get(), column, field, buffer, sizeof buffer, &bytes, nullptr)))
        return {};
    return FromOdbcText(buffer, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(bytes, 0)), sizeof buffer - sizeof(SQLWCHAR)));
}

// The numeric attribute arrives through the last argument. A failed call reads as 0, so the
// SQL_TRUE tests on it come out false.
SQLLEN NumberAttribute(const TOdbcHandle& statement, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN value = 0;
    if (!SQL_SUCCEEDED(SQLColAttributeW(statement.Get(), column, field, nullptr, 0, nullptr, &value))) return 0;
    return value;
}

// Descriptor lengths are 16-bit: a length of 100000 becomes 65535, and a negative one becomes 0.
uint16_t Clip(SQLLEN value) { return static_cast<uint16_t>(std::clamp<SQLLEN>(value, 0, 65535)); }

// A length of 0 or less, where the driver gives no size, makes a memo with no length. Shorter than
// kLongLength gives a short string, otherwise a long one. So varchar(20) is AnsiString of length
// 20, and nvarchar(255) is WideStringLong of 255.
void SetText(TColumnDescriptor& d, SQLLEN length, bool wide, bool fixed) {
    using F = TFieldType;
    if (length <= 0) {
        d.DataType = wide ? F::WideMemo : F::Memo;
        return;
    }
    if (length < kLongLength) d.DataType = wide ? F::WideString : F::AnsiString;
    else d.DataType = wide ? F::WideStringLong : F::AnsiStringLong;
    d.Length = Clip(length);
    d.Fixed = fixed;
}

// Fixed binary is always Bytes, whatever its length. Variable binary is split at kLongLength:
// varbinary(16) is VarBytes, varbinary(100) is VarBytesLong.
void SetBytes(TColumnDescriptor& d, SQLLEN length, bool fixed) {
    using F = TFieldType;
    if (length <= 0) {
        d.DataType = F::Blob;
        return;
    }
    d.DataType = fixed ? F::Bytes : length < kLongLength ? F::VarBytes : F::VarBytesLong;
    d.Length = Clip(length);
    d.Fixed = fixed;
}

void MapType(SQLSMALLINT type, SQLLEN size, SQLLEN digits, bool isUnsigned, TColumnDescriptor& d) {
    using F = TFieldType;
    switch (type) {
        case SQL_TINYINT: d.DataType = isUnsigned ? F::UInt8 : F::Int8; d.Length = 3; break;
        // The unsigned forms get lengths 5 and 10, the digit counts of 65535 and 4294967295. The
        // signed ones leave Length at 0.
        case SQL_SMALLINT: d.DataType = isUnsigned ? F::UInt16 : F::Int16; d.Length = isUnsigned ? 5 : 0; break;
        case SQL_INTEGER: d.DataType = isUnsigned ? F::UInt32 : F::Int32; d.Length = isUnsigned ? 10 : 0; break;
        case SQL_BIGINT: d.DataType = isUnsigned ? F::UInt64 : F::Int64; break;
        case SQL_REAL: d.DataType = F::Single; break;
        case SQL_FLOAT: case SQL_DOUBLE: d.DataType = F::Double; break;
        // numeric(10,2) has size 10, which is at most 15, so it is a Double. numeric(18,4) has
        // size 18, so it is FmtBcd. Both keep length and scale.
        case SQL_NUMERIC: case SQL_DECIMAL:
            // Beyond the digits a double holds exactly the value is read as an exact decimal.
            d.DataType = size > kDoubleDigits ? F::FmtBcd : F::Double;
            d.Length = Clip(size);
            d.Scale = Clip(digits);
            break;
        case SQL_BIT: d.DataType = F::Boolean; break;
        case SQL_TYPE_DATE: case SQL_DATE: d.DataType = F::Date; break;
        // The time-with-offset type is a DateTime here too. The reader tells it apart by SqlType
        // and reads it as text.
        case SQL_TYPE_TIME: case SQL_TIME: case kSsTime2: d.DataType = F::Time; break;
        case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: case kSsTimeStampOffset: d.DataType = F::DateTime; break;
        case SQL_CHAR: SetText(d, size, false, true); break;
        case SQL_VARCHAR: SetText(d, size, false, false); break;
        case SQL_LONGVARCHAR: d.DataType = F::Memo; break;
        case SQL_WCHAR: SetText(d, size, true, true); break;
        case SQL_WVARCHAR: SetText(d, size, true, false); break;
        case SQL_WLONGVARCHAR: case kSsXml: d.DataType = F::WideMemo; break;
        case SQL_BINARY: SetBytes(d, size, true); break;
        case SQL_VARBINARY: SetBytes(d, size, false); break;
        case SQL_LONGVARBINARY: d.DataType = F::Blob; break;
        case SQL_GUID: d.DataType = F::Guid; d.Length = 38; break;
        case kSsVariant: d.DataType = F::Variant; break;
        // Any other type (intervals, driver types): the driver's text form.
        default: d.DataType = F::WideMemo; break;
    }
}

}  // namespace

// The name buffer holds 256 characters. nameLength counts characters, is clamped to 255 and is
// turned into bytes for FromOdbcText, so a 300-character name keeps its first 255.
TOdbcColumn DescribeOdbcColumn(const TOdbcHandle& statement, SQLUSMALLINT column, TProviderKind kind) {
    TOdbcColumn c;
    TColumnDescriptor& d = c.Descriptor;
    // SQLDescribeCol gives the concise type, which some drivers (SQLite's) misreport as a
    // column attribute.
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    statement.Check(SQLDescribeColW(statement.Get(), column, name, static_cast<SQLSMALLINT>(sizeof name / sizeof name[0]),
                                    &nameLength, &c.SqlType, &size, &digits, &nullable),
                    "Describing a column");
    d.Name = FromOdbcText(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                                 sizeof name / sizeof name[0] - 1) * sizeof(SQLWCHAR));
    // The column size is capped at 2^30 so that the cast to the signed SQLLEN stays positive when
    // a driver reports a huge unsigned size.
    const auto columnSize = static_cast<SQLLEN>(std::min<SQLULEN>(size, 1u << 30));
    MapType(c.SqlType, columnSize, digits, NumberAttribute(statement, column, SQL_DESC_UNSIGNED) == SQL_TRUE, d);
    // The base table name comes first, with the table-name attribute as fallback. ActualName,
    // Required, Catalog and Schema are only filled when some table name is known; otherwise they
    // keep their defaults.
    d.TableName = TextAttribute(statement, column, SQL_DESC_BASE_TABLE_NAME);
    if (d.TableName.empty()) d.TableName = TextAttribute(statement, column, SQL_DESC_TABLE_NAME);
    if (!d.TableName.empty()) {
        d.ActualName = TextAttribute(statement, column, SQL_DESC_BASE_COLUMN_NAME);
        // Drivers differ in which of the two ways they tell it.
        d.Required = nullable == SQL_NO_NULLS || NumberAttribute(statement, column, SQL_DESC_NULLABLE) == SQL_NO_NULLS;
        c.Catalog = TextAttribute(statement, column, SQL_DESC_CATALOG_NAME);
        c.Schema = TextAttribute(statement, column, SQL_DESC_SCHEMA_NAME);
    }
    d.IsAutoIncrement = NumberAttribute(statement, column, SQL_DESC_AUTO_UNIQUE_VALUE) == SQL_TRUE;
    // Only SQL Server results copy catalog and schema into the descriptor and look for a
    // row-version column.
    if (kind == TProviderKind::SQLServer) {
        d.BaseCatalogName = c.Catalog;
        d.BaseSchemaName = c.Schema;
        // A rowversion column is binary(8) by the name "timestamp".
        const std::string typeName = TextAttribute(statement, column, SQL_DESC_TYPE_NAME);
        d.IsTimestamp = SameText(typeName, "timestamp") || SameText(typeName, "rowversion");
    }
    return c;
}

// Field types with a dedicated C conversion are named first; the rest go by storage class. A class
// outside the five gets None, so its values are never read and stay unset in the row.
TOdbcRowReader::TOdbcRowReader(const std::vector<TOdbcColumn>& columns) {
    for (const auto& c : columns) {
        TColumnReader reader;
        reader.Name = c.Descriptor.Name;
        switch (c.Descriptor.DataType) {
            using F = TFieldType;
            case F::UInt64: reader.Kind = TKind::Unsigned; break;
            case F::Single: reader.Kind = TKind::Single; break;
            case F::Boolean: reader.Kind = TKind::Boolean; break;
            case F::Date: reader.Kind = TKind::Date; break;
            case F::Time: reader.Kind = TKind::Time; break;
            // The timestamp struct has no field for an offset, so this type is read as the
            // driver's text and parsed by DateTimeSerialOfText.
            case F::DateTime: reader.Kind = c.SqlType == kSsTimeStampOffset ? TKind::DateTimeText : TKind::DateTime; break;
            case F::Guid: reader.Kind = TKind::Guid; break;
            default:
                switch (StorageClassOf(c.Descriptor.DataType)) {
                    case TStorageClass::Integer: reader.Kind = TKind::Integer; break;
                    case TStorageClass::Float: reader.Kind = TKind::Float; break;
                    case TStorageClass::Decimal: reader.Kind = TKind::Decimal; break;
                    case TStorageClass::Text: reader.Kind = TKind::Text; break;
                    case TStorageClass::Bytes: reader.Kind = TKind::Bytes; break;
                    default: reader.Kind = TKind::None; break;
                }
        }
        FColumns.push_back(std::move(reader));
    }
}

// One row builder is reused and cleared before each row. The result is false only when SQLFetch
// reports SQL_NO_DATA. A call that fills exactly maxRows returns true, and the next call finds the
// end; a maxRows of 0 appends nothing and returns true.
bool TOdbcRowReader::Read(const TOdbcHandle& statement, TRowStore& rows, size_t maxRows) const {
    TRowStore::TRowBuilder row(rows);
    for (size_t n = 0; n < maxRows; ++n) {
        const SQLRETURN rc = SQLFetch(statement.Get());
        if (rc == SQL_NO_DATA) return false;
        statement.Check(rc, "Fetching a row");
        row.Clear();
        for (size_t i = 0; i < FColumns.size(); ++i) ReadValue(statement, FColumns[i], i, row);
        rows.Append(row);
    }
    return true;
}

namespace {

// A fixed-size value; false when it is NULL.
template <typename T>
bool GetFixed(const TOdbcHandle& statement, size_t column, SQLSMALLINT cType, T& value) {
    SQLLEN indicator = 0;
    statement.Check(SQLGetData(statement.Get(), static_cast<SQLUSMALLINT>(column + 1), cType, &value, sizeof value, &indicator),
                    "Reading a value");
    return indicator != SQL_NULL_DATA;
}

// A text (SQL_C_WCHAR as UTF-16, SQL_C_CHAR) or binary value read in pieces; false when it is NULL.
bool GetLong(const TOdbcHandle& statement, size_t column, SQLSMALLINT cType, std::string& value) {
    // The driver terminates character data inside the buffer, so a piece carries at most 16382
    // value bytes for wide text, 16383 for narrow text and all 16384 for binary.
    const size_t terminator = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : cType == SQL_C_CHAR ? 1 : 0;
    char piece[kPieceBytes];
    value.clear();
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement.Get(), static_cast<SQLUSMALLINT>(column + 1), cType, piece, sizeof piece, &indicator);
        // SQL_NO_DATA means every piece has already been returned, so what was appended is the
        // whole value (empty if nothing came).
        if (rc == SQL_NO_DATA) return true;
        statement.Check(rc, "Reading a value");
        if (indicator == SQL_NULL_DATA) return false;
        const size_t room = sizeof piece - terminator;
        // When the driver's total fits in the room, the piece is the last one; otherwise the room
        // is taken whole and the loop goes on. For 40000 bytes of binary, the calls report 40000,
        // 23616 and 7232, appending 16384, 16384 and then 7232.
        const bool whole = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room;
        value.append(piece, whole ? static_cast<size_t>(indicator) : room);
        // SQL_SUCCESS marks the last piece even when the total was SQL_NO_TOTAL.
        if (rc == SQL_SUCCESS || whole) return true;
    }
}

}  // namespace

// A NULL value sets nothing, since the builder was cleared for the row. Bytes is the exception: it
// writes into the row's own buffer and must mark the NULL itself.
void TOdbcRowReader::ReadValue(const TOdbcHandle& statement, const TColumnReader& reader, size_t column,
                               TRowStore::TRowBuilder& row) const {
    auto outOfRange = [&]() { return Exception("Column " + reader.Name + " holds a date or time outside the years 1 to 9999"); };
    switch (reader.Kind) {
        case TKind::Integer: {
            SQLBIGINT value = 0;
            if (GetFixed(statement, column, SQL_C_SBIGINT, value)) row.SetInteger(column, value);
            break;
        }
        case TKind::Unsigned: {
            SQLUBIGINT value = 0;
            if (GetFixed(statement, column, SQL_C_UBIGINT, value)) row.SetInteger(column, static_cast<int64_t>(value));
            break;
        }
        case TKind::Float: {
            SQLDOUBLE value = 0;
            if (GetFixed(statement, column, SQL_C_DOUBLE, value)) row.SetFloat(column, value);
            break;
        }
        case TKind::Single: {
            // The value as the float it is, not widened by the driver from its text.
            SQLREAL value = 0;
            if (GetFixed(statement, column, SQL_C_FLOAT, value)) row.SetFloat(column, value);
            break;
        }
        case TKind::Decimal: {
            // The driver's text of the value: digits, a point, perhaps an exponent.
            std::string text;
            if (!GetLong(statement, column, SQL_C_CHAR, text)) break;
            // The trimmed text must parse as an exact decimal. Otherwise the error quotes at most
            // its first 100 characters.
            const auto decimal = ExactDecimalOfNumberText(Trim(text));
            if (!decimal)
                throw Exception("Column " + reader.Name + " holds '" + text.substr(0, 100) + "', which is not an exact decimal");
            row.SetBytes(column, *decimal);
            break;
        }
        case TKind::Boolean: {
            SQLCHAR value = 0;
            if (GetFixed(statement, column, SQL_C_BIT, value)) row.SetInteger(column, value ? 1 : 0);
            break;
        }
        case TKind::Date: {
            SQL_DATE_STRUCT value{};
            if (!GetFixed(statement, column, SQL_C_TYPE_DATE, value)) break;
            const auto serial = DateTimeSerialOf(value.year, value.month, value.day, 0, 0, 0, 0);
            if (!serial) throw outOfRange();
            row.SetFloat(column, *serial);
            break;
        }
        case TKind::Time: {
            SQL_TIME_STRUCT value{};
            if (!GetFixed(statement, column, SQL_C_TYPE_TIME, value)) break;
            // The time struct carries no fraction, so the fraction passed is 0.
            const auto serial = TimeSerialOf(value.hour, value.minute, value.second, 0);
            if (!serial) throw outOfRange();
            row.SetFloat(column, *serial);
            break;
        }
        case TKind::DateTime: {
            SQL_TIMESTAMP_STRUCT value{};
            if (!GetFixed(statement, column, SQL_C_TYPE_TIMESTAMP, value)) break;
            const auto serial = DateTimeSerialOf(value.year, value.month, value.day, value.hour, value.minute,
                                                 value.second, static_cast<int>(std::min<SQLUINTEGER>((value.fraction + 500) / 1000, 999999)));
            if (!serial) throw outOfRange();
            row.SetFloat(column, *serial);
            break;
        }
        case TKind::DateTimeText: {
            std::string text;
            if (!GetLong(statement, column, SQL_C_WCHAR, text)) break;
            const auto serial = DateTimeSerialOfText(Trim(Utf16LeBytesToUtf8(text)));
            if (!serial) throw outOfRange();
            row.SetFloat(column, *serial);
            break;
        }
        case TKind::Text: case TKind::Guid: {
            std::string text;
            if (!GetLong(statement, column, SQL_C_WCHAR, text)) break;
            std::string value = Utf16LeBytesToUtf8(text);
            // A GUID is trimmed, upper-cased and wrapped in braces unless it already starts with
            // one, so "ab-12" becomes "{AB-12}". An empty text becomes "{}".
            if (reader.Kind == TKind::Guid) {
                value = UpperCaseAscii(Trim(value));
                if (value.empty() || value.front() != '{') value = "{" + value + "}";
            }
            row.SetBytes(column, value);
            break;
        }
        case TKind::Bytes: {
            // The value is read straight into the row's buffer, which GetLong clears before the
            // first piece.
            std::string& bytes = row.BytesBuffer(column);
            if (!GetLong(statement, column, SQL_C_BINARY, bytes)) row.SetNull(column);
            break;
        }
        case TKind::None: break;
    }
}

}  // namespace iqo
