/*
 * Maps PostgreSQL result columns to column descriptors and reads text-format row values into a row
 * builder. DescribePostgreSQLColumn builds one descriptor per column from the type oid and
 * modifier, and adds origin facts when a catalog entry is given. The row reader's constructor then
 * chooses one reading kind per column from that descriptor's storage class and the raw oid. It
 * indexes the description by vector position, so it needs the same description and the columns in
 * the same order. Read decodes each non-null field by its kind, and any text that does not parse
 * raises an Exception naming the column.
 */
#include "PostgreSQLColumns.h"

#include <algorithm>
#include <charconv>

#include "DateTimeText.h"
#include "dbaccess/ExactDecimal.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

// Type oids of the built-in types (pg_type.dat).
enum : Oid {
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kJson = 114, kXml = 142, kFloat4 = 700, kFloat8 = 701, kBpChar = 1042, kVarChar = 1043, kDate = 1082,
    kTime = 1083, kTimeStamp = 1114, kTimeStampTz = 1184, kTimeTz = 1266, kNumeric = 1700, kUuid = 2950,
    kJsonb = 3802
};

// The declared length from which a text column is a long one.
constexpr int kLongLength = 32;
// The length of the name type, without its terminator.
constexpr int kNameLength = 63;
// The decimal digits that a double holds exactly; a NUMERIC of more is read exactly.
constexpr int kDoubleDigits = 15;
// Type modifiers carry a header of four bytes.
constexpr int kModifierHeader = 4;

// Clamps to the uint16 range: -5 gives 0 and 70000 gives 65535.
uint16_t Clip(int value) { return static_cast<uint16_t>(std::clamp(value, 0, 65535)); }

// A length of zero or less gives Memo and leaves Length and Fixed untouched. Below 32 the type is
// a short string, otherwise a long one: varchar(40) gives AnsiStringLong of length 40.
void SetText(TColumnDescriptor& d, int length, bool fixed) {
    if (length <= 0) {
        d.DataType = TFieldType::Memo;
        return;
    }
    d.DataType = length < kLongLength ? TFieldType::AnsiString : TFieldType::AnsiStringLong;
    d.Length = Clip(length);
    d.Fixed = fixed;
}

void MapType(Oid type, int modifier, TColumnDescriptor& d) {
    using F = TFieldType;
    switch (type) {
        case kInt2: d.DataType = F::Int16; break;
        case kInt4: d.DataType = F::Int32; break;
        case kInt8: case kOid: d.DataType = F::Int64; break;
        case kFloat4: d.DataType = F::Single; break;
        case kFloat8: d.DataType = F::Double; break;
        // A NUMERIC modifier less the header holds the precision in its high 16 bits and the scale
        // in its low 16. For numeric(20,4) the modifier is 1310724; less 4 it is 1310720, which
        // gives Length 20 and Scale 4, and 20 > 15 selects FmtBcd. An unconstrained NUMERIC has a
        // negative modifier and stays Double with no length.
        case kNumeric:
            d.DataType = F::Double;
            if (modifier >= kModifierHeader) {
                d.Length = Clip(((modifier - kModifierHeader) >> 16) & 0xFFFF);
                d.Scale = Clip((modifier - kModifierHeader) & 0xFFFF);
                if (d.Length > kDoubleDigits) d.DataType = F::FmtBcd;
            }
            break;
        case kBool: d.DataType = F::Boolean; break;
        // character(10) carries modifier 14, giving length 10. A negative modifier gives length 0,
        // which makes the column Memo.
        case kBpChar: SetText(d, modifier >= kModifierHeader ? modifier - kModifierHeader : 0, true); break;
        case kVarChar: SetText(d, modifier >= kModifierHeader ? modifier - kModifierHeader : 0, false); break;
        case kChar: SetText(d, 1, true); break;
        case kName: SetText(d, kNameLength, false); break;
        case kDate: d.DataType = F::Date; break;
        case kTime: case kTimeTz: d.DataType = F::Time; break;
        case kTimeStamp: case kTimeStampTz: d.DataType = F::DateTime; break;
        case kBytea: d.DataType = F::Blob; break;
        // The 36-character uuid text plus the two braces that ReadValue adds makes 38.
        case kUuid: d.DataType = F::Guid; d.Length = 38; break;
        // text, json, jsonb, xml and every other type: the server's text form.
        default: d.DataType = F::Memo; break;
    }
}

// Returns -1 for any character that is not a hex digit, so the caller can reject it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The name comes from the result field. Without a base entry, the origin fields keep the
// descriptor's defaults.
TColumnDescriptor DescribePostgreSQLColumn(const PGresult* description, int column, const TPgBaseColumn* base) {
    TColumnDescriptor d;
    d.Name = PQfname(description, column);
    MapType(PQftype(description, column), PQfmod(description, column), d);
    if (base) {
        d.TableName = base->Table;
        d.ActualName = base->Column;
        d.Required = base->NotNull;
        d.IsKey = base->IsKey;
        d.IsAutoIncrement = base->IsAutoIncrement;
    }
    return d;
}

// The descriptor's type alone cannot tell every case apart, so the oid decides between Boolean and
// Integer, Single and Float, and Guid and Text. Column i of the description must be column i of
// columns.
TPostgreSQLRowReader::TPostgreSQLRowReader(const PGresult* description, const std::vector<TColumnDescriptor>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        TColumnReader reader;
        reader.Name = columns[i].Name;
        const Oid type = PQftype(description, static_cast<int>(i));
        switch (StorageClassOf(columns[i].DataType)) {
            case TStorageClass::Integer: reader.Kind = type == kBool ? TKind::Boolean : TKind::Integer; break;
            case TStorageClass::Float: reader.Kind = type == kFloat4 ? TKind::Single : TKind::Float; break;
            case TStorageClass::Decimal: reader.Kind = TKind::Decimal; break;
            case TStorageClass::DateTime: reader.Kind = TKind::DateTime; break;
            case TStorageClass::Bytes: reader.Kind = TKind::Bytea; break;
            default: reader.Kind = type == kUuid ? TKind::Guid : TKind::Text; break;
        }
        FColumns.push_back(std::move(reader));
    }
}

// The builder is cleared first so that no value of the previous row lingers. Null fields are
// skipped and so stay unset.
void TPostgreSQLRowReader::Read(const PGresult* result, int r, TRowStore::TRowBuilder& row) const {
    row.Clear();
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const int c = static_cast<int>(i);
        if (PQgetisnull(result, r, c)) continue;
        // The length comes from PQgetlength, so the text need not end at a terminator.
        ReadValue(FColumns[i], std::string_view(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c))), i,
                  row);
    }
}

void TPostgreSQLRowReader::ReadValue(const TColumnReader& reader, std::string_view text, size_t column,
                                     TRowStore::TRowBuilder& row) const {
    // The error text shows at most the first 100 characters of the value.
    auto unreadable = [&](const char* what) {
        return Exception("Column " + reader.Name + " holds '" + std::string(text.substr(0, 100)) + "', which is not " + what);
    };
    // The whole text read as a number of the type given.
    auto number = [&](auto value, const char* what) {
        const char* end = text.data() + text.size();
        // from_chars must consume the whole text: "12abc" and an empty text both raise.
        if (std::from_chars(text.data(), end, value).ptr != end) throw unreadable(what);
        return value;
    };
    switch (reader.Kind) {
        case TKind::Integer: row.SetInteger(column, number(int64_t{0}, "an integer")); break;
        case TKind::Float: row.SetFloat(column, number(0.0, "a number")); break;
        // The value the server holds: the float nearest to the shortest text it prints.
        case TKind::Single: row.SetFloat(column, number(0.0f, "a number")); break;
        case TKind::Decimal: {
            // The exact decimal text is appended to the column's byte buffer; a false return
            // raises.
            std::string& decimal = row.BytesBuffer(column);
            if (!AppendExactDecimal(decimal, text)) throw unreadable("an exact decimal");
            break;
        }
        // Any text other than "t" reads as 0.
        case TKind::Boolean: row.SetInteger(column, text == "t" ? 1 : 0); break;
        case TKind::DateTime: {
            // An empty optional, meaning the text was not read as a date or time, raises.
            const auto value = DateTimeSerialOfText(text);
            if (!value) throw unreadable("a date or time between the years 1 and 9999");
            row.SetFloat(column, *value);
            break;
        }
        case TKind::Bytea: {
            // The connection asks for the hex form: "\x" and two digits per byte.
            if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
                throw unreadable("bytea in hex form");
            std::string& bytes = row.BytesBuffer(column);
            bytes.clear();
            bytes.reserve(text.size() / 2);
            for (size_t i = 2; i < text.size(); i += 2) {
                const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
                if (high < 0 || low < 0) throw unreadable("bytea in hex form");
                bytes += static_cast<char>(high * 16 + low);
            }
            break;
        }
        // "a0ee…" is stored as "{A0EE…}", the form a Guid column's 38-character length allows for.
        case TKind::Guid: row.SetBytes(column, "{" + UpperCaseAscii(text) + "}"); break;
        case TKind::Text: row.SetBytes(column, text); break;
    }
}

}  // namespace iqo
