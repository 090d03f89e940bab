/*
 * Converts between the texts that SQL sees of date and time values and TDateTime serials.
 * ReadDateText is the one reading rule. It tries the ISO 8601 reader first, then splits off a
 * fraction of a second, then picks a reading by the count of separators: date-time parsing with
 * the given formats or a bare time, a floating-point serial, or an integer serial.
 * DateTextToDateTime runs the rule with the fixed formats, and FilterDateTextToDateTime runs it
 * with the fixed formats and then the regional ones. FormatDateText writes a value's text into a
 * caller's buffer, and ShownDateTime gives the value that text stands for.
 */
#include "DateText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "vquery/SQLNumberText.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

bool IsSeparator(char c) { return c == ',' || c == '-' || c == '.' || c == '/' || c == ':'; }

// Scans backward from end (exclusive) and gives the nearest separator's position, or npos. Passing
// a found position in again finds the separator before it, as ReadDateText does.
size_t LastSeparatorBefore(std::string_view s, size_t end) {
    for (size_t i = end; i-- > 0;)
        if (IsSeparator(s[i])) return i;
    return std::string_view::npos;
}

// The fixed formats: "yyyy-mm-dd" ("/" is the date separator in a format) and "hh:nn:ss".
const TFormatSettings& FixedFormats() {
    static const TFormatSettings fs = [] {
        TFormatSettings f;
        f.ShortDateFormat = "yyyy/mm/dd";
        f.DateSeparator = "-";
        f.LongTimeFormat = "hh:nn:ss";
        f.TimeSeparator = ":";
        f.DecimalSeparator = ".";
        return f;
    }();
    return fs;
}

// Up to two digits.
bool ReadTimePart(std::string_view s, size_t& i, int& value) {
    const size_t start = i;
    value = 0;
    while (i < s.size() && i - start < 2 && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
    return i > start;
}

// A time alone: "h:n" or "h:n:s" with the given separator.
bool TryReadTime(std::string_view s, std::string_view separator, TDateTime& result) {
    int parts[3] = {0, 0, 0};
    size_t i = 0;
    int count = 0;
    // A time needs two or three parts. "7:05" gives 7:05:00. "7" alone fails the count, "7:05:"
    // fails because no digits follow the last separator, and "1:2:3:4" stops after three parts
    // with text left over.
    while (count < 3) {
        if (!ReadTimePart(s, i, parts[count++])) return false;
        if (i == s.size()) break;
        if (separator.empty() || s.substr(i, separator.size()) != separator) return false;
        i += separator.size();
    }
    if (i != s.size() || count < 2 || !IsValidTime(parts[0], parts[1], parts[2], 0)) return false;
    result = EncodeTime(parts[0], parts[1], parts[2], 0);
    return true;
}

// For a negative serial the fraction is subtracted, so the time of day moves away from zero just
// as it does for a positive serial.
TDateTime AddMilliseconds(TDateTime value, int ms) {
    const double fraction = static_cast<double>(ms) / kMSecsPerDay;
    return value >= 0 ? value + fraction : value - fraction;
}

// Up to `most` digits, at least one.
bool ReadDigits(std::string_view s, size_t& i, size_t most, int& value) {
    const size_t start = i;
    value = 0;
    while (i < s.size() && i - start < most && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
    return i > start;
}

bool Skip(std::string_view s, size_t& i, std::string_view chars) {
    if (i >= s.size() || chars.find(s[i]) == std::string_view::npos) return false;
    ++i;
    return true;
}

// The ISO 8601 forms that other programs write: "yyyy-mm-dd" and "hh:nn[:ss[.fraction]]"
// joined by "T" or a blank, then optionally "Z" or an offset "+hh", "+hhnn" or "+hh:nn" (a
// blank before it allowed), which converts the value to local time. Fractions are cut to the
// millisecond as in the general rule.
std::optional<TDateTime> ReadIsoDateTime(std::string_view s) {
    TDateTimeParts p;
    size_t i = 0;
    // The position checks after each field make the date fields exactly four, two and two digits
    // long. A one-digit month stops at position 6 and fails the check for 7.
    if (!ReadDigits(s, i, 4, p.Year) || i != 4 || !Skip(s, i, "-") || !ReadDigits(s, i, 2, p.Month) || i != 7 ||
        !Skip(s, i, "-") || !ReadDigits(s, i, 2, p.Day) || i != 10 || !Skip(s, i, "Tt "))
        return std::nullopt;
    // Hours and minutes take one or two digits each, unlike the date fields.
    if (!ReadDigits(s, i, 2, p.Hour) || !Skip(s, i, ":") || !ReadDigits(s, i, 2, p.Minute)) return std::nullopt;
    if (Skip(s, i, ":")) {
        if (!ReadDigits(s, i, 2, p.Second)) return std::nullopt;
        if (Skip(s, i, ".,")) {
            const size_t start = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            if (i == start) return std::nullopt;
            // Only the first three fraction digits count, and shorter fractions are padded: ".5"
            // gives 500 ms and ".1234" gives 123.
            for (size_t k = 0; k < 3; ++k) p.Millisecond = p.Millisecond * 10 + (start + k < i ? s[start + k] - '0' : 0);
        }
    }
    // A blank is allowed only before a zone. A blank followed by anything else gives no value.
    const bool blank = Skip(s, i, " ");
    bool zoned = false;
    int offset = 0;
    if (Skip(s, i, "Zz")) {
        zoned = true;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int sign = s[i++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        if (!ReadDigits(s, i, 2, hours)) return std::nullopt;
        const bool colon = Skip(s, i, ":");
        // Minutes are read when a colon follows the hours or text remains. "+05" gives 5 h,
        // "+0530" and "+05:30" give 19800 seconds, "-0130" gives -5400, and "+05:" fails.
        if ((colon || i < s.size()) && !ReadDigits(s, i, 2, minutes)) return std::nullopt;
        if (hours > 23 || minutes > 59) return std::nullopt;
        zoned = true;
        offset = sign * (hours * 3600 + minutes * 60);
    } else if (blank) {
        return std::nullopt;
    }
    // Any trailing character gives no ISO value, and ReadDateText then goes on with its general
    // rule.
    if (i != s.size() || !IsValidDate(p.Year, p.Month, p.Day) || !IsValidTime(p.Hour, p.Minute, p.Second, 0))
        return std::nullopt;
    if (zoned && !UtcToLocalTime(p, offset)) return std::nullopt;
    TDateTime value = 0;
    if (!TryEncodeDateTime(p, value)) return std::nullopt;
    return value;
}

// The rule with the given formats; empty when a text of two or more separators cannot be read.
std::optional<TDateTime> ReadDateText(std::string_view text, const TFormatSettings& fs) {
    // A trimmed text shorter than two characters gives day 0 rather than an error, so "5" gives 0.
    const std::string trimmed = Trim(text);
    std::string_view s = trimmed;
    if (s.size() < 2) return 0.0;
    if (const auto iso = ReadIsoDateTime(s)) return iso;

    int ms = 0;
    const char timeSeparator = fs.TimeSeparator.size() == 1 ? fs.TimeSeparator[0] : ':';
    const size_t last = LastSeparatorBefore(s, s.size());
    // A fraction is split off only when the last separator is ',' or '.' and the one before it is
    // the time separator. In "10:20:30.5" the '.' follows ':', so ms becomes 500 and s becomes
    // "10:20:30". In "1.5" no separator precedes the '.', so the text stays a serial.
    if (last != std::string_view::npos && (s[last] == ',' || s[last] == '.')) {
        const size_t before = LastSeparatorBefore(s, last);
        if (before != std::string_view::npos && s[before] == timeSeparator) {
            std::string_view fraction = s.substr(last + 1);
            // When the fraction is not all digits, ms stays 0 but the fraction is still cut off.
            if (!fraction.empty() && (fraction.back() == 'Z' || fraction.back() == 'z')) fraction.remove_suffix(1);
            const bool digits = !fraction.empty() && std::all_of(fraction.begin(), fraction.end(),
                                                                 [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                for (size_t k = 0; k < 3; ++k) ms = ms * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
            s = s.substr(0, last);
        }
    }

    // The count is taken after the fraction is removed, so "10:20:30.5" counts two separators and
    // is read as a time.
    const auto separators = std::count_if(s.begin(), s.end(), IsSeparator);
    if (separators >= 2) {
        TDateTime value = 0;
        // Failing both readers gives no value, which DateTextToDateTime turns into 0 and
        // FilterDateTextToDateTime into another try or an error.
        if (!TryStrToDateTime(s, fs, value) && !TryReadTime(s, fs.TimeSeparator, value)) return std::nullopt;
        return AddMilliseconds(value, ms);
    }
    // "-5" gives -5.0 and "45000.25" gives 45000.25, while "1,5" is no number and raises.
    if (separators == 1) {
        const auto value = TryReadFloat(s);
        if (!value) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
        return AddMilliseconds(*value, ms);
    }
    // With no separator, "45000" is an integer serial, and a text such as "abc" raises here.
    const auto value = TryReadInt64(s);
    if (!value) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return AddMilliseconds(static_cast<double>(*value), ms);
}

}  // namespace

// An EConvertError for a non-numeric serial still propagates from here.
TDateTime DateTextToDateTime(std::string_view text) { return ReadDateText(text, FixedFormats()).value_or(0.0); }

// The try covers both readings, so an EConvertError from the fixed-format reading skips the
// regional one. Either way the caller gets the date-and-time error below.
TDateTime FilterDateTextToDateTime(std::string_view text, const TFormatSettings& regional) {
    try {
        if (const auto value = ReadDateText(text, FixedFormats())) return *value;
        if (const auto value = ReadDateText(text, regional)) return *value;
    } catch (const EConvertError&) {
    }
    // As 30 December 1899 the text would select rows silently, as if it were a date.
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time value");
}

// Decodes the serial, clears what the column type does not show and encodes again. If encoding
// fails, the value comes back unchanged. Time keeps its time of day on the fixed day set below. A
// scale of 0 drops milliseconds for Time and for the default types, while TimeStamp and
// TimeStampOffset keep every part.
TDateTime ShownDateTime(TFieldType type, int scale, TDateTime value) {
    TDateTimeParts p = DecodeDateTime(value);
    switch (type) {
        case TFieldType::Date: p.Hour = p.Minute = p.Second = p.Millisecond = 0; break;
        case TFieldType::Time:
            p.Year = 1899, p.Month = 12, p.Day = 30;
            if (scale == 0) p.Millisecond = 0;
            break;
        case TFieldType::TimeStamp:
        case TFieldType::TimeStampOffset: break;
        default:
            if (scale == 0) p.Millisecond = 0;
            break;
    }
    TDateTime shown = value;
    TryEncodeDateTime(p, shown);
    return shown;
}

std::string_view FormatDateText(TFieldType type, int scale, TDateTime value, std::string_view decimalSeparator,
                                TDateTextBuffer& buffer) {
    const TDateTimeParts p = DecodeDateTime(value);
    char* out = buffer.data();
    int n = 0;
    bool fraction = false;
    switch (type) {
        case TFieldType::Date:
            n = std::snprintf(out, buffer.size(), "%04d-%02d-%02d", p.Year, p.Month, p.Day);
            break;
        case TFieldType::Time:
            n = std::snprintf(out, buffer.size(), "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
            fraction = scale != 0;
            break;
        default:
            n = std::snprintf(out, buffer.size(), "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                              p.Minute, p.Second);
            fraction = scale != 0 || type == TFieldType::TimeStamp || type == TFieldType::TimeStampOffset;
            break;
    }
    // Only absurd serials give a longer text; the room after it holds the fraction and the blank.
    auto length = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), 40);
    // At most 40 characters of fields, 8 of separator, 3 digits and 1 blank make 52, within the 64
    // of TDateTextBuffer.
    if (fraction && p.Millisecond != 0) {
        const size_t separator = std::min<size_t>(decimalSeparator.size(), 8);
        std::memcpy(out + length, decimalSeparator.data(), separator);
        length += separator;
        const char digits[3] = {static_cast<char>('0' + p.Millisecond / 100), static_cast<char>('0' + p.Millisecond / 10 % 10),
                                static_cast<char>('0' + p.Millisecond % 10)};
        // Trailing zeros are dropped, so 120 ms writes "12". The loop ends because a nonzero
        // millisecond count has a nonzero digit.
        size_t count = 3;
        while (digits[count - 1] == '0') --count;
        std::memcpy(out + length, digits, count);
        length += count;
    }
    // The blank is written for every TimeStampOffset value, with or without milliseconds.
    if (type == TFieldType::TimeStampOffset) out[length++] = ' ';
    return {out, length};
}

}  // namespace iqo
