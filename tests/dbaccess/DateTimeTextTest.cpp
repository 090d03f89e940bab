/*
 * Checks that DateTimeSerialOfText reads ISO date, time and date-time texts into day serials. A
 * text with an offset is converted into the local zone. Texts outside the supported range, with an
 * era, or with trailing text give no value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProviderTestSupport.h"
#include "dbaccess/providers/DateTimeText.h"
#include "platform/DateTime.h"

using namespace iqo;
using namespace iqo::test;

TEST(DateTimeText, ReadsTheServersIsoForms) {
    TLocalZone zone("IQO-02");  // two hours east of UTC
    struct TCase {
        const char* text;
        std::optional<double> expected;
    };
    // With the zone at +2, "2024-03-01 05:30:00+05:30" is 00:00 UTC and reads as 02:00 local,
    // while a time with no date ignores its offset; 1899-12-29 06:00 is day -1 plus a quarter day,
    // written as -1.25 rather than -0.75.
    const TCase cases[] = {
        {"2024-02-29", EncodeDate(2024, 2, 29)},
        {"13:14:15", EncodeTime(13, 14, 15, 0)},
        {"13:14:15.5", EncodeTime(13, 14, 15, 500)},
        {"13:14", EncodeTime(13, 14, 0, 0)},
        {"24:00:00", 1.0},
        {"13:14:15+05:30", EncodeTime(13, 14, 15, 0)},
        {"2024-02-29 13:14:15.25", EncodeDateTime(2024, 2, 29, 13, 14, 15, 250)},
        {"2024-02-29T13:14:15", EncodeDateTime(2024, 2, 29, 13, 14, 15, 0)},
        {"2024-02-29 22:30:00+00", EncodeDateTime(2024, 3, 1, 0, 30, 0, 0)},
        {"2024-02-29 22:30:00Z", EncodeDateTime(2024, 3, 1, 0, 30, 0, 0)},
        {"2024-03-01 05:30:00+05:30", EncodeDateTime(2024, 3, 1, 2, 0, 0, 0)},
        {"2024-02-29 22:30:00.1234567 -01:00", EncodeDateTime(2024, 3, 1, 1, 30, 0, 0) + 0.1234567 / 86400},
        {"1899-12-29 06:00:00", -1.25},
        // A fraction that rounds up to the next day carries into it, on both sides of the epoch.
        {"2024-02-29 23:59:59.9999996", EncodeDate(2024, 3, 1)},
        {"1850-06-15 23:59:59.9999996", EncodeDate(1850, 6, 16)},
        {"1899-12-29 23:59:59.9999996", 0.0},
        {"1850-06-15 24:00:00", EncodeDate(1850, 6, 16)},
        {"23:59:59.9999996", 1.0},
        {"0044-03-15 BC", std::nullopt},
        {"infinity", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-02-29 25:00:00", std::nullopt},
        {"2024-02-29 13:14:15 junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = DateTimeSerialOfText(c.text);
        // A mismatch in presence stops the case before an empty value is dereferenced.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            // A tolerance of 1e-9 of a day is about 86 microseconds, enough to absorb
            // floating-point error while still telling the sub-second fractions apart.
            EXPECT_NEAR(*value, *c.expected, 1e-9);
        }
    }
}
