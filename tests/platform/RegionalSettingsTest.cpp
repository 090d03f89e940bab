/*
 * Tests TFormatSettings built from strftime-style locale formats and from Windows date and time
 * pictures. It checks the text DateTimeToStr makes, parsing it back with TryStrToDateTime, texts
 * that must fail, and where the decimal separator comes from. Formats the mapping does not cover
 * give a fixed year-month-day, 24-hour form, as the last row of each table shows.
 */
#include "platform/RegionalSettings.h"

#include <gtest/gtest.h>

using namespace iqo;

namespace {

struct LocaleCase {
    const char* dFmt;
    const char* tFmt;
    const char* stamp;     // 11 December 2026 14:05:09
    // At 00:00:00 DateTimeToStr gives the date alone, without the time part.
    const char* midnight;  // 11 December 2026 00:00:00
};

// %T reads as a 24-hour time and %r as a 12-hour time with AM/PM. %e gives the day and %b the
// short month name. A two-digit %y still writes a four-digit year.
const LocaleCase kLocales[] = {
    {"%m/%d/%y", "%H:%M:%S", "12/11/2026 14:05:09", "12/11/2026"},  // C and C.UTF-8
    {"%d.%m.%Y", "%T", "11.12.2026 14:05:09", "11.12.2026"},
    {"%Y-%m-%d", "%I:%M:%S %p", "2026-12-11 02:05:09 PM", "2026-12-11"},
    {"%d/%m/%Y", "%r", "11/12/2026 02:05:09 PM", "11/12/2026"},
    {"%e %b %Y", "%H.%M.%S", "11 Dec 2026 14.05.09", "11 Dec 2026"},
    {"%A %x", "%X", "2026-12-11 14:05:09", "2026-12-11"},  // unmapped: the fixed fallback
};

}  // namespace

TEST(RegionalSettings, LocaleFormatsGiveTheStampForm) {
    const TDateTime stamp = EncodeDateTime(2026, 12, 11, 14, 5, 9, 0);
    const TDateTime midnight = EncodeDate(2026, 12, 11);
    for (const auto& c : kLocales) {
        const TFormatSettings fs = TFormatSettings::FromLocaleFormats(c.dFmt, c.tFmt, ".");
        EXPECT_EQ(DateTimeToStr(stamp, fs), c.stamp) << c.dFmt;
        EXPECT_EQ(DateTimeToStr(midnight, fs), c.midnight) << c.dFmt;
        TDateTime back = 0;
        ASSERT_TRUE(TryStrToDateTime(c.stamp, fs, back)) << c.stamp;
        // Compared as whole milliseconds, so a difference below one millisecond in the parsed
        // value does not fail.
        EXPECT_EQ(DateTimeToMilliseconds(back), DateTimeToMilliseconds(stamp)) << c.stamp;
        ASSERT_TRUE(TryStrToDateTime(c.midnight, fs, back)) << c.midnight;
        EXPECT_EQ(back, midnight);
    }
}

// Windows pictures as GetLocaleInfoEx gives them (en-US, de-DE, en-GB, ja-JP, fr-CA, a quoted
// literal, a two-digit year, day names).
TEST(RegionalSettings, WindowsPicturesGiveTheStampForm) {
    const struct {
        const char* shortDate;
        const char* longTime;
        const char* stamp;  // 5 January 2026 14:05:09
    } kPictures[] = {
        {"M/d/yyyy", "h:mm:ss tt", "1/5/2026 2:05:09 PM"},
        {"dd.MM.yyyy", "HH:mm:ss", "05.01.2026 14:05:09"},
        {"dd/MM/yyyy", "HH:mm:ss", "05/01/2026 14:05:09"},
        {"yyyy/MM/dd", "H:mm:ss", "2026/01/05 14:05:09"},
        {"yyyy-MM-dd", "HH 'h' mm", "2026-01-05 14 h 05"},
        {"d/M/yy", "HH:mm:ss", "5/1/2026 14:05:09"},
        {"dd-MMM-yyyy", "HH:mm:ss", "05-Jan-2026 14:05:09"},
        {"dddd, MMMM d, yyyy", "HH:mm:ss", "2026-01-05 14:05:09"},  // unmapped: the fixed fallback
    };
    const TDateTime stamp = EncodeDateTime(2026, 1, 5, 14, 5, 9, 0);
    // Single M and d give no padding, while MM, dd and HH give two digits. tt adds AM/PM to the
    // 12-hour h, a quoted 'h' is copied as a literal, yy still writes 2026 and MMM gives Jan.
    for (const auto& c : kPictures) {
        const TFormatSettings fs = TFormatSettings::FromWindowsPictures(c.shortDate, c.longTime, ",");
        EXPECT_EQ(DateTimeToStr(stamp, fs), c.stamp) << c.shortDate << " " << c.longTime;
        EXPECT_EQ(fs.DecimalSeparator, ",");
    }
}

TEST(RegionalSettings, TextsThatDoNotParse) {
    const TFormatSettings us = TFormatSettings::FromLocaleFormats("%m/%d/%y", "%H:%M:%S", ".");
    const TFormatSettings de = TFormatSettings::FromLocaleFormats("%d.%m.%Y", "%H:%M:%S", ",");
    TDateTime v;
    // The texts fail on emptiness, no date, month 13, hour 25, trailing words, German order under
    // US settings, 30 February 2024, and hour 13 with PM.
    for (const char* text : {"", "garbage", "13/45/2026", "12/11/2026 25:00:00", "12/11/2026 10:00:00 xyz",
                             "11.12.2026 14:05:09", "2/30/2024", "12/11/2026 13:00:00 PM"})
        EXPECT_FALSE(TryStrToDateTime(text, us, v)) << text;
    EXPECT_FALSE(TryStrToDateTime("12/11/2026 14:05:09", de, v));
}

TEST(RegionalSettings, ReadsPartialTimesTwoDigitYearsAndTwelveHourClock) {
    const TFormatSettings us = TFormatSettings::FromLocaleFormats("%m/%d/%y", "%H:%M:%S", ".");
    TDateTime v;
    // A time may stop after the minutes, and the two-digit year 24 reads as 2024.
    ASSERT_TRUE(TryStrToDateTime("3/1/24 8:05", us, v));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 1, 8, 5, 0, 0));
    // 12 AM reads as hour 0.
    ASSERT_TRUE(TryStrToDateTime("12/11/2026 12:30:00 AM", us, v));
    EXPECT_EQ(v, EncodeDateTime(2026, 12, 11, 0, 30, 0, 0));
    // Blanks around the text are skipped, and the fraction .250 gives 250 milliseconds.
    ASSERT_TRUE(TryStrToDateTime("  12/11/2026 14:05:09.250 ", us, v));
    EXPECT_EQ(DateTimeToMilliseconds(v), DateTimeToMilliseconds(EncodeDateTime(2026, 12, 11, 14, 5, 9, 250)));
}

TEST(RegionalSettings, TheDecimalSeparatorComesFromTheLocale) {
    EXPECT_EQ(TFormatSettings::FromLocaleFormats("%d.%m.%Y", "%T", ",").DecimalSeparator, ",");
    // RegionalSettings() is checked only for a non-empty short date format, not for any particular
    // one.
    EXPECT_FALSE(RegionalSettings().ShortDateFormat.empty());
}
