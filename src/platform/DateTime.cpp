#include "DateTime.h"

#include <cmath>
#include <cstdio>

#include "Exception.h"

namespace iqo {

namespace {

// Days from the civil date to 1970-01-01 (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Neri and Schneider's Euclidean affine form of the calendar: with the days moved on by whole
// 400-year cycles, every day a serial can name counts from a positive start, and each step is
// a multiplication and a shift.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    constexpr uint64_t kCycles = 700000;  // more than the 1e11 days of the farthest serial
    const auto n = static_cast<uint64_t>(z + int64_t{719468} + int64_t{146097} * static_cast<int64_t>(kCycles));
    const uint64_t n1 = 4 * n + 3;
    const uint64_t century = n1 / 146097;
    const auto dayOfCentury = static_cast<uint32_t>(n1 % 146097 / 4);
    const uint64_t p2 = uint64_t{2939745} * (4 * dayOfCentury + 3);
    const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;  // counted from 1 March
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const bool januaryOrFebruary = dayOfYear >= 306;
    year = static_cast<int>(static_cast<int64_t>(100 * century + yearOfCentury) - static_cast<int64_t>(400 * kCycles) +
                            (januaryOrFebruary ? 1 : 0));
    month = static_cast<int>(januaryOrFebruary ? (n3 >> 16) - 12 : n3 >> 16);
    day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
}

// Serials that far from the epoch (some 270 million years) would overflow the millisecond
// count; like the non-finite ones they name no instant.
constexpr double kSerialLimit = 1e11;

bool NamesInstant(TDateTime value) { return std::isfinite(value) && std::fabs(value) < kSerialLimit; }

const int64_t kSerialEpoch = DaysFromCivil(1899, 12, 30);

// A serial that names an instant, rounded to the millisecond: its day (counted from the epoch)
// and the milliseconds of its time of day. The time of day is the magnitude of the fraction, so
// a time that rounds up to midnight carries into the next day whatever the serial's sign.
struct TSerialDay {
    int64_t Day;
    int64_t Millisecond;
};

// What llround gives for a value from 0 to kMSecsPerDay: the fraction after truncation is
// exact there, so comparing it with one half rounds half away from zero.
int64_t RoundMilliseconds(double value) {
    const auto whole = static_cast<int64_t>(value);
    return whole + (value - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

TSerialDay SplitSerial(TDateTime value) {
    // Within the serial limit the conversion truncates exactly.
    const auto day = static_cast<int64_t>(value);
    TSerialDay d{day, RoundMilliseconds(std::fabs(value - static_cast<double>(day)) * kMSecsPerDay)};
    if (d.Millisecond == kMSecsPerDay) {
        ++d.Day;
        d.Millisecond = 0;
    }
    return d;
}
const int64_t kDayOne = DaysFromCivil(1, 1, 1) - 1;  // day 0 of the millisecond count

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result) {
    if (!IsValidDate(p.Year, p.Month, p.Day) ||
        !IsValidTime(p.Hour, p.Minute, p.Second, p.Millisecond))
        return false;
    const auto days = static_cast<double>(
        DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) - kSerialEpoch);
    const double time =
        ((p.Hour * 3600.0 + p.Minute * 60.0 + p.Second) * 1000.0 + p.Millisecond) / kMSecsPerDay;
    result = days >= 0 ? days + time : days - time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    return EncodeDateTime(year, month, day, 0, 0, 0, 0);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (!IsValidTime(hour, minute, second, msec)) throw Exception("Invalid argument to time encode");
    return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    TDateTime result;
    if (!TryEncodeDateTime({year, month, day, hour, minute, second, msec}, result))
        throw Exception("Invalid argument to date encode");
    return result;
}

TDateTime DateTimeFromDayCount(double days) {
    const double day = std::floor(days);
    return day >= 0 ? days : day - (days - day);
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    TDateTimeParts p;
    if (!NamesInstant(value)) return p;
    const TSerialDay d = SplitSerial(value);
    // Less than a day's milliseconds: 32 bits hold it.
    auto time = static_cast<uint32_t>(d.Millisecond);
    CivilFromDays(d.Day + kSerialEpoch, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(time / 3600000);
    time %= 3600000;
    p.Minute = static_cast<int>(time / 60000);
    time %= 60000;
    p.Second = static_cast<int>(time / 1000);
    p.Millisecond = static_cast<int>(time % 1000);
    return p;
}

int64_t DateTimeToMilliseconds(TDateTime value) {
    if (!NamesInstant(value)) return 0;
    const TSerialDay d = SplitSerial(value);
    return (d.Day + kSerialEpoch - kDayOne) * kMSecsPerDay + d.Millisecond;
}

std::string FormatIsoDateTime(TDateTime value, std::string_view sep) {
    const TDateTimeParts p = DecodeDateTime(value);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", p.Year);
    std::string s = year;
    s += '-' + TwoDigits(p.Month) + '-' + TwoDigits(p.Day) + ' ' + TwoDigits(p.Hour);
    s.append(sep).append(TwoDigits(p.Minute)).append(sep).append(TwoDigits(p.Second));
    return s;
}

std::string FormatLogDateTime(TDateTime value, std::string_view sep) {
    const TDateTimeParts p = DecodeDateTime(value);
    std::string s = TwoDigits(p.Day) + '-' + TwoDigits(p.Month) + '-' + TwoDigits(p.Year % 100) + ' ' +
                    TwoDigits(p.Hour);
    s.append(sep).append(TwoDigits(p.Minute)).append(sep).append(TwoDigits(p.Second));
    return s;
}

}  // namespace iqo
