/*
 * Turns a Firebird statement's output descriptions into column descriptors and reads fetched rows
 * into the row store. DescribeFirebirdColumn settles type, length and scale from the XSQLVAR, and
 * takes the origin from the catalog entry when one exists. TFirebirdRowReader is then built from
 * the same statement and those descriptors and picks, once per column, how to decode its buffer.
 * Read applies that choice to the current row after each fetch, so the descriptors must belong to
 * this statement and be in column order.
 */
#include "FirebirdColumns.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "dbaccess/ExactDecimal.h"

namespace iqo {

namespace {

constexpr int kCharsetOctets = 1;
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetUtf8 = 4;
// The declared length from which a variable text or byte column is a long one.
constexpr int kLongLength = 32;
// The decimal digits that a double holds exactly.
constexpr int kDoubleDigits = 15;
// ISC_DATE counts days from 17 November 1858; day serials count from 30 December 1899.
constexpr int kSerialZeroDate = 15018;
// ISC_TIME counts ten-thousandths of a second.
constexpr double kTimeUnitsPerDay = 864000000.0;

// The low bit of sqltype marks a nullable column. Clearing it leaves the type code, so SQL_LONG+1
// becomes SQL_LONG.
int BaseType(const XSQLVAR& column) { return column.sqltype & ~1; }

// The low byte of sqlsubtype carries a text column's character set id.
int Charset(const XSQLVAR& column) { return column.sqlsubtype & 0xFF; }

// Bytes per character of the character sets a UTF8 connection delivers text in.
int BytesPerCharacter(int charset) {
    switch (charset) {
        case kCharsetUtf8: return 4;
        case kCharsetUnicodeFss: return 3;
        default: return 1;
    }
}

uint16_t Characters(const XSQLVAR& column) {
    // sqllen counts bytes and is read as unsigned. A UTF8 VARCHAR(10) has sqllen 40, which gives
    // 40/4 = 10 characters.
    return static_cast<uint16_t>(static_cast<unsigned short>(column.sqllen) / BytesPerCharacter(Charset(column)));
}

// The precision of a NUMERIC or DECIMAL that the catalog does not give: what its storage holds.
int StoragePrecision(int type) {
    // Each value is the number of decimal digits the storage holds for any value: a SMALLINT holds
    // any 4 digits, an INTEGER 9, a BIGINT 18 and a DOUBLE 15.
    switch (type) {
        case SQL_SHORT: return 4;
        case SQL_LONG: return 9;
        case SQL_DOUBLE: return 15;
        default: return 18;
    }
}

bool IsExactNumeric(const XSQLVAR& column) {
    const int type = BaseType(column);
    // A nonzero subtype marks a NUMERIC or DECIMAL even at scale zero.
    if (type == SQL_DOUBLE) return column.sqlscale < 0;  // a dialect 1 NUMERIC
    return (type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64) &&
           (column.sqlscale < 0 || column.sqlsubtype == 1 || column.sqlsubtype == 2);
}

TFieldType FieldTypeOf(const XSQLVAR& column) {
    using F = TFieldType;
    // Exact numerics start as Double. DescribeFirebirdColumn raises them to FmtBcd once it knows
    // their precision.
    if (IsExactNumeric(column)) return F::Double;
    const bool octets = Charset(column) == kCharsetOctets;
    switch (BaseType(column)) {
        case SQL_SHORT: return F::Int16;
        case SQL_LONG: return F::Int32;
        case SQL_INT64: return F::Int64;
        case SQL_FLOAT: return F::Single;
        case SQL_DOUBLE: case SQL_D_FLOAT: return F::Double;
        case SQL_TYPE_DATE: return F::Date;
        case SQL_TYPE_TIME: return F::Time;
        case SQL_TIMESTAMP: return F::DateTime;
        case SQL_BOOLEAN: return F::Boolean;
        case SQL_TEXT: return octets ? F::Bytes : F::AnsiString;
        case SQL_VARYING:
            // VarBytes compares bytes while text compares characters: a UTF8 VARCHAR(31) gives
            // AnsiString and a VARCHAR(32) gives AnsiStringLong.
            if (octets) return column.sqllen < kLongLength ? F::VarBytes : F::VarBytesLong;
            return Characters(column) < kLongLength ? F::AnsiString : F::AnsiStringLong;
        case SQL_BLOB: return column.sqlsubtype == 1 ? F::Memo : F::Blob;
        case SQL_ARRAY: return F::Array;
        default: return F::Unknown;
    }
}

// The characters of a CHAR(n) value: a UTF8 connection pads it with blanks to 4n bytes.
std::string_view FirstCharacters(std::string_view text, size_t count) {
    // This counts the bytes that do not match 10xxxxxx, which are lead bytes. When the (count+1)th
    // lead byte is found, the text is cut before it: "ab" padded to "ab      " with count 2 is cut
    // at index 2, giving "ab".
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    return text;
}

template <typename T>
T Load(const char* data) {
    // memcpy reads T from the byte buffer without relying on the buffer's alignment.
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// ISC_DATE 15018 gives serial 0, and 15019 gives serial 1.
double DateSerial(ISC_DATE date) { return static_cast<double>(date - kSerialZeroDate); }

// Noon is 432000000 units, which gives 0.5.
double TimeSerial(ISC_TIME time) { return time / kTimeUnitsPerDay; }

}  // namespace

TColumnDescriptor DescribeFirebirdColumn(const XSQLVAR& column, const TFbBaseColumn* base) {
    TColumnDescriptor d;
    d.Name.assign(column.aliasname, static_cast<size_t>(column.aliasname_length));
    d.DataType = FieldTypeOf(column);
    const int type = BaseType(column);
    // A BIGINT NUMERIC(18,2) stored as a scaled integer is raised to FmtBcd, while a NUMERIC(9,2)
    // stays Double. A dialect 1 NUMERIC on DOUBLE always stays Double.
    if (IsExactNumeric(column)) {
        // The catalog's precision is used when it is positive. Otherwise the storage precision is
        // used, so a BIGINT without a catalog entry gives 18.
        d.Length = static_cast<uint16_t>(base && base->Precision > 0 ? base->Precision : StoragePrecision(type));
        d.Scale = static_cast<uint16_t>(-column.sqlscale);
        // Beyond what a double holds exactly the scaled integer is kept as an exact decimal.
        if (type != SQL_DOUBLE && d.Length > kDoubleDigits) d.DataType = TFieldType::FmtBcd;
    } else if (type == SQL_TEXT || type == SQL_VARYING) {
        const bool octets = Charset(column) == kCharsetOctets;
        // OCTETS columns report bytes, and other text columns report characters.
        d.Length = octets ? static_cast<uint16_t>(column.sqllen) : Characters(column);
        d.Fixed = type == SQL_TEXT;
    }
    if (base) {
        // Only columns that have a catalog entry get their base name, table and constraints.
        d.ActualName.assign(column.sqlname, static_cast<size_t>(column.sqlname_length));
        d.TableName.assign(column.relname, static_cast<size_t>(column.relname_length));
        // An outer join makes a NOT NULL column nullable in the result.
        d.Required = base->NotNull && !(column.sqltype & 1);
        d.IsKey = base->IsKey;
        d.IsAutoIncrement = base->IsIdentity;
    }
    return d;
}

TFirebirdRowReader::TFirebirdRowReader(const TFbStatement& statement, const std::vector<TColumnDescriptor>& columns) {
    FColumns.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const XSQLVAR& column = statement.Column(i);
        TColumnReader& reader = FColumns[i];
        switch (BaseType(column)) {
            case SQL_SHORT: case SQL_LONG: case SQL_INT64:
                // Decimal applies when the descriptor was raised to FmtBcd, Scaled applies to
                // other exact numerics, and Integer applies otherwise. At scale -2, Scale is 2 and
                // Divisor is 100, so a stored 12345 reads back as 123.45.
                reader.Kind = columns[i].DataType == TFieldType::FmtBcd ? TKind::Decimal
                              : IsExactNumeric(column)                     ? TKind::Scaled
                                                                           : TKind::Integer;
                reader.Scale = -column.sqlscale;
                reader.Divisor = std::pow(10.0, -column.sqlscale);
                break;
            case SQL_FLOAT: reader.Kind = TKind::Single; break;
            case SQL_DOUBLE: case SQL_D_FLOAT: reader.Kind = TKind::Double; break;
            case SQL_TYPE_DATE: reader.Kind = TKind::Date; break;
            case SQL_TYPE_TIME: reader.Kind = TKind::Time; break;
            case SQL_TIMESTAMP: reader.Kind = TKind::TimeStamp; break;
            case SQL_BOOLEAN: reader.Kind = TKind::Boolean; break;
            case SQL_TEXT:
                // A CHAR in a multi-byte character set needs its padding trimmed to the declared
                // character count. A single-byte CHAR is stored whole.
                reader.Kind = BytesPerCharacter(Charset(column)) > 1 ? TKind::FixedText : TKind::Bytes;
                reader.Characters = columns[i].Length;
                break;
            case SQL_VARYING: reader.Kind = TKind::Bytes; break;
            case SQL_BLOB: reader.Kind = TKind::Blob; break;
            default: reader.Kind = TKind::None; break;
        }
    }
}

void TFirebirdRowReader::Read(TFbStatement& statement, TRowStore::TRowBuilder& row) const {
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TColumnReader& reader = FColumns[i];
        // Columns with the None kind, such as arrays, are always stored as NULL.
        if (reader.Kind == TKind::None || statement.IsNull(i)) {
            row.SetNull(i);
            continue;
        }
        const char* data = statement.Data(i);
        switch (reader.Kind) {
            case TKind::Integer: row.SetInteger(i, statement.Integer(i)); break;
            // Division by an exact power of ten gives the double nearest to the decimal.
            case TKind::Scaled: row.SetFloat(i, static_cast<double>(statement.Integer(i)) / reader.Divisor); break;
            case TKind::Decimal: row.SetBytes(i, ScaledIntegerText(statement.Integer(i), reader.Scale)); break;
            case TKind::Single: row.SetFloat(i, Load<float>(data)); break;
            case TKind::Double: row.SetFloat(i, Load<double>(data)); break;
            case TKind::Date: row.SetFloat(i, DateSerial(Load<ISC_DATE>(data))); break;
            case TKind::Time: row.SetFloat(i, TimeSerial(Load<ISC_TIME>(data))); break;
            case TKind::TimeStamp: {
                const auto stamp = Load<ISC_TIMESTAMP>(data);
                const double days = DateSerial(stamp.timestamp_date);
                const double time = TimeSerial(stamp.timestamp_time);
                // Before day 0 the time is subtracted, so that the fraction's magnitude stays the
                // time of day: day -1 at 06:00 gives -1.25.
                row.SetFloat(i, days >= 0 ? days + time : days - time);
                break;
            }
            // Any nonzero boolean byte is stored as 1.
            case TKind::Boolean: row.SetInteger(i, Load<FB_BOOLEAN>(data) ? 1 : 0); break;
            case TKind::FixedText: row.SetBytes(i, FirstCharacters(statement.Text(i), reader.Characters)); break;
            case TKind::Bytes: row.SetBytes(i, statement.Text(i)); break;
            // The blob's contents go straight into the row's byte buffer for this column.
            case TKind::Blob: statement.ReadBlob(i, row.BytesBuffer(i)); break;
            case TKind::None: break;
        }
    }
}

}  // namespace iqo
