/*
 * Produces, for each column, the schema attributes and the function that writes its values in a
 * rowset document. The writer calls WriteColumnAttributes and WriteColumnDataType once per column
 * while writing the schema, then calls ValueForm once per column before the row loop. The form
 * returned then runs for every non-NULL value without a further type switch. TSQLServerRowsetHooks
 * runs the general steps first and then adds its own attributes, and RowsetHooksFor picks one of
 * two shared instances by provider kind.
 */
#include "RowsetHooks.h"

#include "NumberFormat.h"
#include "XmlChars.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "dbaccess/ExactDecimal.h"

namespace iqo {

namespace {

using F = TFieldType;

// Written as fixed text for memo and blob columns, in place of the column's own length.
constexpr std::string_view kLongMaxLength = "2147483647";

// Both switches end here for any type they do not list, so an unknown type raises rather than
// producing an incomplete column.
[[noreturn]] void NotSupported() { throw Exception("Data type is not supported"); }

// Formats into a temporary string with AppendInteger, because the writer takes attribute values as
// text.
void WriteNumber(XmlTextWriter& writer, std::string_view name, int64_t value) {
    std::string text;
    AppendInteger(text, value);
    writer.WriteAttributeString(name, text);
}

bool Writable(const TColumnDescriptor& c) { return !c.ReadOnly; }
// Decides rs:maybenull="false"; the SQL Server override tests the negation of this so that it
// never writes that attribute a second time.
bool RequiredAndWritable(const TColumnDescriptor& c) { return c.Required && Writable(c); }

// "hh:nn:ss" at p.
void PutTime(char* p, const TDateTimeParts& t) {
    // Fills exactly eight bytes and returns nothing, so the caller must have reserved them and
    // must commit p + 8 itself.
    PutTwoDigits(p, t.Hour);
    p[2] = ':';
    PutTwoDigits(p + 3, t.Minute);
    p[5] = ':';
    PutTwoDigits(p + 6, t.Second);
}

// The most that PutDateTime writes.
constexpr size_t kDateTimeRoom = kNumberRoom + 15;

// The date, then "T" and the time when withTime is set, at p; returns the end. A year outside
// 0..9999 is written as "%4d" writes it, blanks turned into "0".
char* PutDateTime(char* p, const TDateTimeParts& t, bool withTime) {
    // A year in range is written as two two-digit halves: 2024 becomes PutTwoDigits(20) then
    // PutTwoDigits(24), giving "2024", and year 7 becomes "0007". Any other year goes through
    // PutZeroPadded, which returns its own end.
    if (t.Year >= 0 && t.Year <= 9999) {
        PutTwoDigits(p, t.Year / 100);
        PutTwoDigits(p + 2, t.Year % 100);
        p += 4;
    } else {
        p = PutZeroPadded(p, t.Year, 4);
    }
    p[0] = '-';
    PutTwoDigits(p + 1, t.Month);
    p[3] = '-';
    PutTwoDigits(p + 4, t.Day);
    // "-MM-DD" always takes six bytes after the year, whatever the year's width.
    p += 6;
    if (!withTime) return p;
    p[0] = 'T';
    PutTime(p + 1, t);
    // One byte for "T" plus the eight bytes of PutTime.
    return p + 9;
}

void AppendHex(TRowBlock& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Reserves two output bytes per input byte, so byte 0x3F becomes "3F". Empty input reserves
    // nothing and commits the same end.
    char* p = out.Room(2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
    }
    out.Commit(p);
}

// A Guid in its 38-character form: upper case, in braces.
std::string GuidText(std::string_view text) {
    // Only the first character decides whether braces are added, so "ab-12" becomes "{AB-12}"
    // while "{ab-12}" is only upper-cased.
    const bool braced = !text.empty() && text.front() == '{';
    return braced ? UpperCaseAscii(text) : "{" + UpperCaseAscii(text) + "}";
}

}  // namespace

void TRowsetHooks::WriteColumnAttributes(const TColumnDescriptor& c, XmlTextWriter& writer,
                                         std::string_view alias) const {
    // An aliased column is named by its alias, and the real name goes to rs:name. rs:nullable is
    // written only for writable columns that are not required, and read-only columns get neither
    // it nor rs:writeunknown.
    writer.WriteAttributeString("name", alias.empty() ? std::string_view(c.Name) : alias);
    if (!alias.empty()) writer.WriteAttributeString("rs:name", c.Name);
    WriteNumber(writer, "rs:number", c.FieldNo);
    if (!c.Required && Writable(c)) writer.WriteAttributeString("rs:nullable", "true");
    if (Writable(c)) writer.WriteAttributeString("rs:writeunknown", "true");
    if (!c.ActualName.empty()) writer.WriteAttributeString("rs:basecolumn", c.ActualName);
    if (c.IsKey) writer.WriteAttributeString("rs:keycolumn", "true");
    if (c.IsAutoIncrement) writer.WriteAttributeString("rs:autoincrement", "true");
    if (!c.TableName.empty()) writer.WriteAttributeString("rs:basetable", c.TableName);
}

void TRowsetHooks::WriteColumnDataType(const TColumnDescriptor& c, XmlTextWriter& writer) const {
    const auto type = [&](std::string_view name) { writer.WriteAttributeString("dt:type", name); };
    const auto dbType = [&](std::string_view name) { writer.WriteAttributeString("rs:dbtype", name); };
    const auto maxLength = [&](int64_t value) { WriteNumber(writer, "dt:maxLength", value); };
    const auto precision = [&](int64_t value) { WriteNumber(writer, "rs:precision", value); };
    const auto scale = [&] { WriteNumber(writer, "rs:scale", c.Scale); };
    const auto longMaxLength = [&] {
        writer.WriteAttributeString("dt:maxLength", kLongMaxLength);
    };
    const auto longUnlessFixed = [&] {
        if (!c.Fixed) writer.WriteAttributeString("rs:long", "true");
    };
    // Every listed case writes dt:type first. Because the helper lambdas write only when called,
    // the default branch raises before this method has written any attribute.
    switch (c.DataType) {
        case F::Variant: type("string"); break;
        case F::AnsiString: case F::AnsiStringLong: case F::FixedAnsiChar:
            type("string"); maxLength(c.Length); dbType("str"); break;
        case F::WideString: case F::WideStringLong: case F::FixedWideChar:
            type("string"); maxLength(c.Length); break;
        case F::Memo: type("string"); longMaxLength(); dbType("str"); longUnlessFixed(); break;
        case F::WideMemo: type("string"); longMaxLength(); longUnlessFixed(); break;
        // Int16, Int32, Int64 and UInt64 have fixed precisions. Int8, UInt8, UInt16 and UInt32
        // take theirs from the column's Length.
        case F::Int8: type("i1"); maxLength(c.Size); precision(c.Length); break;
        case F::Int16: type("i2"); maxLength(c.Size); precision(5); break;
        case F::Int32: type("int"); maxLength(c.Size); precision(10); break;
        case F::Int64: type("i8"); maxLength(c.Size); precision(19); break;
        case F::UInt8: type("ui1"); maxLength(c.Size); precision(c.Length); break;
        case F::UInt16: type("ui2"); maxLength(c.Size); precision(c.Length); break;
        case F::UInt32: type("ui4"); maxLength(c.Size); precision(c.Length); break;
        case F::UInt64: type("ui8"); maxLength(c.Size); precision(19); break;
        case F::Single: case F::Double: case F::Extended:
            // A column with Length 15 and Size 8 becomes "float" with maxLength 8, while Length 7
            // and Size 4 becomes "r4" with maxLength forced to 4. Either way the precision is the
            // column's Length.
            if (c.Length > 7 || c.Size > 4) {
                type("float"); maxLength(c.Size);
            } else {
                type("r4"); maxLength(4);
            }
            precision(c.Length);
            break;
        case F::Currency: case F::Bcd:
            type("number"); dbType("currency"); maxLength(c.Size); precision(c.Length); break;
        case F::FmtBcd: type("number"); dbType("numeric"); maxLength(c.Size); scale(); precision(c.Length); break;
        case F::Date: type("date"); maxLength(c.Size); scale(); precision(c.Length); break;
        case F::Time: type("time"); maxLength(c.Size); scale(); precision(c.Length); break;
        case F::DateTime:
            type("datetime"); dbType("variantdate"); maxLength(c.Size); scale(); precision(c.Length); break;
        case F::TimeStamp:
            type("datetime"); dbType("timestamp"); maxLength(c.Size); scale(); precision(c.Length); break;
        case F::Boolean: type("boolean"); maxLength(c.Size); break;
        case F::Bytes: case F::VarBytes: case F::VarBytesLong: type("bin.hex"); maxLength(c.Length); break;
        case F::Blob: type("bin.hex"); longMaxLength(); longUnlessFixed(); break;
        // 38 is the length of the braced form that GuidText gives each value.
        case F::Guid: type("uuid"); maxLength(38); break;
        default: NotSupported();
    }
    // Variant columns never get rs:fixedlength, even when marked Fixed.
    if (c.DataType != F::Variant && c.Fixed) writer.WriteAttributeString("rs:fixedlength", "true");
    if (RequiredAndWritable(c)) writer.WriteAttributeString("rs:maybenull", "false");
}

TValueForm TRowsetHooks::ValueForm(const TColumnDescriptor& c) const {
    using R = const TRowStore&;
    using C = const TColumnDescriptor&;
    // Each case returns a captureless lambda converted to a TValueForm pointer. Values that decide
    // the form, such as Length and Scale, are read here once, while the lambdas read the
    // descriptor that WriteRows passes on each row.
    switch (c.DataType) {
        case F::Int8: case F::Int16: case F::Int32: case F::Int64:
        case F::UInt8: case F::UInt16: case F::UInt32:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // Reserves kNumberRoom bytes, writes in place, and commits the end that PutInteger
                // returns.
                out.Commit(PutInteger(out.Room(kNumberRoom), rows.Integer(row, i)));
            };
        // Held by its bits in the signed reading: written unsigned.
        case F::UInt64:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                out.Commit(PutInteger(out.Room(kNumberRoom), static_cast<uint64_t>(rows.Integer(row, i))));
            };
        case F::Boolean:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // Any nonzero integer is written as "True".
                if (rows.Integer(row, i) != 0)
                    out.append("True", 4);
                else
                    out.append("False", 5);
            };
        case F::Single: case F::Extended:
            // Single and Extended columns with a Length or Scale use the general form with those
            // values; otherwise they fall through. There, a Double with Scale 2 gets the fixed
            // form with its Length and 2 decimals, and every remaining case, such as a Single with
            // Length 0 and Scale 0, gets the general form with 15 digits.
            if (c.Length != 0 || c.Scale != 0) {
                return [](R rows, TRowId row, size_t i, C column, TRowBlock& out) {
                    out.Commit(PutGeneralNumber(out.Room(kNumberRoom), rows.Float(row, i), column.Length, column.Scale));
                };
            }
            [[fallthrough]];
        case F::Double:
            if (c.DataType == F::Double && c.Scale != 0) {
                return [](R rows, TRowId row, size_t i, C column, TRowBlock& out) {
                    out.Commit(PutFixedNumber(out.Room(kNumberRoom), rows.Float(row, i), column.Length, column.Scale));
                };
            }
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                out.Commit(PutGeneralNumber(out.Room(kNumberRoom), rows.Float(row, i), 15, 0));
            };
        case F::Currency: case F::Bcd:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // The stored integer goes to PutCurrency, which forms the text.
                out.Commit(PutCurrency(out.Room(kNumberRoom), rows.Integer(row, i)));
            };
        case F::FmtBcd:
            // The data layer keeps decimals as exact text; anything else it might hold is
            // written as it is, escaped.
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // The decimal is built in a temporary string; when AppendExactDecimal returns
                // false, the raw bytes are escaped instead.
                std::string decimal;
                if (AppendExactDecimal(decimal, rows.Bytes(row, i)))
                    out.Append(decimal);
                else
                    AppendXmlText(out, rows.Bytes(row, i));
            };
        case F::Date:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // kDateTimeRoom covers a year outside 0..9999 as well as the fixed part.
                out.Commit(PutDateTime(out.Room(kDateTimeRoom), DecodeDateTime(rows.Float(row, i)), false));
            };
        case F::Time:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // The time alone takes a fixed eight bytes, so eight are reserved and committed
                // directly.
                char* p = out.Room(8);
                PutTime(p, DecodeDateTime(rows.Float(row, i)));
                out.Commit(p + 8);
            };
        case F::DateTime: case F::TimeStamp:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                out.Commit(PutDateTime(out.Room(kDateTimeRoom), DecodeDateTime(rows.Float(row, i)), true));
            };
        case F::Bytes: case F::VarBytes: case F::VarBytesLong: case F::Blob:
            // Binary types are written as upper-case hex, two characters per byte.
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) { AppendHex(out, rows.Bytes(row, i)); };
        case F::AnsiString: case F::AnsiStringLong: case F::WideString: case F::WideStringLong:
        case F::FixedAnsiChar: case F::FixedWideChar: case F::Memo: case F::WideMemo: case F::Variant:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) { AppendXmlText(out, rows.Bytes(row, i)); };
        case F::Guid:
            return [](R rows, TRowId row, size_t i, C, TRowBlock& out) {
                // Normalised to the braced upper-case form before escaping.
                AppendXmlText(out, GuidText(rows.Bytes(row, i)));
            };
        // NotSupported never returns, so this switch needs no return after it.
        default: NotSupported();
    }
}

void TSQLServerRowsetHooks::WriteColumnAttributes(const TColumnDescriptor& c, XmlTextWriter& writer,
                                                  std::string_view alias) const {
    // The general attributes come first, so the SQL Server ones follow them in the element.
    TRowsetHooks::WriteColumnAttributes(c, writer, alias);
    if (!c.BaseCatalogName.empty()) writer.WriteAttributeString("rs:basecatalog", c.BaseCatalogName);
    if (!c.BaseSchemaName.empty()) writer.WriteAttributeString("rs:baseschema", c.BaseSchemaName);
    if (c.IsTimestamp) writer.WriteAttributeString("rs:rowver", "true");
}

void TSQLServerRowsetHooks::WriteColumnDataType(const TColumnDescriptor& c, XmlTextWriter& writer) const {
    // The general rule may already have written rs:maybenull="false" for a required writable
    // column. Only other auto-increment columns get it here.
    TRowsetHooks::WriteColumnDataType(c, writer);
    // Only when the general rule has not written it already.
    if (c.IsAutoIncrement && !RequiredAndWritable(c)) writer.WriteAttributeString("rs:maybenull", "false");
}

const TRowsetHooks& RowsetHooksFor(TProviderKind kind) {
    // Function-local statics are built once on first use and live for the rest of the program, so
    // the returned reference stays valid. Any kind other than SQLServer gets the general hooks.
    static const TRowsetHooks kGeneral;
    static const TSQLServerRowsetHooks kSQLServer;
    return kind == TProviderKind::SQLServer ? static_cast<const TRowsetHooks&>(kSQLServer) : kGeneral;
}

}  // namespace iqo
