/*
 * Tests the number-to-text routines: the general and fixed forms of doubles, currency held as an
 * integer scaled by 10,000, zero-padded and plain integers, and the normalizing of exact decimal
 * text. The Append functions add to the end of a string, while the Put functions write into a
 * caller's buffer of kNumberRoom characters and return the end of what they wrote.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rowset/NumberFormat.h"
#include "dbaccess/ExactDecimal.h"

using namespace iqo;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");
// The float nearest 0.1, widened to a double. Its exact binary value is 0.100000001490116...,
// which the general form shows at 15 digits.
const double kSingleTenth = static_cast<double>(0.1f);

struct TGeneralCase {
    double Value;
    int Precision;
    int ExponentDigits;
    const char* Expected;
};

TEST(NumberFormatTest, GeneralForm) {
    // Rounding works on the exact binary value. 0.125 is exact, so at two digits it is a tie and
    // goes to 0.13, but 1.15 is stored just below 1.15 and gives 1.1. At precision 15,
    // 999999999999999 stays positional, while 1e15, needing 16 digits, takes the exponent form.
    const TGeneralCase cases[] = {
        // The examples with 15 significant digits.
        {1234.5, 15, 0, "1234.5"},
        {1.0 / 3, 15, 0, "0.333333333333333"},
        {0.0001, 15, 0, "0.0001"},
        {0.00001, 15, 0, "1E-5"},
        {1e16, 15, 0, "1E16"},
        {0, 15, 0, "0"},
        {-0.0, 15, 0, "0"},
        {-0.5, 15, 0, "-0.5"},
        // Where positional ends.
        {1e15, 15, 0, "1E15"},
        {999999999999999.0, 15, 0, "999999999999999"},
        {123456789012345678.0, 15, 0, "1.23456789012346E17"},
        {2.0 / 3, 15, 0, "0.666666666666667"},
        {-1e-300, 15, 0, "-1E-300"},
        {5e-324, 15, 0, "4.94065645841247E-324"},
        {DBL_MAX, 15, 0, "1.79769313486232E308"},
        // From the exact binary value: a Single's 0.1 is not 0.1.
        {kSingleTenth, 15, 0, "0.100000001490116"},
        {kSingleTenth, 7, 0, "0.1"},
        // Ties of the exact value go away from zero.
        {0.125, 2, 0, "0.13"},
        {0.375, 2, 0, "0.38"},
        {1.25, 2, 0, "1.3"},
        {-1.25, 2, 0, "-1.3"},
        // Below a tie in binary, though its shortest text reads like one.
        {1.15, 2, 0, "1.1"},
        {2.675, 3, 0, "2.67"},
        {1.005, 3, 0, "1"},
        // Short decimals, read back from value x 10^k.
        {1.15, 15, 0, "1.15"},
        {123.45, 15, 0, "123.45"},
        {0.3, 15, 0, "0.3"},
        {1200, 2, 0, "1.2E3"},
        {1250, 2, 0, "1.3E3"},
        {99999999999999.5, 15, 0, "99999999999999.5"},
        {999999999999999.5, 15, 0, "1E15"},
        // The precision is held to 2..18.
        {1.25, 1, 0, "1.3"},
        {1.0 / 3, 30, 0, "0.333333333333333315"},
        {0.1, 18, 0, "0.100000000000000006"},
        // Minimum exponent digits; above 4 they count as none.
        {1e-5, 7, 2, "1E-05"},
        {1e-5, 7, 4, "1E-0005"},
        {1e-5, 7, 5, "1E-5"},
        {123456.0, 3, 2, "1.23E05"},
        {-0.0001234, 3, 0, "-0.000123"},
        // Not finite.
        {kInf, 15, 0, "INF"},
        {-kInf, 15, 0, "-INF"},
        {kNan, 15, 0, "NAN"},
    };
    for (const TGeneralCase& c : cases) {
        // The leading x shows that the text is appended and the earlier content kept.
        std::string out = "x";
        AppendGeneralNumber(out, c.Value, c.Precision, c.ExponentDigits);
        EXPECT_EQ(out, std::string("x") + c.Expected) << c.Value << " P=" << c.Precision << " D=" << c.ExponentDigits;
    }
}

TEST(NumberFormatTest, FixedForm) {
    // The third field is the number of decimals here. 123.456 at precision 4 rounds first to
    // 123.5, then is padded to 123.50. 999.6 at precision 3 rounds to 1000, which has four digits,
    // so it falls back to the general form with 2 exponent digits: 1E03. A precision of 0 acts as
    // 2, so 12.5 gives 13.00.
    const TGeneralCase cases[] = {
        {1234.5, 15, 2, "1234.50"},
        {0, 15, 2, "0.00"},
        {-0.001, 15, 2, "0.00"},   // rounds to zero: no sign
        {-0.0049, 15, 2, "0.00"},
        {-0.005, 15, 2, "-0.01"},  // just above the tie in binary
        {0.005, 15, 2, "0.01"},
        {0.015, 15, 2, "0.01"},    // just below the tie in binary
        {9.995, 15, 2, "9.99"},
        {9.9951, 15, 2, "10.00"},
        {123.456, 4, 2, "123.50"},  // four significant digits first
        {-2.5, 15, 0, "-3"},
        {0.5, 15, 0, "1"},
        {0.4, 15, 0, "0"},
        {0.000123, 15, 5, "0.00012"},
        {12.5, 0, 2, "13.00"},
        {123456789.98765433, 18, 18, "123456789.987654328000000000"},
        // Too large for the precision: the general form with the same precision and decimals.
        {1e16, 15, 2, "1E16"},
        {999.6, 3, 2, "1E03"},
        {1234.5, 0, 0, "1.2E3"},
        {1e20, 18, 2, "1E20"},
        {kInf, 15, 2, "INF"},
        {-kInf, 15, 2, "-INF"},
        {kNan, 15, 2, "NAN"},
    };
    for (const TGeneralCase& c : cases) {
        std::string out;
        AppendFixedNumber(out, c.Value, c.Precision, c.ExponentDigits);
        EXPECT_EQ(out, c.Expected) << c.Value << " P=" << c.Precision << " D=" << c.ExponentDigits;
    }
}

TEST(NumberFormatTest, Currency) {
    // The value is the integer divided by 10,000, with trailing zeros and a bare point dropped:
    // 125000 gives 12.5 and 10000 gives 1. INT64_MIN, whose magnitude has no int64, still prints
    // in full.
    const struct {
        int64_t Scaled;
        const char* Expected;
    } cases[] = {
        {125000, "12.5"},
        {1000000, "100"},
        {0, "0"},
        {-5, "-0.0005"},
        {12345678, "1234.5678"},
        {-10, "-0.001"},
        {INT64_MAX, "922337203685477.5807"},
        {INT64_MIN, "-922337203685477.5808"},
        {1, "0.0001"},
        {-99999, "-9.9999"},
        {10000, "1"},
        {-100000, "-10"},
        {1230, "0.123"},
        {9999999990000, "999999999"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendCurrency(out, c.Scaled);
        EXPECT_EQ(out, c.Expected) << c.Scaled;
    }
}

TEST(NumberFormatTest, ZeroPaddedIntegers) {
    // The width counts every character, sign included, and the zeros go in front of the minus: -5
    // at width 4 gives 00-5. A width at or below the length, zero or negative, adds nothing.
    const struct {
        int64_t Value;
        int Width;
        const char* Expected;
    } cases[] = {
        {5, 4, "0005"}, {999, 4, "0999"}, {12345, 4, "12345"}, {7, 0, "7"}, {0, 2, "00"}, {-5, 4, "00-5"},
        {INT64_MIN, 1, "-9223372036854775808"},
        {10, 4, "0010"}, {100, 3, "100"}, {-10000, 4, "-10000"}, {7, -1, "7"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendZeroPadded(out, c.Value, c.Width);
        EXPECT_EQ(out, c.Expected) << c.Value << " width " << c.Width;
    }
}

// Every count of digits, both signs, and the ends of both ranges.
TEST(NumberFormatTest, Integers) {
    // With power at 10^(d-1), the values are the smallest d-digit number, the largest (d-1)-digit
    // one and the largest d-digit one, 10^d - 1, each with its negative. At d = 18, 10^18 - 1
    // still fits.
    int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits, power *= 10)
        for (const int64_t value : {power, power - 1, 9 * power + (power - 1), -power, -(9 * power + (power - 1))}) {
            std::string out = "kept:";
            AppendInteger(out, value);
            EXPECT_EQ(out, "kept:" + std::to_string(value));
        }
    // The signed and unsigned overloads are checked at their extremes. The magnitude of INT64_MIN,
    // 2^63, exists only as unsigned.
    const struct {
        int64_t Signed;
        uint64_t Unsigned;
        const char* SignedText;
        const char* UnsignedText;
    } cases[] = {
        {0, 0, "0", "0"},
        {INT64_MAX, UINT64_MAX, "9223372036854775807", "18446744073709551615"},
        {INT64_MIN, uint64_t{1} << 63, "-9223372036854775808", "9223372036854775808"},
        {-1, 10000000000000000000u, "-1", "10000000000000000000"},
        {-99, 99, "-99", "99"},
    };
    for (const auto& c : cases) {
        std::string s, u;
        AppendInteger(s, c.Signed);
        AppendInteger(u, c.Unsigned);
        EXPECT_EQ(s, c.SignedText);
        EXPECT_EQ(u, c.UnsignedText);
    }
}

// The digit count comes from the bit length: both sides of every bit length.
TEST(NumberFormatTest, IntegersAtEveryBitLength) {
    for (int bits = 1; bits <= 64; ++bits) {
        // top is 2^bits - 1. top / 2 + 1 is 2^(bits-1), the smallest value of that length, and top
        // + 1 is 2^bits, the first of the next length, which wraps to 0 at 64 bits.
        const uint64_t top = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
        for (const uint64_t value : {top, top / 2 + 1, top + 1}) {
            std::string out;
            AppendInteger(out, value);
            EXPECT_EQ(out, std::to_string(value)) << bits;
        }
    }
}

// Every digit in every place, and many values of every size, against the library's digits.
TEST(NumberFormatTest, IntegersOfEveryDigitInEveryPlace) {
    std::vector<uint64_t> values;
    for (const char* digits : {"1234567890123456789", "9876543210987654321", "1000000010000100101"})
        for (size_t n = 1; n <= 19; ++n) values.push_back(std::stoull(std::string(digits, n)));
    std::mt19937_64 rng(11);
    // Shifting a random value right by a random count spreads the sizes over every bit length.
    // Seed 11 makes the run repeat.
    for (int i = 0; i < 100000; ++i) values.push_back(rng() >> (rng() % 64));
    for (const uint64_t value : values) {
        std::string u, s;
        AppendInteger(u, value);
        // Halving first keeps the value within int64, so negating it cannot overflow.
        AppendInteger(s, -static_cast<int64_t>(value >> 1));
        ASSERT_EQ(u, std::to_string(value));
        ASSERT_EQ(s, std::to_string(-static_cast<int64_t>(value >> 1)));
    }
}

// The longest text of each form fits its room, and nothing past the end a form gives back is
// written.
TEST(NumberFormatTest, PutFormsStayWithinTheirRoom) {
    const struct {
        const char* Expected;
        char* (*Put)(char*);
    } cases[] = {
        {"-123456789012345680.000000000000000000",
         [](char* p) { return PutFixedNumber(p, -123456789012345678.0, 18, 18); }},
        {"-1.23456789012346E-0300", [](char* p) { return PutGeneralNumber(p, -1.23456789012345678e-300, 15, 4); }},
        {"-0.000123456789012345671", [](char* p) { return PutGeneralNumber(p, -1.23456789012345678e-4, 18, 0); }},
        {"-922337203685477.5808", [](char* p) { return PutCurrency(p, INT64_MIN); }},
        {"-9223372036854775808", [](char* p) { return PutInteger(p, INT64_MIN); }},
        {"18446744073709551615", [](char* p) { return PutInteger(p, UINT64_MAX); }},
        {"-INF", [](char* p) { return PutFixedNumber(p, -kInf, 15, 2); }},
        {"0000000012", [](char* p) { return PutZeroPadded(p, 12, 10); }},
    };
    for (const auto& c : cases) {
        // Eight guard bytes past kNumberRoom, all '#', show any write beyond the returned end.
        char room[kNumberRoom + 8];
        std::memset(room, '#', sizeof room);
        // Each case is the longest text its form can give, such as INT64_MIN or a fixed form with
        // 18 decimals.
        char* end = c.Put(room);
        EXPECT_EQ(std::string(room, static_cast<size_t>(end - room)), c.Expected);
        EXPECT_LE(end - room, static_cast<ptrdiff_t>(kNumberRoom));
        EXPECT_EQ(std::string(end, static_cast<size_t>(room + sizeof room - end)), std::string(static_cast<size_t>(room + sizeof room - end), '#')) << c.Expected;
    }
}

TEST(NumberFormatTest, ExactDecimal) {
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"-123.4500", "-123.45"},
        {"123.4500", "123.45"},
        {"-0.000", "0"},
        {"007.10", "7.1"},
        {".5", "0.5"},
        {"5.", "5"},
        {"+3", "3"},
        {"0", "0"},
        {"-0.0001", "-0.0001"},
        {"1234567890123456789012345678901234.567890123456789012345678901234",
         "1234567890123456789012345678901234.567890123456789012345678901234"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Normalizing drops a plus sign, leading zeros, trailing fraction zeros and the sign of
        // zero, and it keeps digits far beyond a double's precision.
        EXPECT_TRUE(AppendExactDecimal(out, c.Text)) << c.Text;
        EXPECT_EQ(out, c.Expected) << c.Text;
    }
    for (const char* bad : {"", "-", ".", "1e5", "1.2.3", "abc", "12 ", "--1", "1,5"}) {
        // Text with no digits, an exponent, a second point, spaces or a comma is refused, and
        // nothing is appended.
        std::string out;
        EXPECT_FALSE(AppendExactDecimal(out, bad)) << bad;
        EXPECT_EQ(out, "") << bad;
    }
}

}  // namespace
