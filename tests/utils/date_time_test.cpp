/*
 * Pins how DateTime writes, reads, measures and converts wall-clock times. Text goes in through
 * parse or tryParse and is checked by writing it out again with toIsoString, while real time is
 * checked through instants counted in microseconds since the epoch. Tests whose result depends on
 * a zone hold a time zone fixture in a local variable for as long as they convert.
 */
#include "fixtures/local_time_zone.h"
#include "utils/date_time.h"
#include "utils/error.h"

#include <gtest/gtest.h>

using orvale::DateTime;
using TimeZone = orvale::test::LocalTimeZone;

TEST(DateTimeTest, writesThreeFractionDigitsOrSixWhenMicrosecondsAreSet) {
    // Parts left out of the constructor count as zero, so hour 9 alone is written as 09:00:00.000.
    EXPECT_EQ(DateTime(2025, 1, 31, 9).toIsoString(), u"2025-01-31T09:00:00.000");
    EXPECT_EQ(DateTime(2025, 1, 31, 9, 5, 7, 123000).toIsoString(), u"2025-01-31T09:05:07.123");
    EXPECT_EQ(DateTime(2025, 1, 31, 9, 5, 7, 123456).toIsoString(), u"2025-01-31T09:05:07.123456");
    // A single microsecond is enough for six digits, and its leading zeros are kept: 1 becomes
    // .000001.
    EXPECT_EQ(DateTime(2025, 1, 31, 9, 5, 7, 1).toIsoString(), u"2025-01-31T09:05:07.000001");
    EXPECT_EQ(DateTime(1999, 12, 31, 23, 59, 59, 999999).toIsoString(), u"1999-12-31T23:59:59.999999");
}

TEST(DateTimeTest, readsLenientIsoText) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"2025-01-31T09:00:00.000", "2025-01-31T09:00:00.000"},
        {"2025-01-31 09:00:00", "2025-01-31T09:00:00.000"},
        {"2025-01-31T09:00", "2025-01-31T09:00:00.000"},
        {"2025-01-31", "2025-01-31T00:00:00.000"},
        {"2025-01-31T09:00:00.5", "2025-01-31T09:00:00.500"},
        {"2025-01-31T09:00:00.123456", "2025-01-31T09:00:00.123456"},
        {"2025-01-31T09:00:00.1234567", "2025-01-31T09:00:00.123456"},
        {"2024-02-29T23:59:59.999", "2024-02-29T23:59:59.999"},
    };
    // The text is compared after a trip through DateTime, so missing parts come back as zeros, .5
    // as .500, and a seventh fraction digit is dropped without rounding.
    for (const auto& c : cases)
        EXPECT_EQ(DateTime::parse(QString::fromLatin1(c.text)).toIsoString(), QString::fromLatin1(c.written)) << c.text;
}

TEST(DateTimeTest, zoneDesignatorIsConvertedToLocalTime) {
    TimeZone tokyo("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC all year, so midnight Z reads 09:00. In the next case 00:00
    // at +01:00 is 23:00 UTC on the 30th, which is 08:00 on the 31st in Tokyo.
    EXPECT_EQ(DateTime::parse(u"2025-01-31T00:00:00Z").toIsoString(), u"2025-01-31T09:00:00.000");
    EXPECT_EQ(DateTime::parse(u"2025-01-31T00:00:00.250+01:00").toIsoString(), u"2025-01-31T08:00:00.250");
    EXPECT_EQ(DateTime::parse(u"2025-01-31T09:00:00+0900").toIsoString(), u"2025-01-31T09:00:00.000");
}

TEST(DateTimeTest, rejectsTextThatIsNoDate) {
    for (const char* text : {"", "yesterday", "2025-13-01", "2025-02-30", "2025-01-31T25:00", "2025-01-31T09:60",
                             "2025-01-31X09:00", "2025-1-31", "2025-01-31T09:00:00.", "2025-01-31T09:00:00+9"}) {
        // Both ways of reading must agree on each text: tryParse reports it with a false result,
        // parse with an Error.
        EXPECT_FALSE(DateTime::tryParse(QString::fromLatin1(text))) << text;
        EXPECT_THROW(DateTime::parse(QString::fromLatin1(text)), orvale::Error) << text;
    }
}

TEST(DateTimeTest, fieldsAndWeekday) {
    const DateTime t(2026, 12, 16, 7, 46, 5, 42);
    EXPECT_EQ(t.year(), 2026);
    EXPECT_EQ(t.month(), 12);
    EXPECT_EQ(t.day(), 16);
    EXPECT_EQ(t.hour(), 7);
    EXPECT_EQ(t.minute(), 46);
    EXPECT_EQ(t.second(), 5);
    EXPECT_EQ(t.microsecond(), 42);
    EXPECT_EQ(t.dayOfWeek(), 3); // a Wednesday
    // Weekdays count from Monday as 1 to Sunday as 7. The dates after this one lie before the
    // epoch and just past a leap day.
    EXPECT_EQ(DateTime(1970, 1, 1).dayOfWeek(), 4);
    EXPECT_EQ(DateTime(1969, 12, 28).dayOfWeek(), 7);
    EXPECT_EQ(DateTime(2000, 3, 1).dayOfWeek(), 3);
}

TEST(DateTimeTest, durationsFollowTheRealClockAcrossDaylightSaving) {
    TimeZone berlin("Europe/Berlin");
    // 01:59:59 -> 03:00:00 on the spring-forward night is one second of real time.
    EXPECT_EQ(DateTime(2025, 3, 30, 1, 59, 59).millisecondsTo(DateTime(2025, 3, 30, 3)), 1000);
    // The distance is 1999.6 ms and the fraction is cut, not rounded. Backwards it is cut towards
    // zero as well, giving -1999 where rounding down would give -2000.
    EXPECT_EQ(DateTime(2025, 1, 31, 9).millisecondsTo(DateTime(2025, 1, 31, 9, 0, 1, 999600)), 1999);
    EXPECT_EQ(DateTime(2025, 1, 31, 9, 0, 1, 999600).millisecondsTo(DateTime(2025, 1, 31, 9)), -1999);
}

TEST(DateTimeTest, instantRoundTripKeepsMicroseconds) {
    TimeZone berlin("Europe/Berlin");
    const DateTime t(2025, 7, 1, 12, 30, 15, 123456);
    EXPECT_EQ(DateTime::fromInstantMicros(t.toInstantMicros()), t);
    const DateTime now = DateTime::now();
    EXPECT_EQ(DateTime::fromInstantMicros(now.toInstantMicros()), now);
}

// The wall clock goes through the hour before a change to winter time twice; a time read from the clock
// turns back into its own instant, whichever pass it was read in.
TEST(DateTimeTest, aTimeReadInARepeatedHourKnowsItsPass) {
    const struct {
        const char* zone;
        qint64 firstPassSeconds; // since the epoch, in the first pass
        int wallHour;
    } cases[] = {
        {"Europe/Berlin", 1761438600, 2},    // 2025-10-26T00:30Z, 02:30 summer time
        {"America/New_York", 1762061400, 1}, // 2025-11-02T05:30Z, 01:30 daylight time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZone zone(c.zone);
        const qint64 first = c.firstPassSeconds * 1'000'000;
        // One hour later in real time, when the wall clock shows the same half past again.
        const qint64 second = first + 3'600'000'000;
        const DateTime firstRead = DateTime::fromInstantMicros(first);
        const DateTime secondRead = DateTime::fromInstantMicros(second);
        EXPECT_EQ(firstRead.hour(), c.wallHour);
        EXPECT_EQ(firstRead.minute(), 30);
        // Equality looks at the wall clock only, so the two passes can be told apart only through
        // their instants and the distance between them.
        EXPECT_EQ(firstRead, secondRead); // the same wall-clock time
        EXPECT_EQ(firstRead.toInstantMicros(), first);
        EXPECT_EQ(secondRead.toInstantMicros(), second);
        EXPECT_EQ(firstRead.millisecondsTo(secondRead), 3'600'000);
        // The offset loses an hour between the passes; in Berlin it goes from 7200 to 3600
        // seconds.
        EXPECT_EQ(DateTime::utcOffsetAt(second) - DateTime::utcOffsetAt(first), -3600);
    }
}
