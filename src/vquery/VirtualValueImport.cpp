/*
 * Copies rows that come out of the engine into a row store, converting each column to its declared
 * field type. ImportValues is written once against a value reader and serves two of them:
 * TStatementValues reads the current row of a statement, and TKeptValues reads a TSQLiteValueRow
 * whose values were duplicated so they outlive the statement's next step. Source column i fills
 * FColumns[i]. A NULL becomes a null field whatever the type. Otherwise the column's TFieldType
 * picks the conversion: text cut to its length, integers narrowed, fixed-point values scaled,
 * dates parsed from text, bytes cut.
 */
#include "VirtualValueImport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "vquery/DateText.h"
#include "platform/EConvertError.h"
#include "platform/Exception.h"
#include "platform/CodePage.h"
#include "platform/TextUtils.h"
#include "dbaccess/ExactDecimal.h"

namespace iqo {

namespace {

using F = TFieldType;

// The values of the statement's current row.
struct TStatementValues {
    // The statement must stay on the row being read; the next step invalidates the views Text and
    // Blob return.
    sqlite3_stmt* Stmt;
    int Type(int i) const { return sqlite3_column_type(Stmt, i); }
    int Int(int i) const { return sqlite3_column_int(Stmt, i); }
    int64_t Int64(int i) const { return sqlite3_column_int64(Stmt, i); }
    double Double(int i) const { return sqlite3_column_double(Stmt, i); }
    std::string_view Text(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, i));
        // A null pointer (a NULL value) gives an empty view; the text is fetched before its byte
        // count so the two agree.
        return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(Stmt, i))) : std::string_view();
    }
    std::string_view Blob(int i) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(Stmt, i));
        return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(Stmt, i))) : std::string_view();
    }
};

// The values of a kept row, converted by the same engine rules.
struct TKeptValues {
    // Held by reference, so the kept row must outlive this reader.
    const TSQLiteValueRow& Row;
    int Type(int i) const { return sqlite3_value_type(Row[i]); }
    int Int(int i) const { return sqlite3_value_int(Row[i]); }
    int64_t Int64(int i) const { return sqlite3_value_int64(Row[i]); }
    double Double(int i) const { return sqlite3_value_double(Row[i]); }
    std::string_view Text(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(Row[i]));
        return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(Row[i]))) : std::string_view();
    }
    std::string_view Blob(int i) const {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(Row[i]));
        return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_value_bytes(Row[i]))) : std::string_view();
    }
};

// A scaled value in the 64-bit range, ties to even.
template <class Values>
int64_t ScaledBy10000(const Values& v, int i) {
    constexpr double kLimit = 9223372036854775807.0;
    // Integers whose product with 10000 fits are scaled exactly, 12 giving 120000; larger ones
    // fall to the floating-point path and saturate.
    if (v.Type(i) == SQLITE_INTEGER) {
        const int64_t n = v.Int64(i);
        if (n <= INT64_MAX / 10000 && n >= INT64_MIN / 10000) return n * 10000;
    }
    // nearbyint in the default rounding mode sends ties to even: a scaled 2.5 becomes 2 and 3.5
    // becomes 4.
    const double scaled = std::nearbyint(v.Double(i) * 10000);
    // NaN gives 0; kLimit as a double equals 2^63, so anything at or beyond it saturates to
    // INT64_MAX or INT64_MIN.
    if (std::isnan(scaled)) return 0;
    if (scaled >= kLimit) return INT64_MAX;
    if (scaled <= -kLimit) return INT64_MIN;
    return static_cast<int64_t>(scaled);
}

// The engine's value as decimal text: the integer, the stored text, or the floating-point
// value in its general form (15 significant digits, written out without exponent).
template <class Values>
std::string DecimalTextOf(const Values& v, int i) {
    switch (v.Type(i)) {
        case SQLITE_INTEGER: return std::to_string(v.Int64(i));
        case SQLITE_TEXT: return Trim(v.Text(i));
        default: {
            char general[64];
            // Rounding to 15 significant digits first, then rewriting in fixed form, turns 0.1
            // into "0.1" and 1e20 into "100000000000000000000".
            std::snprintf(general, sizeof general, "%.15g", v.Double(i));
            // Room for the fixed form of the largest double, which has over 300 digits.
            char fixed[512];
            const auto r = std::to_chars(fixed, fixed + sizeof fixed, std::strtod(general, nullptr), std::chars_format::fixed);
            return std::string(fixed, r.ptr);
        }
    }
}

// Narrowing wraps: 300 as Int8 gives 44, and -1 as UInt8 gives 255.
int64_t WidthOf(F type, int value) {
    switch (type) {
        case F::Int8: return static_cast<int8_t>(value);
        case F::UInt8: return static_cast<uint8_t>(value);
        case F::Int16: return static_cast<int16_t>(value);
        case F::UInt16: return static_cast<uint16_t>(value);
        default: return value;
    }
}

}  // namespace

template <class Values>
void TVirtualValueImporter::ImportValues(const Values& v, TRowStore::TRowBuilder& row) {
    for (size_t column = 0; column < FColumns.size(); ++column) {
        const TColumnDescriptor& c = FColumns[column];
        const int i = static_cast<int>(column);
        if (v.Type(i) == SQLITE_NULL) {
            row.SetNull(column);
            continue;
        }
        switch (c.DataType) {
            case F::AnsiString: case F::AnsiStringLong: case F::FixedAnsiChar: case F::Memo: {
                // The length limit is applied in ANSI bytes, after conversion; Memo is never cut,
                // and the row store gets the text back as UTF-8.
                FAnsi = Utf8ToAnsi(v.Text(i));
                if (c.DataType != F::Memo && FAnsi.size() > c.Length) FAnsi.resize(c.Length);
                row.SetBytes(column, AnsiToUtf8(FAnsi));
                break;
            }
            case F::WideString: case F::WideStringLong: case F::FixedWideChar:
                row.SetBytes(column, Utf8Left(v.Text(i), c.Length));
                break;
            case F::Int8: case F::UInt8: case F::Int16: case F::UInt16: case F::Int32:
                row.SetInteger(column, WidthOf(c.DataType, v.Int(i)));
                break;
            case F::Int64: case F::UInt32: case F::UInt64:
                // UInt32 and UInt64 are read as the engine's signed 64-bit value.
                row.SetInteger(column, v.Int64(i));
                break;
            case F::Single: row.SetFloat(column, static_cast<float>(v.Double(i))); break;
            case F::Double: row.SetFloat(column, v.Double(i)); break;
            case F::Extended:
                row.SetFloat(column, v.Type(i) == SQLITE_INTEGER
                                         ? static_cast<double>(v.Int64(i))
                                         : v.Double(i));
                break;
            // Stored as integers scaled by 10000, so 12.3456 becomes 123456.
            case F::Currency: case F::Bcd: row.SetInteger(column, ScaledBy10000(v, i)); break;
            case F::FmtBcd: {
                const std::string text = DecimalTextOf(v, i);
                std::string& out = row.BytesBuffer(column);
                out.clear();
                // The exact decimal goes into the column's byte buffer; text it cannot read raises
                // EConvertError naming that text.
                if (!AppendExactDecimal(out, text)) throw EConvertError("'" + text + "' is not a valid BCD value");
                break;
            }
            case F::Date: case F::Time: case F::DateTime: case F::TimeStamp: case F::TimeStampOffset: {
                std::string_view text = v.Text(i);
                // The module writes a time stamp with offset as local time and a blank.
                if (c.DataType == F::TimeStampOffset) {
                    // The blank is sought after the first colon, so the blank between date and
                    // time stays and the offset after the time is dropped; with no colon, both
                    // searches give npos and the text is unchanged.
                    const size_t blank = text.find(' ', text.find(':'));
                    if (blank != std::string_view::npos) text = text.substr(0, blank);
                }
                const TDateTime value = DateTextToDateTime(text);
                // Date keeps the whole days and Time the positive fraction: 1.25 gives 1 and 0.25,
                // and -1.25 gives -1 and 0.25.
                if (c.DataType == F::Date) row.SetFloat(column, std::trunc(value));
                else if (c.DataType == F::Time) row.SetFloat(column, std::fabs(value - std::trunc(value)));
                else row.SetFloat(column, value);
                break;
            }
            // Any non-zero value, after the engine's conversion to integer, is stored as 1.
            case F::Boolean: row.SetInteger(column, v.Int64(i) != 0 ? 1 : 0); break;
            case F::Bytes: case F::VarBytes: {
                const std::string_view bytes = v.Blob(i);
                // Bytes beyond the field's length are dropped; shorter values are kept whole.
                row.SetBytes(column, bytes.substr(0, c.Length));
                break;
            }
            case F::VarBytesLong: case F::Blob: row.SetBytes(column, v.Blob(i)); break;
            default:
                // Other types are kept as text when their storage class is text and stored as NULL
                // otherwise.
                if (StorageClassOf(c.DataType) == TStorageClass::Text) row.SetBytes(column, v.Text(i));
                else row.SetNull(column);
                break;
        }
    }
}

void TVirtualValueImporter::Import(sqlite3_stmt* stmt, TRowStore::TRowBuilder& row) {
    ImportValues(TStatementValues{stmt}, row);
}

void TVirtualValueImporter::Import(const TSQLiteValueRow& values, TRowStore::TRowBuilder& row) {
    ImportValues(TKeptValues{values}, row);
}

TSQLiteValueRow::TSQLiteValueRow(sqlite3_stmt* stmt) {
    // Each column value is duplicated so the row stays readable after the statement moves on; a
    // failed duplicate raises "Out of memory".
    const int count = sqlite3_column_count(stmt);
    FValues.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FValues.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, i)));
        if (!FValues.back()) throw Exception("Out of memory");
    }
}

}  // namespace iqo
