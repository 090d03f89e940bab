// The host's clock and time zone.
#include <windows.h>

#include "platform/DateTime.h"

namespace iqo {

// Local wall-clock time, with milliseconds kept.
TDateTime Now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return EncodeDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                          local.wMilliseconds);
}

// Treats p as a time offsetSeconds ahead of UTC and rewrites it in the host's zone. For example,
// 12:00 with offset 3600 is 11:00 UTC, which is then converted. Milliseconds are neither read nor
// written.
bool UtcToLocalTime(TDateTimeParts& p, int offsetSeconds) {
    SYSTEMTIME given{};
    given.wYear = static_cast<WORD>(p.Year);
    given.wMonth = static_cast<WORD>(p.Month);
    given.wDay = static_cast<WORD>(p.Day);
    given.wHour = static_cast<WORD>(p.Hour);
    given.wMinute = static_cast<WORD>(p.Minute);
    given.wSecond = static_cast<WORD>(p.Second);
    FILETIME instant{};
    // Years before 1601 are refused, since file times cannot express them; p is then left
    // untouched.
    if (p.Year < 1601 || !SystemTimeToFileTime(&given, &instant)) return false;
    ULARGE_INTEGER ticks{};
    ticks.LowPart = instant.dwLowDateTime;
    ticks.HighPart = instant.dwHighDateTime;
    // File times count 100-ns ticks.
    ticks.QuadPart -= static_cast<ULONGLONG>(static_cast<LONGLONG>(offsetSeconds) * 10000000LL);
    instant.dwLowDateTime = ticks.LowPart;
    instant.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME utc{}, local{};
    // Passing null uses the host's current time-zone rules.
    if (!FileTimeToSystemTime(&instant, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    p.Year = local.wYear, p.Month = local.wMonth, p.Day = local.wDay;
    p.Hour = local.wHour, p.Minute = local.wMinute, p.Second = local.wSecond;
    return true;
}

}  // namespace iqo
