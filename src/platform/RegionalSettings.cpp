/*
 * Converts the host's date and time formats into TFormatSettings tokens, and writes and reads
 * date-time texts with them. MapLocaleFormat and MapWindowsPicture turn a strftime format or a
 * Windows picture into tokens with the byte 0x01 wherever a separator stood, accepting one
 * distinct separator only. FromMappedFormats then replaces 0x01 with '/' or ':', so FormatDateTime
 * prints whatever separator the settings hold. TryStrToDateTime takes its day, month and year
 * order from ShortDateFormat and its separators, AM/PM strings and month names from the same
 * settings, so text written by DateTimeToStr reads back.
 */
#include "RegionalSettings.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "TextUtils.h"

namespace iqo {

namespace {

// Tokens with 0x01 in place of each separator, plus that one separator (empty when the source had
// none).
struct MappedFormat {
    std::string format;
    std::string separator;
};

// Maps a strftime format of date or time conversions to our tokens; empty on anything unmapped.
std::optional<MappedFormat> MapLocaleFormat(std::string_view fmt) {
    MappedFormat out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == ' ') {
            out.format += ' ';
            continue;
        }
        // Every other literal character is a separator and all must be the same: "%d.%m.%Y" gives
        // "dd", 0x01, "mm", 0x01, "yyyy" with ".", while "%d.%m/%Y" is rejected.
        if (c != '%') {
            if (out.separator.empty()) out.separator = std::string(1, c);
            else if (out.separator != std::string(1, c)) return std::nullopt;
            out.format += '\x01';  // placeholder for the separator
            continue;
        }
        // A '%' as the last character has no conversion after it, so the format is rejected.
        if (++i >= fmt.size()) return std::nullopt;
        switch (fmt[i]) {
            case 'd': out.format += "dd"; break;
            case 'e': out.format += "d"; break;
            case 'm': out.format += "mm"; break;
            // Both year conversions become "yyyy", which is how a two-digit locale year is widened
            // on output.
            case 'y':
            case 'Y': out.format += "yyyy"; break;
            case 'b': out.format += "mmm"; break;
            // 12- and 24-hour forms share "hh"; FormatDateTime chooses the 12-hour clock only from
            // "ampm" in the format.
            case 'H':
            case 'I': out.format += "hh"; break;
            case 'M': out.format += "nn"; break;
            case 'S': out.format += "ss"; break;
            case 'p': out.format += "ampm"; break;
            // Composite conversions bring their own separator only when none was seen yet, since
            // one placeholder stands for a single separator.
            case 'r': out.format += "hh\x01nn\x01ss ampm"; if (out.separator.empty()) out.separator = ":"; break;
            case 'T': out.format += "hh\x01nn\x01ss"; if (out.separator.empty()) out.separator = ":"; break;
            case 'D': out.format += "mm\x01" "dd\x01" "yyyy"; if (out.separator.empty()) out.separator = "/"; break;
            case 'F': out.format += "yyyy\x01" "mm\x01" "dd"; if (out.separator.empty()) out.separator = "-"; break;
            default: return std::nullopt;
        }
    }
    // Parts separated by blanks alone ("%e %b %Y").
    if (out.separator.empty() && out.format.find(' ') != std::string::npos) out.separator = " ";
    return out;
}

// Maps a Windows date or time picture (GetLocaleInfoEx: "M/d/yyyy", "HH:mm:ss", "h:mm:ss tt")
// to our tokens; empty on anything unmapped (day and month names, eras).
std::optional<MappedFormat> MapWindowsPicture(std::string_view picture) {
    MappedFormat out;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        // The run of identical characters decides the token, so "MM" is a two-digit month and "H"
        // a one-digit hour.
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c) ++n;
        switch (c) {
            // More than two d's (day names) or more than three M's (month names) cannot be mapped;
            // "MMM" becomes the short month name "mmm".
            case 'd': if (n > 2) return std::nullopt; out.format += std::string(n, 'd'); break;
            case 'M': if (n > 3) return std::nullopt; out.format += std::string(n, 'm'); break;
            // Any run of y's becomes "yyyy", so "yy" is widened to four digits.
            case 'y': out.format += "yyyy"; break;
            case 'h':
            case 'H': out.format += n >= 2 ? "hh" : "h"; break;
            case 'm': out.format += n >= 2 ? "nn" : "n"; break;
            case 's': out.format += n >= 2 ? "ss" : "s"; break;
            case 't': out.format += "ampm"; break;
            case ' ': out.format += std::string(n, ' '); break;
            // Quoted text is copied with its quotes, which FormatDateTime then writes as literal
            // text; an unclosed quote rejects the picture.
            case '\'': {
                const size_t end = picture.find('\'', i + 1);
                if (end == std::string_view::npos) return std::nullopt;
                out.format.append(picture.substr(i, end + 1 - i));
                n = end + 1 - i;
                break;
            }
            default:
                // ORing 0x20 folds ASCII case, so an unmapped letter of either case rejects the
                // picture. Other characters are taken one at a time as separators: "M/d/yyyy"
                // gives "m", 0x01, "d", 0x01, "yyyy" with "/".
                if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return std::nullopt;
                n = 1;
                if (out.separator.empty()) out.separator = std::string(1, c);
                else if (out.separator != std::string(1, c)) return std::nullopt;
                out.format += '\x01';
        }
        i += n;
    }
    if (out.separator.empty() && out.format.find(' ') != std::string::npos) out.separator = " ";
    return out;
}

// Turns each 0x01 placeholder into token ('/' for dates, ':' for times).
std::string WithPlaceholder(const std::string& format, char token) {
    std::string s = format;
    for (char& c : s)
        if (c == '\x01') c = token;
    return s;
}

// Zero-pads to width: Pad(7, 2) is "07" and Pad(5, 4) is "0005"; wider values are not cut.
std::string Pad(int value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

size_t RunLength(std::string_view s, size_t i) {
    size_t n = 1;
    while (i + n < s.size() && (s[i + n] | 0x20) == (s[i] | 0x20)) ++n;
    return n;
}

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
    // An empty text never matches, so an empty AM or PM string in the settings cannot match every
    // input.
    return !what.empty() && s.size() - i >= what.size() && SameText(s.substr(i, what.size()), what);
}

// Reads 1 to 4 digits; returns the digit count (0 when none).
int ReadNumber(std::string_view s, size_t& i, int& value) {
    int n = 0;
    value = 0;
    while (i < s.size() && n < 4 && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0'), ++n;
    return n;
}

void SkipBlanks(std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
}

// Blanks may surround a separator, and a blank separator is met by one or more blanks: "5 / 3"
// with "/" and "5 3" with " " both pass. An empty separator never does, and on failure i may
// already have moved past blanks.
bool ReadSeparator(std::string_view s, size_t& i, std::string_view sep) {
    const size_t start = i;
    SkipBlanks(s, i);
    if (sep == " ") return i > start;
    if (sep.empty() || s.substr(i, sep.size()) != sep) return false;
    i += sep.size();
    SkipBlanks(s, i);
    return true;
}

int CurrentYear() {
    return DecodeDateTime(Now()).Year;
}

// A year given with one or two digits lies within 50 years of the current one.
int WidenYear(int year, int digits) {
    // Three or four digits are kept as written.
    if (digits > 2) return year;
    const int current = CurrentYear();
    // The current century is added, then moved by one century when the result is more than 50
    // years off. With a current year of 2061, "99" gives 2099, while "5" gives 2005, which is
    // below 2011 and so becomes 2105.
    year += current / 100 * 100;
    if (year < current - 50) year += 100;
    else if (year > current + 50) year -= 100;
    return year;
}

}  // namespace

namespace {

TFormatSettings FromMappedFormats(const std::optional<MappedFormat>& date, const std::optional<MappedFormat>& time,
                                  std::string_view decimalSeparator) {
    TFormatSettings fs;
    // A mapping that failed or found no separator (such as "%Y%m%d") falls back to year, month and
    // day joined by "-", and the time to "hh:nn:ss". An empty decimal separator keeps the default
    // ".".
    if (date && !date->separator.empty()) {
        fs.ShortDateFormat = WithPlaceholder(date->format, '/');
        fs.DateSeparator = date->separator;
    } else {
        fs.ShortDateFormat = "yyyy/mm/dd";
        fs.DateSeparator = "-";
    }
    if (time && !time->separator.empty()) {
        fs.LongTimeFormat = WithPlaceholder(time->format, ':');
        fs.TimeSeparator = time->separator;
    } else {
        fs.LongTimeFormat = "hh:nn:ss";
        fs.TimeSeparator = ":";
    }
    if (!decimalSeparator.empty()) fs.DecimalSeparator = std::string(decimalSeparator);
    return fs;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocaleFormats(std::string_view dFmt, std::string_view tFmt,
                                                   std::string_view decimalSeparator) {
    return FromMappedFormats(MapLocaleFormat(dFmt), MapLocaleFormat(tFmt), decimalSeparator);
}

TFormatSettings TFormatSettings::FromWindowsPictures(std::string_view shortDate, std::string_view longTime,
                                                     std::string_view decimalSeparator) {
    return FromMappedFormats(MapWindowsPicture(shortDate), MapWindowsPicture(longTime), decimalSeparator);
}

const TFormatSettings& RegionalSettings() {
    // The function-local static is built once, on the first call, with thread-safe initialisation;
    // later changes to the environment are not seen.
    static const TFormatSettings settings = TFormatSettings::FromEnvironmentLocale();
    return settings;
}

std::string FormatDateTime(std::string_view f, TDateTime value, const TFormatSettings& fs) {
    const TDateTimeParts p = DecodeDateTime(value);
    // The 12-hour clock is chosen once for the whole format, by "ampm" or "AMPM" anywhere in it.
    const bool twelveHour = f.find("ampm") != std::string_view::npos ||
                            f.find("AMPM") != std::string_view::npos;
    std::string out;
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        const char lc = static_cast<char>(c | 0x20);
        // Text in single or double quotes is copied without the quotes; an unclosed quote runs to
        // the end of the format.
        if (c == '\'' || c == '"') {
            const size_t end = f.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? f.size() : end;
            out.append(f.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        // Checked before letter runs so that the a and m of "ampm" are not read as tokens.
        if (StartsWithNoCase(f, i, "ampm")) {
            out += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        // Letters are read as whole runs ignoring case, and other characters one at a time; "mmm"
        // prints the short month name and "nn" the minutes.
        const size_t n = (lc >= 'a' && lc <= 'z') ? RunLength(f, i) : 1;
        switch (lc) {
            case 'd': out += n >= 2 ? Pad(p.Day, 2) : std::to_string(p.Day); break;
            case 'm':
                out += n >= 3 ? fs.ShortMonthNames[p.Month - 1] : n == 2 ? Pad(p.Month, 2) : std::to_string(p.Month);
                break;
            // Three or more y's print the full year zero-padded to four digits, and fewer print
            // its last two: year 1999 gives "99".
            case 'y': out += n >= 3 ? Pad(p.Year, 4) : Pad(p.Year % 100, 2); break;
            case 'h': {
                int h = p.Hour;
                // Hour 0 prints as 12 and hour 13 as 1.
                if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
                out += n >= 2 ? Pad(h, 2) : std::to_string(h);
                break;
            }
            case 'n': out += n >= 2 ? Pad(p.Minute, 2) : std::to_string(p.Minute); break;
            case 's': out += n >= 2 ? Pad(p.Second, 2) : std::to_string(p.Second); break;
            case 'z': out += n >= 3 ? Pad(p.Millisecond, 3) : std::to_string(p.Millisecond); break;
            // With separator ".", "dd/mm" prints "05.03".
            case '/': out += fs.DateSeparator; break;
            case ':': out += fs.TimeSeparator; break;
            default: out.append(f.substr(i, n)); break;
        }
        i += n;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    const TDateTimeParts p = DecodeDateTime(value);
    std::string s = FormatDateTime(fs.ShortDateFormat, value, fs);
    // The time is left out only when every time field is zero.
    if (p.Hour || p.Minute || p.Second || p.Millisecond) s += ' ' + FormatDateTime(fs.LongTimeFormat, value, fs);
    return s;
}

bool TryStrToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& result) {
    const std::string trimmed = Trim(text);
    const std::string_view s = trimmed;
    // The order of day, month and year follows the short date format.
    std::vector<char> order;
    // The distinct runs of d, m and y give the reading order, so "dd/mm/yyyy" gives day, month,
    // year; any other count falls back to month, day, year.
    for (char c : fs.ShortDateFormat) {
        const char lc = static_cast<char>(c | 0x20);
        if ((lc == 'd' || lc == 'm' || lc == 'y') && (order.empty() || order.back() != lc)) order.push_back(lc);
    }
    if (order.size() != 3) order = {'m', 'd', 'y'};

    size_t i = 0;
    int values[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int parts = 0;
    for (; parts < 3; ++parts) {
        // A missing separator ends the date early; after two parts the text is read as day and
        // month only.
        if (parts > 0 && !ReadSeparator(s, i, fs.DateSeparator)) break;
        // In the month slot, a non-digit starts a short month name matched ignoring case, so
        // "5/mar/99" reads with order day, month, year and separator "/".
        if (order[parts] == 'm' && i < s.size() && !(s[i] >= '0' && s[i] <= '9')) {
            int month = 0;
            for (int m = 0; m < 12 && !month; ++m)
                if (StartsWithNoCase(s, i, fs.ShortMonthNames[m])) month = m + 1, i += fs.ShortMonthNames[m].size();
            if (!month) return false;
            values[parts] = month, digits[parts] = 2;
            continue;
        }
        digits[parts] = ReadNumber(s, i, values[parts]);
        if (!digits[parts]) return false;
    }
    TDateTimeParts p;
    if (parts == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'd') p.Day = values[k];
            if (order[k] == 'm') p.Month = values[k];
            if (order[k] == 'y') p.Year = WidenYear(values[k], digits[k]);
        }
    } else if (parts == 2) {
        // Day and month alone: the current year.
        int k = 0;
        for (char o : order) {
            if (o == 'y') continue;
            (o == 'd' ? p.Day : p.Month) = values[k++];
        }
        p.Year = CurrentYear();
    } else {
        return false;
    }

    // After blanks, what follows the date is the time: an hour, then optional minutes and seconds,
    // each after the time separator, as in "5/3/99 14:30".
    SkipBlanks(s, i);
    if (i < s.size()) {
        int hour = 0, minute = 0, second = 0, msec = 0;
        if (!ReadNumber(s, i, hour)) return false;
        if (ReadSeparator(s, i, fs.TimeSeparator)) {
            if (!ReadNumber(s, i, minute)) return false;
            if (ReadSeparator(s, i, fs.TimeSeparator)) {
                if (!ReadNumber(s, i, second)) return false;
                // A fraction after the seconds follows the decimal separator and is scaled to
                // milliseconds: "5" becomes 500 and "25" becomes 250.
                if (i < s.size() && s.substr(i, fs.DecimalSeparator.size()) == fs.DecimalSeparator) {
                    i += fs.DecimalSeparator.size();
                    int msDigits = ReadNumber(s, i, msec);
                    if (!msDigits) return false;
                    while (msDigits++ < 3) msec *= 10;
                }
            }
        }
        SkipBlanks(s, i);
        if (i < s.size()) {
            // The settings' strings are tried before plain "PM" and "AM", and PM is tried first.
            const bool pm = StartsWithNoCase(s, i, fs.TimePMString) || StartsWithNoCase(s, i, "PM");
            const bool am = !pm && (StartsWithNoCase(s, i, fs.TimeAMString) || StartsWithNoCase(s, i, "AM"));
            if (!am && !pm) return false;
            // With a marker the hour must be 1 to 12: 12 AM becomes 0, 1 PM becomes 13 and 12 PM
            // stays 12.
            if (hour < 1 || hour > 12) return false;
            if (pm && hour < 12) hour += 12;
            if (am && hour == 12) hour = 0;
            // The marker is skipped by the length of the settings' string when that matched,
            // otherwise by the two letters of "AM" or "PM"; nothing may follow it.
            i += StartsWithNoCase(s, i, pm ? fs.TimePMString : fs.TimeAMString)
                     ? (pm ? fs.TimePMString : fs.TimeAMString).size()
                     : 2;
            SkipBlanks(s, i);
            if (i < s.size()) return false;
        }
        p.Hour = hour, p.Minute = minute, p.Second = second, p.Millisecond = msec;
    }
    // The parts are not range-checked here; the result is whatever TryEncodeDateTime returns for
    // them.
    return TryEncodeDateTime(p, result);
}

}  // namespace iqo
