/*
 * Pins the Japanese texts about upcoming runs: nextFires turns a cron expression and a start time
 * into a preview, and timeLeft turns two times into a countdown. The current time is passed in by
 * each test, so the expected texts do not depend on the day they run.
 */
#include "fixtures/local_time_zone.h"
#include "utils/fire_time_text.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(FireTimeTextTest, thePreviewNamesTheNextThreeTimesOrSaysWhyThereAreNone) {
    const DateTime tuesdayNoon(2026, 12, 15, 12, 0);
    struct Case {
        const char* expression;
        const char16_t* text;
    };
    // At noon 09:00 has already passed, so the first preview starts on the 16th. With six fields
    // the first one is the seconds, and they are then written out too. An expression with too few
    // fields gives an empty text instead of a reason.
    const Case cases[] = {
        {"0 9 * * *", u"次回実行: 12/16 (水) 09:00、12/17 (木) 09:00、12/18 (金) 09:00"},
        // the year in front of a time in another year
        {"5 0 12 * * 6", u"次回実行: 12/19 (土) 12:00:05、12/26 (土) 12:00:05、2027/1/2 (土) 12:00:05"},
        {"0 0 31 2 *", u"この式では実行されません（日 \"31\" と月 \"2\" に当てはまる日付がありません）"},
        {"60 * * * *", u"この式では実行されません（分 \"60\" に範囲内 (0〜59) の値がありません）"},
        {"0 0 1", u""},
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(fire_time_text::nextFires(QString::fromUtf8(c.expression), tuesdayNoon), QString::fromUtf16(c.text));
    }
}

TEST(FireTimeTextTest, timeLeftCountsDownInTheLargestUnits) {
    const DateTime now(2026, 12, 15, 12, 0);
    struct Case {
        DateTime at;
        const char16_t* text;
    };
    // At most two units are shown and the rest is cut: 2 days, 3 hours and 59 minutes reads as 2
    // days 3 hours. A time equal to now already counts as past.
    const Case cases[] = {
        {DateTime(2026, 12, 17, 15, 59), u"あと 2日 3時間"},
        {DateTime(2026, 12, 15, 15, 5, 30), u"あと 3時間 5分"},
        {DateTime(2026, 12, 15, 12, 5, 59), u"あと 5分"},
        {DateTime(2026, 12, 15, 12, 0, 30), u"あと 1分未満"},
        {now, u"実行予定時刻を過ぎています"},
        {DateTime(2026, 12, 1), u"実行予定時刻を過ぎています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.toIsoString().toStdString());
        EXPECT_EQ(fire_time_text::timeLeft(now, c.at), QString::fromUtf16(c.text));
    }
}

// Berlin goes through 02:00-02:59 twice on 2025-10-26: the second 02:05 is 35 minutes after the first 02:30.
TEST(FireTimeTextTest, timeLeftIsMeasuredOnTheRealClockThroughARepeatedHour) {
    const orvale::test::LocalTimeZone berlin("Europe/Berlin");
    const qint64 firstHalfPastTwo = DateTime(2025, 10, 26, 0, 30).toInstantMicros(0); // 00:30 UTC
    const DateTime now = DateTime::fromInstantMicros(firstHalfPastTwo);
    const DateTime secondFivePastTwo = DateTime::fromInstantMicros(firstHalfPastTwo + 35 * 60'000'000LL);
    // The wall clock went back from 02:30 to 02:05, so comparing the displayed times would call
    // this run overdue.
    EXPECT_EQ(fire_time_text::timeLeft(now, secondFivePastTwo), QStringLiteral("あと 35分"));
    EXPECT_EQ(fire_time_text::timeLeft(secondFivePastTwo, now), QStringLiteral("実行予定時刻を過ぎています"));
}
