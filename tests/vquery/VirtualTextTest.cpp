// The texts of the virtual tables: date texts, names, type texts, and the comparison rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "vquery/DateText.h"
#include "vquery/SQLNumberText.h"
#include "vquery/VirtualCompare.h"
#include "vquery/VirtualDeclaration.h"
#include "vquery/VirtualNames.h"
#include "platform/DateTime.h"

using namespace iqo;

namespace {

// The fraction after the seconds may follow a point or a comma and is read as a decimal fraction,
// so ",5" is 500 ms and ".12345" keeps only 123 ms; a fraction with no digits counts as 0 ms.
// Date-shaped texts that name no real date yield 0, plain numbers are day serials, and a lone "5",
// like empty text, also yields 0.
TEST(DateText, ReadsTheFixedFormatsAndDaySerials) {
    const struct {
        const char* Text;
        TDateTime Expected;
    } cases[] = {
        {"2024-02-13 10:20:30.005", EncodeDateTime(2024, 2, 13, 10, 20, 30, 5)},
        {"2024-02-13 10:20:30,5", EncodeDateTime(2024, 2, 13, 10, 20, 30, 500)},
        {"2024-02-13 10:20:30.12345", EncodeDateTime(2024, 2, 13, 10, 20, 30, 123)},
        {"2024-02-13 10:20:30.x", EncodeDateTime(2024, 2, 13, 10, 20, 30, 0)},
        {"2024-1-5", EncodeDate(2024, 1, 5)},
        {" 2024-01-05 ", EncodeDate(2024, 1, 5)},
        {"10:20:30", EncodeTime(10, 20, 30, 0)},
        {"10:20:30.25", EncodeTime(10, 20, 30, 250)},
        {"ab-cd-ef", 0},
        {"2024-13-45", 0},
        {"45000.5", 45000.5},
        {"-7", -7},
        {"45000", 45000},
        {"5", 0},
        {"", 0},
    };
    // A tolerance of 1e-9 days is about 0.086 ms, so any case that is off by one millisecond
    // fails.
    for (const auto& c : cases) EXPECT_NEAR(DateTextToDateTime(c.Text), c.Expected, 1e-9) << c.Text;
}

// Texts that other programs write: read as 30 December 1899 they used to select every row.
TEST(DateText, TheIsoFormsAreReadAndOffsetsGiveLocalTime) {
    // The two-hour zone makes the offsets visible: "10:20:30Z" becomes 12:20:30, "23:30-01:00" is
    // 00:30 UTC and so 02:30 local on the 6th, and "00:30+05:30" is 19:00 UTC on 31 December,
    // 21:00 local.
    const TScopedTimeZone zone("XST-2");  // two hours east of UTC, no daylight saving
    const struct {
        const char* Text;
        TDateTime Expected;
    } cases[] = {
        {"2024-01-05T00:00:00", EncodeDateTime(2024, 1, 5, 0, 0, 0, 0)},
        {"2024-01-05t10:20", EncodeDateTime(2024, 1, 5, 10, 20, 0, 0)},
        {"2024-01-05T10:20:30.123456", EncodeDateTime(2024, 1, 5, 10, 20, 30, 123)},
        {"2024-01-05T10:20:30,5", EncodeDateTime(2024, 1, 5, 10, 20, 30, 500)},
        {"2024-01-05T10:20:30Z", EncodeDateTime(2024, 1, 5, 12, 20, 30, 0)},
        {"2024-01-05T10:20:30.25z", EncodeDateTime(2024, 1, 5, 12, 20, 30, 250)},
        {"2024-02-13 10:20:30,5Z", EncodeDateTime(2024, 2, 13, 12, 20, 30, 500)},  // "Z" is UTC, not dropped
        {"2024-01-05T23:30:00-01:00", EncodeDateTime(2024, 1, 6, 2, 30, 0, 0)},
        {"2024-01-05 10:20:30+0200", EncodeDateTime(2024, 1, 5, 10, 20, 30, 0)},
        {"2024-01-05T10:20:30 +02", EncodeDateTime(2024, 1, 5, 10, 20, 30, 0)},
        {"2024-01-01T00:30:00+05:30", EncodeDateTime(2023, 12, 31, 21, 0, 0, 0)},
    };
    // On these ISO forms the plain reader and the filter reader must give the same local time.
    for (const auto& c : cases) {
        EXPECT_NEAR(DateTextToDateTime(c.Text), c.Expected, 1e-9) << c.Text;
        EXPECT_NEAR(FilterDateTextToDateTime(c.Text, TFormatSettings()), c.Expected, 1e-9) << c.Text;
    }
    // The filter reader throws EConvertError for an hour of 25, an offset beyond 24 hours, 30
    // February, an hour without minutes, a point with no fraction digits, and texts that are
    // neither dates nor numbers.
    for (const char* text : {"2024-01-05T25:00:00", "2024-01-05T10:20:30+25:00", "2024-02-30T00:00",
                             "2024-01-05T10", "2024-01-05T10:20:30.", "ab-cd-ef", "abc", "1.x"})
        EXPECT_THROW(FilterDateTextToDateTime(text, TFormatSettings()), EConvertError) << text;
}

// Unlike "ab-cd-ef", which yields 0, these texts are read as day serials and the failed number
// read throws.
TEST(DateText, ADaySerialThatIsNoNumberIsAConversionError) {
    for (const char* text : {"abc", "2024-01", "1.x", "12:30"}) EXPECT_THROW(DateTextToDateTime(text), EConvertError) << text;
}

// The filter reader tries the fixed and ISO forms first and then the given regional settings, so
// "13.02.2024" is 13 February under dd/mm/yyyy with "." as separator. The plain reader ignores
// regional settings and gives 0 for the same text.
TEST(DateText, FilterValuesFallBackToTheRegionalFormats) {
    TFormatSettings regional;
    regional.ShortDateFormat = "dd/mm/yyyy";
    regional.DateSeparator = ".";
    regional.TimeSeparator = ":";
    EXPECT_NEAR(FilterDateTextToDateTime("13.02.2024", regional), EncodeDate(2024, 2, 13), 1e-9);
    EXPECT_NEAR(FilterDateTextToDateTime("13.02.2024 10:20", regional), EncodeDateTime(2024, 2, 13, 10, 20, 0, 0), 1e-9);
    EXPECT_NEAR(FilterDateTextToDateTime("2024-02-13", regional), EncodeDate(2024, 2, 13), 1e-9);
    EXPECT_THROW(FilterDateTextToDateTime("xx.yy.zz", regional), EConvertError);
    EXPECT_EQ(DateTextToDateTime("13.02.2024"), 0);
}

// With scale 3, 50 ms is written as ".05"; scale 0 drops the fraction. The separator argument is
// used as given, and Date ignores the scale.
TEST(DateText, WritesMillisecondsWithoutTrailingZeros) {
    TDateTextBuffer buffer;
    const TDateTime value = EncodeDateTime(2024, 2, 13, 10, 20, 30, 50);
    EXPECT_EQ(FormatDateText(TFieldType::DateTime, 3, value, ".", buffer), "2024-02-13 10:20:30.05");
    EXPECT_EQ(FormatDateText(TFieldType::DateTime, 0, value, ".", buffer), "2024-02-13 10:20:30");
    EXPECT_EQ(FormatDateText(TFieldType::Time, 3, value, ",", buffer), "10:20:30,05");
    EXPECT_EQ(FormatDateText(TFieldType::Date, 3, value, ".", buffer), "2024-02-13");
    // Day serial 0 is written as a full date and time, not as an empty text.
    EXPECT_EQ(FormatDateText(TFieldType::TimeStamp, 0, EncodeDate(1899, 12, 30), ".", buffer), "1899-12-30 00:00:00");
}

// What the conditions compare: the value that the text stands for.
TEST(DateText, TheShownValueIsTheValueOfTheText) {
    using F = TFieldType;
    // The 5 ms in this value show which field types and scales keep the milliseconds and which
    // drop them.
    const TDateTime value = EncodeDateTime(2024, 2, 13, 10, 20, 30, 5);
    const struct {
        TFieldType Type;
        int Scale;
        TDateTime Shown;
    } cases[] = {
        {F::Date, 0, EncodeDate(2024, 2, 13)},
        {F::DateTime, 0, EncodeDateTime(2024, 2, 13, 10, 20, 30, 0)},
        {F::DateTime, 3, value},
        {F::Time, 0, EncodeTime(10, 20, 30, 0)},
        {F::Time, 3, EncodeTime(10, 20, 30, 5)},
        {F::TimeStamp, 0, value},
    };
    TDateTextBuffer buffer;
    for (const auto& c : cases) {
        // Both sides are compared as whole milliseconds, so floating-point noise in the day
        // fraction cannot fail a case that agrees to the millisecond.
        EXPECT_EQ(DateTimeToMilliseconds(ShownDateTime(c.Type, c.Scale, value)), DateTimeToMilliseconds(c.Shown))
            << FormatDateText(c.Type, c.Scale, value, ".", buffer);
        // The text of the shown value is the text of the value.
        const std::string text(FormatDateText(c.Type, c.Scale, value, ".", buffer));
        // Formatting the shown value again must give the same text, so ShownDateTime applied to a
        // formatted value changes nothing further.
        EXPECT_EQ(FormatDateText(c.Type, c.Scale, ShownDateTime(c.Type, c.Scale, value), ".", buffer), text);
    }
    // 23:59:59.9996 is shown as the next day, as its text says.
    const TDateTime late = EncodeDateTime(2024, 2, 13, 23, 59, 59, 999) + 0.6 / kMSecsPerDay;
    // 23:59:59.999 plus 0.6 ms is 23:59:59.9996, and as a Date it becomes 14 February rather than
    // staying on the 13th.
    EXPECT_EQ(ShownDateTime(F::Date, 0, late), EncodeDate(2024, 2, 14));
}

// TryReadInt64 accepts surrounding spaces and a plus sign and reads INT64_MIN exactly, but rejects
// one past INT64_MAX, fractions, hex and trailing letters.
TEST(SQLNumberText, ReadsNumbersWithAPointAndWritesThemAsTheEngineDoes) {
    EXPECT_EQ(TryReadInt64(" 12 "), 12);
    EXPECT_EQ(TryReadInt64("+5"), 5);
    EXPECT_EQ(TryReadInt64("-9223372036854775808"), INT64_MIN);
    for (const char* text : {"", " ", "+-5", "1.5", "9223372036854775808", "12abc", "0x10"})
        EXPECT_FALSE(TryReadInt64(text)) << text;
    // TryReadFloat takes only a point as decimal mark, allows a missing integer part, an exponent
    // and tabs, and rejects infinity, NaN and values that overflow a double.
    EXPECT_EQ(TryReadFloat("1.5"), 1.5);
    EXPECT_EQ(TryReadFloat(" -1e3\t"), -1000);
    EXPECT_EQ(TryReadFloat(".5"), 0.5);
    for (const char* text : {"", "1,5", "inf", "nan", "1e999", "++1", "1.5x"}) EXPECT_FALSE(TryReadFloat(text)) << text;
    // Float texts always carry a fraction, even "1.0", and large values use the "1.0e+20" form;
    // integers are written plainly.
    EXPECT_EQ(EngineNumberText(1.0), "1.0");
    EXPECT_EQ(EngineNumberText(0.1), "0.1");
    EXPECT_EQ(EngineNumberText(1e20), "1.0e+20");
    EXPECT_EQ(EngineNumberText(int64_t{-12}), "-12");
}

// Plain identifiers stay unquoted, while words such as Order and select, a leading digit or
// underscore, dots, spaces and non-ASCII letters get brackets. Any of the four quote kinds is
// stripped, with doubled quotes inside made single. A name holding "]" is put in double quotes,
// with its inner double quotes doubled.
TEST(VirtualNames, QuotesWhatNeedsQuotesWithAPairThatDoesNotClash) {
    const struct {
        const char* Name;
        const char* Normalized;
    } cases[] = {
        {"PASTELSQL", "PASTELSQL"},   {"a1_$", "a1_$"},         {"Order", "[Order]"},
        {"select", "[select]"},       {"[x]", "x"},             {"\"x\"", "x"},
        {"`Order`", "[Order]"},       {"1a", "[1a]"},           {"_id", "[_id]"},
        {"a.b", "[a.b]"},             {"[a.b]", "[a.b]"},       {"sp ace", "[sp ace]"},
        {"a]b", "\"a]b\""},           {"\"a\"\"b\"", "[a\"b]"}, {"'it''s'", "[it's]"},
        {"a]b\"c`d'e", "\"a]b\"\"c`d'e\""}, {"M\xC3\xBCller", "[M\xC3\xBCller]"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeName(c.Name), c.Normalized) << c.Name;
    // Normalizing a normalized name must return it unchanged, so names can be normalized at any
    // stage.
    for (const auto& c : cases) EXPECT_EQ(NormalizeName(c.Normalized), c.Normalized) << "normalizing again: " << c.Name;
}

// For 0.1 a gap of 1e-13 is equal and 1e-4 is not; for 1e6 a gap of 1e-7 is equal and 1e-5 is not.
// Against zero, 2e-12 already differs.
TEST(VirtualCompare, FloatsWithinTheToleranceAreEqual) {
    EXPECT_EQ(CompareFloat(0.1000000000001, 0.1), 0);
    EXPECT_EQ(CompareFloat(0.1, 0.1001), -1);
    EXPECT_EQ(CompareFloat(1e6 + 1e-7, 1e6), 0);
    EXPECT_EQ(CompareFloat(1e6 + 1e-5, 1e6), 1);
    EXPECT_EQ(CompareFloat(0, 2e-12), -1);
}

// Under vcNocase "_" sorts below "a", which shows that letters are folded to lower case: "_" is
// 0x5F, between "A" at 0x41 and "a" at 0x61. "Ä" and "ä" stay distinct, so only ASCII letters are
// folded. vcCustom orders "abc" above "ABC", as binary does.
TEST(VirtualCompare, TextsCompareByCollationInUtf16Order) {
    using C = TVirtualCollationType;
    const struct {
        const char* A;
        const char* B;
        C Collation;
        int Expected;
    } cases[] = {
        {"a", "b", C::vcBinary, -1},
        {"A", "a", C::vcBinary, -1},
        {"ab", "abc", C::vcBinary, -1},
        {"abc", "abc", C::vcBinary, 0},
        // U+FF01 is one UTF-16 unit above the surrogates of U+1F600, unlike in UTF-8 byte order.
        {"\xEF\xBC\x81", "\xF0\x9F\x98\x80", C::vcBinary, 1},
        {"\xC3\xA9", "\xC3\xA8", C::vcBinary, 1},
        {"ABC", "abc", C::vcNocase, 0},
        {"abd", "ABC", C::vcNocase, 1},
        {"_", "a", C::vcNocase, -1},
        {"\xC3\x84", "\xC3\xA4", C::vcNocase, -1},
        {" abc\t", "abc", C::vcRTrim, 0},
        {"abc ", "abd", C::vcRTrim, -1},
        {"abc", "ABC", C::vcCustom, 1},
    };
    // Each pair is also checked in reverse, and the result must flip sign, so the comparison stays
    // antisymmetric for sorting.
    for (const auto& c : cases) {
        EXPECT_EQ(CompareText(c.A, c.B, c.Collation), c.Expected) << c.A << " / " << c.B;
        EXPECT_EQ(CompareText(c.B, c.A, c.Collation), -c.Expected) << c.B << " / " << c.A;
    }
}

// Double gives FLOAT when its scale is 0 and NUMERIC otherwise. Currency and TimeStampOffset
// ignore length and scale, and Time, DateTime and TimeStamp add the scale only when it is nonzero.
// Variant, Reference and Unknown all fall back to BLOB.
TEST(VirtualDeclaration, TypeTextOfEveryDataType) {
    using F = TFieldType;
    const struct {
        F Type;
        int Length, Scale;
        const char* Text;
    } cases[] = {
        {F::AnsiString, 40, 0, "VARCHAR(40)"},       {F::AnsiStringLong, 300, 0, "EXTVARCHAR(300)"},
        {F::WideString, 10, 0, "WVARCHAR(10)"},      {F::WideStringLong, 50, 0, "EXTWVARCHAR(50)"},
        {F::FixedAnsiChar, 4, 0, "CHAR(4)"},         {F::FixedWideChar, 2, 0, "WCHAR(2)"},
        {F::Int8, 0, 0, "TINYINT"},                  {F::Int16, 0, 0, "SMALLINT"},
        {F::Int32, 0, 0, "INTEGER"},                 {F::Int64, 0, 0, "BIGINT"},
        {F::UInt8, 0, 0, "BYTE"},                    {F::UInt16, 0, 0, "WORD"},
        {F::UInt32, 0, 0, "LONGWORD"},               {F::UInt64, 0, 0, "UBIGINT"},
        {F::Single, 0, 0, "REAL"},                   {F::Double, 15, 0, "FLOAT(15, 0)"},
        {F::Double, 15, 2, "NUMERIC(15, 2)"},        {F::Extended, 0, 0, "EXTENDED"},
        {F::Currency, 19, 4, "MONEY"},               {F::Bcd, 18, 4, "BCD(18, 4)"},
        {F::FmtBcd, 32, 8, "FMTBCD(32, 8)"},         {F::Date, 0, 0, "DATE"},
        {F::Time, 0, 0, "TIME"},                     {F::Time, 0, 3, "TIME(3)"},
        {F::DateTime, 0, 0, "DATETIME"},             {F::DateTime, 0, 3, "DATETIME(3)"},
        {F::TimeStamp, 0, 0, "TIMESTAMP"},           {F::TimeStamp, 0, 4, "TIMESTAMP(4)"},
        {F::TimeStampOffset, 0, 3, "TIMESTAMPOFFSET"}, {F::Boolean, 0, 0, "BOOLEAN"},
        {F::Bytes, 16, 0, "BYTES(16)"},              {F::VarBytes, 8, 0, "VARBYTES(8)"},
        {F::VarBytesLong, 100, 0, "EXTVARBYTES(100)"}, {F::Blob, 0, 0, "BLOB"},
        {F::Memo, 0, 0, "TEXT"},                     {F::WideMemo, 0, 0, "WTEXT"},
        {F::Table, 0, 0, "ATABLE"},                  {F::Cursor, 0, 0, "CURSOR"},
        {F::Xml, 0, 0, "XML"},                       {F::Guid, 38, 0, "GUID(38)"},
        {F::Variant, 0, 0, "BLOB"},                  {F::Reference, 0, 0, "BLOB"},
        {F::Unknown, 0, 0, "BLOB"},
    };
    for (const auto& c : cases) {
        // A fresh descriptor for each case keeps the fields from one case out of the next; only
        // type, length and scale are set.
        TVirtualFieldDesc f;
        f.DataType = c.Type;
        f.Length = c.Length;
        f.Scale = c.Scale;
        EXPECT_EQ(VirtualTypeText(f), c.Text) << FieldTypeName(c.Type);
    }
}

}  // namespace
