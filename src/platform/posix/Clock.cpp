// The host's clock and time zone.
#include <chrono>
#include <ctime>

#include "platform/DateTime.h"

namespace iqo {

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // The milliseconds since the epoch, taken modulo 1000, give the part of the second that
    // to_time_t dropped.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted back for EncodeDateTime.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ms));
}

bool UtcToLocalTime(TDateTimeParts& p, int offsetSeconds) {
    std::tm utc{};
    utc.tm_year = p.Year - 1900;
    utc.tm_mon = p.Month - 1;
    utc.tm_mday = p.Day;
    utc.tm_hour = p.Hour;
    utc.tm_min = p.Minute;
    // Subtracting the offset turns the given time into UTC, and timegm normalises the out-of-range
    // seconds: 10:00:00 with offset 3600 gives tm_sec -3600, that is 09:00:00 UTC.
    utc.tm_sec = p.Second - offsetSeconds;
    const std::time_t instant = timegm(&utc);
    std::tm local{};
    // On failure p is left unchanged.
    if (!localtime_r(&instant, &local)) return false;
    p.Year = local.tm_year + 1900, p.Month = local.tm_mon + 1, p.Day = local.tm_mday;
    p.Hour = local.tm_hour, p.Minute = local.tm_min, p.Second = local.tm_sec;
    return true;
}

}  // namespace iqo
