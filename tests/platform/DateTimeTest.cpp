/*
 * Tests day-serial date-times: a double whose whole part counts days from 30 Dec 1899 and whose
 * fraction is the time of day. The tests cover encoding, decoding, millisecond rounding, range
 * checks, millisecond counts and fixed text forms. Before the epoch the serial is negative, yet
 * the fraction still measures time forward from midnight. For example, -1.25 is day -1 (29 Dec
 * 1899) plus a quarter day, which is 06:00. Each test builds values with the encoders and checks
 * the decoded parts field by field.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"

using namespace iqo;

namespace {

// Each field gets its own expectation, so a failure names the field that differs.
void ExpectParts(const TDateTimeParts& p, const TDateTimeParts& expected) {
    EXPECT_EQ(p.Year, expected.Year);
    EXPECT_EQ(p.Month, expected.Month);
    EXPECT_EQ(p.Day, expected.Day);
    EXPECT_EQ(p.Hour, expected.Hour);
    EXPECT_EQ(p.Minute, expected.Minute);
    EXPECT_EQ(p.Second, expected.Second);
    EXPECT_EQ(p.Millisecond, expected.Millisecond);
}

}  // namespace

TEST(DateTime, EncodesAndDecodesDaySerials) {
    struct Case {
        int y, m, d, h, n, s, ms;
        double serial;
    };
    // Worked serials: 30 Dec 1899 is 0, so 1 Jan 1900 is 2. At 14:05:09 the fraction is
    // 50709/86400.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1980, 1, 1, 1, 0, 0, 0, 29221.0 + 1.0 / 24},
        {2024, 2, 13, 14, 5, 9, 0, 45335.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0},
        {2000, 2, 29, 12, 0, 0, 0, 36585.5},
        {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the epoch the fraction counts forward
    };
    for (const auto& c : cases) {
        const TDateTime v = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        // A tolerance of 1e-9 day is about 86 µs, well under one millisecond.
        EXPECT_NEAR(v, c.serial, 1e-9) << c.y << "-" << c.m << "-" << c.d;
        ExpectParts(DecodeDateTime(v), {c.y, c.m, c.d, c.h, c.n, c.s, c.ms});
    }
}

TEST(DateTime, RoundsToTheMillisecond) {
    // 86399.9996 s is 0.4 ms before midnight. It must round up to 00:00:00.000 on the next day,
    // not to 23:59:59.999 or to a millisecond of 1000.
    const TDateTime almostMidnight = EncodeDate(2024, 2, 13) + (86399.9996 / 86400.0);
    const TDateTimeParts p = DecodeDateTime(almostMidnight);
    EXPECT_EQ(p.Day, 14);
    EXPECT_EQ(p.Hour, 0);
    EXPECT_EQ(p.Millisecond, 0);

    // 750 ms must survive the round trip without drifting to 749.
    const TDateTimeParts q = DecodeDateTime(EncodeDateTime(2024, 2, 13, 14, 5, 9, 750));
    EXPECT_EQ(q.Second, 9);
    EXPECT_EQ(q.Millisecond, 750);
}

// Before the epoch the time of day is the size of the fraction: a time that rounds up to
// midnight starts the next day there as well, and the day count maps straight onto serials.
TEST(DateTime, RoundsIntoTheNextDayOnBothSidesOfTheEpoch) {
    const double almostMidnight = 86399.9996 / 86400.0;
    struct Case {
        const char* what;
        TDateTime serial;
        int y, m, d, h, n, s, ms;
    };
    // Before the epoch, a more negative serial is later in the day. So subtracting almostMidnight
    // from 15 Jun 1850 rounds to 16 Jun. Subtracting 0.6 ms from 08:05:09.250 gives 250.6 ms,
    // which rounds to 251.
    const Case cases[] = {
        {"2024 almost midnight", EncodeDate(2024, 2, 13) + almostMidnight, 2024, 2, 14, 0, 0, 0, 0},
        {"1850 almost midnight", EncodeDate(1850, 6, 15) - almostMidnight, 1850, 6, 16, 0, 0, 0, 0},
        {"29 Dec 1899 almost midnight", -1 - almostMidnight, 1899, 12, 30, 0, 0, 0, 0},
        {"30 Dec 1899 almost midnight", almostMidnight, 1899, 12, 31, 0, 0, 0, 0},
        {"1850 just after midnight", EncodeDate(1850, 6, 15) - 0.0004 / 86400, 1850, 6, 15, 0, 0, 0, 0},
        {"1850 half a millisecond", EncodeDateTime(1850, 6, 15, 8, 5, 9, 250) - 0.0006 / 86400, 1850, 6, 15, 8, 5, 9, 251},
        {"day count before the epoch", DateTimeFromDayCount(-0.25), 1899, 12, 29, 18, 0, 0, 0},
        {"day count of 1850", DateTimeFromDayCount(EncodeDate(1850, 6, 15) + 0.75), 1850, 6, 15, 18, 0, 0, 0},
        {"day count after the epoch", DateTimeFromDayCount(45335.5), 2024, 2, 13, 12, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectParts(DecodeDateTime(c.serial), {c.y, c.m, c.d, c.h, c.n, c.s, c.ms});
        // The millisecond counts must also agree, so the rounded serial and the re-encoded parts
        // are the same instant.
        EXPECT_EQ(DateTimeToMilliseconds(c.serial),
                  DateTimeToMilliseconds(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms)));
    }
}

// Every day of years 1 to 9999, leap days and the days before 1900 among them, at midnight and
// at a time of day, against a calendar counted day by day.
TEST(DateTime, DecodesEveryDayOfTheCalendar) {
    const TDateTime first = EncodeDate(1, 1, 1);
    const double time = (13 * 3600 + 7 * 60 + 42 + 0.517) / 86400;
    // k counts days from 1 Jan of year 1, so each midnight is first + k.
    int64_t k = 0;
    int wrong = 0;
    for (int y = 1; y <= 9999; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d, ++k) {
                const TDateTime midnight = first + static_cast<double>(k);
                const TDateTimeParts a = DecodeDateTime(midnight);
                // The time is added after the epoch and subtracted before it, because negative
                // serials carry the time of day as the size of the fraction.
                const TDateTimeParts b = DecodeDateTime(midnight >= 0 ? midnight + time : midnight - time);
                const bool right = a.Year == y && a.Month == m && a.Day == d && a.Hour == 0 && a.Minute == 0 &&
                                   a.Second == 0 && a.Millisecond == 0 && b.Year == y && b.Month == m && b.Day == d &&
                                   b.Hour == 13 && b.Minute == 7 && b.Second == 42 && b.Millisecond == 517;
                // Every wrong day is counted, but only the first five are reported, to keep the
                // output short.
                if (!right && ++wrong <= 5) ADD_FAILURE() << y << "-" << m << "-" << d;
            }
    EXPECT_EQ(wrong, 0);
    // After the loop, k is the number of days through 31 Dec 9999. So first + k must be the day
    // after it, which shows no day was skipped or repeated.
    EXPECT_EQ(first + static_cast<double>(k), EncodeDate(9999, 12, 31) + 1);
}

// Serials far from the epoch, where the year leaves 1..9999, and times on both sides of half a
// millisecond, after and before the epoch.
TEST(DateTime, DecodesFarSerialsAndRoundsHalfMillisecondsAwayFromZero) {
    // The hex literals pin exact doubles. Neighbours one unit apart straddle the half-millisecond
    // boundary, and the expected millisecond goes from 750 to 751 on both signs. Serials 59, 60
    // and 61 decode to 27 Feb, 28 Feb and 1 Mar 1900, so no 29 Feb 1900 exists. Years 0 and below
    // decode by continuing the calendar backwards.
    const struct {
        TDateTime Serial;
        TDateTimeParts Expected;
    } cases[] = {
        {-0x1.74876e7ffp+36, {-273788801, 4, 20, 0, 0, 0, 0}},  // -99999999999
        {-0x1.74876e7ffffbep+36, {-273788801, 4, 20, 23, 58, 32, 988}},  // -99999999999.998993
        {0x1.74876e7fffd71p+36, {273792600, 9, 10, 23, 45, 36, 475}},  // 99999999999.990005
        {-0x1.6fee0e1aap+33, {-33799421, 3, 24, 6, 0, 0, 0}},  // -12345678901.25
        {0x1.69240ffffffebp+21, {9999, 12, 31, 23, 59, 59, 999}},  // 2958465.9999999902
        {0x1.69241p+21, {10000, 1, 1, 0, 0, 0, 0}},  // 2958466
        {-0x1.52ab4p+19, {0, 12, 31, 0, 0, 0, 0}},  // -693594
        {-0x1.52ab7p+19, {0, 12, 30, 12, 0, 0, 0}},  // -693595.5
        {-0x1.55cc18p+19, {-17, 6, 18, 18, 0, 0, 0}},  // -700000.75
        {-0x1.dcd65004p+29, {-2736008, 12, 27, 12, 0, 0, 0}},  // -1000000000.5
        {0x1.dcd6500266666p+29, {2739807, 1, 2, 7, 11, 59, 996}},  // 1000000000.3
        {0x1.622e000123771p+15, {2024, 2, 13, 0, 0, 0, 750}},  // 45335.000008686337
        {0x1.622e000123772p+15, {2024, 2, 13, 0, 0, 0, 751}},  // 45335.000008686344
        {0x1.622e000123773p+15, {2024, 2, 13, 0, 0, 0, 751}},  // 45335.000008686351
        {-0x1.622e000123771p+15, {1775, 11, 15, 0, 0, 0, 750}},  // -45335.000008686337
        {-0x1.622e000123772p+15, {1775, 11, 15, 0, 0, 0, 751}},  // -45335.000008686344
        {-0x1.622e000123773p+15, {1775, 11, 15, 0, 0, 0, 751}},  // -45335.000008686351
        {-0x1.8daea1d7f4cf6p-28, {1899, 12, 30, 0, 0, 0, 0}},  // -5.7870370370370361e-09
        {-0x1.8daea1d7f4cf7p-28, {1899, 12, 30, 0, 0, 0, 1}},  // -5.7870370370370369e-09
        {0x1.8daea1d7f4cf7p-28, {1899, 12, 30, 0, 0, 0, 1}},  // 5.7870370370370369e-09
        {0x1.ffffffce4a2bbp-1, {1899, 12, 30, 23, 59, 59, 999}},  // 0.99999999421296282
        {0x1.ffffffce4a2bcp-1, {1899, 12, 31, 0, 0, 0, 0}},  // 0.99999999421296293
        {-0x1.ffffffce4a2bcp-1, {1899, 12, 31, 0, 0, 0, 0}},  // -0.99999999421296293
        {0x1.d8p+5, {1900, 2, 27, 0, 0, 0, 0}},  // 59
        {0x1.ep+5, {1900, 2, 28, 0, 0, 0, 0}},  // 60
        {0x1.e8p+5, {1900, 3, 1, 0, 0, 0, 0}},  // 61
        {-0x1.1d54p+15, {1800, 1, 1, 0, 0, 0, 0}},  // -36522
        {-0x1.1d56p+15, {1799, 12, 31, 0, 0, 0, 0}},  // -36523
        {-0x1.1d58p+15, {1799, 12, 30, 0, 0, 0, 0}},  // -36524
        {0x1.1dd1fffffff77p+15, {2000, 2, 29, 0, 0, 0, 0}},  // 36584.999999999003
        {0x1.1d58cp+17, {2299, 12, 30, 12, 0, 0, 0}},  // 146097.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        ExpectParts(DecodeDateTime(c.Serial), c.Expected);
    }
}

TEST(DateTime, RejectsPartsOutOfRange) {
    // 2023 is not a leap year. Hour 24 is out of range. Year 0 is rejected by the encoder,
    // although decoding can yield it.
    EXPECT_THROW(EncodeDate(2023, 2, 29), Exception);
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, 24, 0, 0, 0), Exception);
    EXPECT_THROW(EncodeDate(0, 1, 1), Exception);
    TDateTime v;
    // The Try form reports the bad month by returning false instead of throwing.
    EXPECT_FALSE(TryEncodeDateTime({2024, 13, 1, 0, 0, 0, 0}, v));
}

TEST(DateTime, MillisecondDifferencesAreExact) {
    const TDateTime a = EncodeDateTime(2024, 3, 1, 10, 0, 0, 0);
    const TDateTime b = EncodeDateTime(2024, 3, 1, 10, 54, 59, 0);
    // 54 min 59 s is 3299 s, so the difference must be exactly 3,299,000 ms.
    EXPECT_EQ(DateTimeToMilliseconds(b) - DateTimeToMilliseconds(a), (54 * 60 + 59) * 1000);
    // Across the epoch.
    const TDateTime before = EncodeDateTime(1899, 12, 29, 23, 0, 0, 0);
    const TDateTime after = EncodeDateTime(1899, 12, 30, 1, 0, 0, 0);
    // The raw serials here differ by 2.0, since `before` is -1 - 23/24 and `after` is 1/24. The
    // millisecond counts must still differ by only two hours.
    EXPECT_EQ(DateTimeToMilliseconds(after) - DateTimeToMilliseconds(before), 2 * 3600 * 1000);
}

TEST(DateTime, FixedForms) {
    const TDateTime v = EncodeDateTime(999, 2, 3, 4, 5, 6, 0);
    // The year is padded to four digits, and the second argument separates the time fields.
    EXPECT_EQ(FormatIsoDateTime(v, ":"), "0999-02-03 04:05:06");
    EXPECT_EQ(FormatIsoDateTime(v, "."), "0999-02-03 04.05.06");
    // The log form is day-month-year, with a two-digit year.
    EXPECT_EQ(FormatLogDateTime(EncodeDateTime(2026, 12, 11, 14, 5, 9, 0), ":"), "11-12-26 14:05:09");
}
