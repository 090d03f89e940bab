#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace iqo {

// The number forms of the remote data file. Values are rounded from their exact binary
// value, half away from zero; a negative value that rounds to zero has no "-". The decimal
// point is always "." and there are no separators, whatever the host's locale says.
// Infinity is "INF" or "-INF", not-a-number "NAN".

// Each form comes twice: Append... appends to a string; Put... writes at p, where at least
// kNumberRoom characters are free, and returns the end of what it wrote.
inline constexpr size_t kNumberRoom = 48;

// The general form: `precision` significant digits (held to 2..18), positional unless the
// decimal exponent is above the precision or below -3, then d.dddE-x with at least
// `exponentDigits` exponent digits (more than 4 counts as none).
void AppendGeneralNumber(std::string& out, double value, int precision, int exponentDigits);
char* PutGeneralNumber(char* p, double value, int precision, int exponentDigits);

// The fixed form: rounded to `precision` significant digits (held to 2..18) and `decimals`
// digits after the point (at most 18), written with exactly that many decimals; a value too
// large for the precision takes the general form with the same precision and decimals.
void AppendFixedNumber(std::string& out, double value, int precision, int decimals);
char* PutFixedNumber(char* p, double value, int precision, int decimals);

// A fixed-point value with four decimals, held as value * 10000: the integer digits, then
// "." and the fraction without trailing zeros when it is not zero.
void AppendCurrency(std::string& out, int64_t scaled);
char* PutCurrency(char* p, int64_t scaled);

// The integer in decimal, "-" before a negative one.
void AppendInteger(std::string& out, int64_t value);
void AppendInteger(std::string& out, uint64_t value);
char* PutInteger(char* p, int64_t value);
char* PutInteger(char* p, uint64_t value);

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two digits of a value from 0 to 99 at p.
inline void PutTwoDigits(char* p, int value) { std::memcpy(p, kDigitPairs + 2 * value, 2); }

// The integer in decimal, "-" before a negative one, with "0" put in front up to `width`
// characters: what "%<width>d" gives with its blanks turned into "0". The Put form needs
// room for kNumberRoom characters or `width`, whichever is more.
void AppendZeroPadded(std::string& out, int64_t value, int width);
char* PutZeroPadded(char* p, int64_t value, int width);

}  // namespace iqo
