/*
 * Pins down the cron grammar and the firing times that follow from it, mostly as tables run
 * through CronSchedule::parse. The first tests look at the numbers each field yields and at the
 * errors for unreadable text. Later ones build on those sets: matching a time, telling whether
 * seconds matter, comparing slots, and listing the next firings, also across clock changes in
 * named time zones. A number outside its field's range is dropped without an error, so an
 * expression can parse and still never fire; the last test covers the reason given for that.
 */
#include "fixtures/local_time_zone.h"
#include "services/cron_schedule.h"
#include "utils/error.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <string>

using orvale::CronSchedule;
using orvale::DateTime;
using Field = CronSchedule::Field;

namespace {

// Both ends are included, as in a cron range; a start above the end gives an empty list.
QList<int> range(int from, int to) {
    QList<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers.append(n);
    return numbers;
}

// Returns the error text, or a marker when the expression parses, so a wrongly accepted expression
// fails the comparison with a readable value. Exceptions of another type pass through to the test
// framework.
std::string parseError(const char* expression) {
    try {
        CronSchedule::parse(QString::fromUtf8(expression));
    } catch (const orvale::Error& error) {
        return error.message().toStdString();
    }
    return "(accepted)";
}

// Each form first yields its numbers and is then cut to the field. For "-2-1" that means -2 to 1,
// of which minutes keep 0 and 1. A result may be empty without being an error, as for minute 60.
TEST(CronScheduleTest, eachFormYieldsItsNumbersWithinTheFieldRange) {
    struct Case {
        const char* expression;
        Field field;
        QList<int> numbers;
    };
    const Case cases[] = {
        // "*" is 0 to 59, then cut to the field
        {"* * * * *", Field::minute, range(0, 59)},
        {"* * * * *", Field::hour, range(0, 23)},
        {"* * * * *", Field::dayOfMonth, range(1, 31)},
        {"* * * * *", Field::month, range(1, 12)},
        {"* * * * *", Field::dayOfWeek, range(1, 7)},
        {"* * * * * *", Field::second, range(0, 59)},
        // single numbers, signed or out of range
        {"5 * * * *", Field::minute, {5}},
        {"+5 * * * *", Field::minute, {5}},
        {"-1 * * * *", Field::minute, {}},
        {"60 * * * *", Field::minute, {}},
        {"* 24 * * *", Field::hour, {}},
        {"* * 0 * *", Field::dayOfMonth, {}},
        {"* * * 13 *", Field::month, {}},
        {"* * * * 8", Field::dayOfWeek, {}},
        // ranges
        {"10-12 * * * *", Field::minute, {10, 11, 12}},
        {"5-5 * * * *", Field::minute, {5}},
        {"-2-1 * * * *", Field::minute, {0, 1}},
        {"* * 0-3 * *", Field::dayOfMonth, {1, 2, 3}},
        {"* * * 11-14 *", Field::month, {11, 12}},
        // "*/" and a step: the multiples of the step below 120
        {"*/15 * * * *", Field::minute, {0, 15, 30, 45}},
        {"*/25 * * * *", Field::minute, {0, 25, 50}},
        {"* */50 * * *", Field::hour, {0}},
        {"* * */2 * *", Field::dayOfMonth, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        {"* * * */3 *", Field::month, {3, 6, 9, 12}},
        {"*/10 * * * * *", Field::second, {0, 10, 20, 30, 40, 50}},
        // a range and a step: (b - a + 1) / s numbers, rounded down
        {"1-5/2 * * * *", Field::minute, {1, 3}},
        {"0-59/15 * * * *", Field::minute, {0, 15, 30, 45}},
        {"10-20/5 * * * *", Field::minute, {10, 15}},
        {"10-21/5 * * * *", Field::minute, {10, 15}},
        {"10-24/5 * * * *", Field::minute, {10, 15, 20}},
        {"1-1/2 * * * *", Field::minute, {}},
        {"55-70/5 * * * *", Field::minute, {55}},
        // lists: union, sorted, without duplicates
        {"5,1,3,1 * * * *", Field::minute, {1, 3, 5}},
        {"1-3,*/20,2 * * * *", Field::minute, {0, 1, 2, 3, 20, 40}},
        {"70,59 * * * *", Field::minute, {59}},
        // day of week: 0 and 7 are both Sunday
        {"* * * * 0", Field::dayOfWeek, {7}},
        {"* * * * 7", Field::dayOfWeek, {7}},
        {"* * * * 0,7", Field::dayOfWeek, {7}},
        {"* * * * 0-2", Field::dayOfWeek, {1, 2, 7}},
        {"* * * * 5-7", Field::dayOfWeek, {5, 6, 7}},
        {"* * * * */2", Field::dayOfWeek, {2, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(CronSchedule::parse(QString::fromUtf8(c.expression)).values(c.field), c.numbers);
    }
}

// The number of fields shifts their meaning: with five the first is the minute, with six or more
// it is the second. The same leading "1" is thus minute 1 in one case and second 1 in the other.
TEST(CronScheduleTest, fieldCountDecidesWhetherSecondsAreTested) {
    const CronSchedule five = CronSchedule::parse(QStringLiteral("1 2 3 4 5"));
    EXPECT_FALSE(five.hasSeconds());
    EXPECT_EQ(five.values(Field::minute), QList<int>{1});
    EXPECT_EQ(five.values(Field::dayOfWeek), QList<int>{5});

    // Text after the sixth field is not parsed at all: "MON" and "x/y/z" would be errors in an
    // earlier position but are accepted here.
    for (const char* expression : {"1 2 3 4 5 6", "1 2 3 4 5 6 2099", "1 2 3 4 5 6 MON x/y/z"}) {
        SCOPED_TRACE(expression);
        const CronSchedule six = CronSchedule::parse(QString::fromUtf8(expression));
        EXPECT_TRUE(six.hasSeconds());
        const QList<QList<int>> fields{six.values(Field::second), six.values(Field::minute),
                                       six.values(Field::hour),   six.values(Field::dayOfMonth),
                                       six.values(Field::month),  six.values(Field::dayOfWeek)};
        // Distinct numbers in the six positions make any swapped pair of fields visible.
        EXPECT_EQ(fields, (QList<QList<int>>{{1}, {2}, {3}, {4}, {5}, {6}}));
    }
}

// Leading, trailing and repeated white space must not create empty fields, or the count would
// reach six and the first number would become the second.
TEST(CronScheduleTest, whiteSpaceRunsSeparateFields) {
    const CronSchedule schedule = CronSchedule::parse(QStringLiteral("  0\t9 \n *   *  1-5  "));
    EXPECT_FALSE(schedule.hasSeconds());
    EXPECT_EQ(schedule.values(Field::minute), QList<int>{0});
    EXPECT_EQ(schedule.values(Field::hour), QList<int>{9});
    EXPECT_EQ(schedule.values(Field::dayOfWeek), range(1, 5));
}

// The messages quote different amounts of text. An unreadable list item is named alone, as "MON"
// in "0,MON", while an empty item is reported with its whole list, as "1,,2". A step after a
// single number, as in "5/2", is refused, and so is a range that runs backwards; names of days and
// months are not understood. A step has to be a whole number above zero.
TEST(CronScheduleTest, unreadableExpressionsFailWithTheReason) {
    struct Case {
        const char* expression;
        std::string message;
    };
    const Case cases[] = {
        {"", "Expected at least 5 fields, found 0"},
        {"   ", "Expected at least 5 fields, found 0"},
        {"* * * *", "Expected at least 5 fields, found 4"},
        {"0 9 * * MON", "Unable to parse: MON"},
        {"0 9 * JAN *", "Unable to parse: JAN"},
        {"? * * * *", "Unable to parse: ?"},
        {"5-1 * * * *", "Unable to parse: 5-1"},
        {"5-1/2 * * * *", "Unable to parse: 5-1/2"},
        {"5/2 * * * *", "Unable to parse: 5/2"},
        {"1-2-3 * * * *", "Unable to parse: 1-2-3"},
        {"1.5 * * * *", "Unable to parse: 1.5"},
        {"0,MON * * * *", "Unable to parse: MON"},
        {"x * * * * *", "Unable to parse: x"},
        {"*/0 * * * *", "Invalid interval value: 0"},
        {"*/-1 * * * *", "Invalid interval value: -1"},
        {"*/x * * * *", "Invalid interval value: x"},
        {"*/ * * * *", "Invalid interval value: "},
        {"0-59/1.5 * * * *", "Invalid interval value: 1.5"},
        {"*/2/3 * * * *", "More than one `/` for intervals."},
        {"1-9/2/ * * * *", "More than one `/` for intervals."},
        {"1,,2 * * * *", "Empty item in list: 1,,2"},
        {"* * * * 1,", "Empty item in list: 1,"},
        {"* * * * ,", "Empty item in list: ,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(parseError(c.expression), c.message);
    }
}

TEST(CronScheduleTest, matchesLocalTimesOnEveryTestedField) {
    struct Case {
        const char* expression;
        DateTime time;
        bool matches;
    };
    const Case cases[] = {
        {"*/15 * * * *", DateTime(2025, 6, 2, 10, 15), true},
        {"*/15 * * * *", DateTime(2025, 6, 2, 10, 15, 42), true}, // five fields: the second is not tested
        {"*/15 * * * *", DateTime(2025, 6, 2, 10, 16), false},
        {"0 9 * * 1-5", DateTime(2025, 6, 2, 9, 0), true},    // Monday
        {"0 9 * * 1-5", DateTime(2025, 6, 7, 9, 0), false},   // Saturday
        {"0 9 * * 0", DateTime(2025, 6, 1, 9, 0), true},      // Sunday
        {"0 9 * * 7", DateTime(2025, 6, 1, 9, 0), true},      // Sunday
        {"0 9 * * 7", DateTime(2025, 6, 2, 9, 0), false},     // Monday
        {"0 */2 * * 1-5", DateTime(2025, 6, 3, 14, 0), true}, // Tuesday
        {"0 */2 * * 1-5", DateTime(2025, 6, 3, 15, 0), false},
        {"0 11,14,15,16,19 * * 1-5", DateTime(2025, 6, 4, 16, 0), true},
        {"0 11,14,15,16,19 * * 1-5", DateTime(2025, 6, 4, 17, 0), false},
        // day of month and day of week must both match: the first Monday of the month only
        {"0 9 1-7 * 1", DateTime(2025, 6, 2, 9, 0), true},  // Monday the 2nd
        {"0 9 1-7 * 1", DateTime(2025, 6, 9, 9, 0), false}, // Monday the 9th
        {"0 9 1-7 * 1", DateTime(2025, 6, 1, 9, 0), false}, // Sunday the 1st
        {"0 9 1-7 * 1", DateTime(2025, 6, 2, 9, 1), false},
        {"0 6 */2 * *", DateTime(2025, 6, 2, 6, 0), true},
        {"0 6 */2 * *", DateTime(2025, 6, 1, 6, 0), false},
        {"0 6 */2 * *", DateTime(2025, 5, 31, 6, 0), false},
        {"0 0 1 */3 *", DateTime(2025, 3, 1), true},
        {"0 0 1 */3 *", DateTime(2025, 1, 1), false},
        {"0 0 29 2 *", DateTime(2028, 2, 29), true},
        {"*/10 * * * * *", DateTime(2025, 6, 2, 10, 0, 10, 999'999), true},
        {"*/10 * * * * *", DateTime(2025, 6, 2, 10, 0, 15), false},
        {"0 * * * * *", DateTime(2025, 6, 2, 10, 0, 1), false},
        {"60 * * * *", DateTime(2025, 6, 2, 10, 0), false},
        {"* * * * * 8", DateTime(2025, 6, 2, 10, 0), false},
    };
    for (const Case& c : cases) {
        // Several cases share an expression, so the time is needed in the trace to tell them
        // apart.
        SCOPED_TRACE(std::string(c.expression) + " at " + c.time.toIsoString().toStdString());
        EXPECT_EQ(CronSchedule::parse(QString::fromUtf8(c.expression)).matches(c.time), c.matches);
    }
}

// A schedule needs waking each second only if its set holds a second other than 0. "0,60" shrinks
// to 0 and "60" to nothing, so neither needs it, whereas "0-1" does because of the 1.
TEST(CronScheduleTest, onlySecondsOtherThanZeroNeedTheSecondTick) {
    struct Case {
        const char* expression;
        bool needsSecondTick;
    };
    const Case cases[] = {
        {"* * * * *", false},  {"0 * * * * *", false},   {"0,60 * * * * *", false}, {"60 * * * * *", false},
        {"* * * * * *", true}, {"*/10 * * * * *", true}, {"30 * * * * *", true},    {"0-1 0 9 * * *", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(CronSchedule::parse(QString::fromUtf8(c.expression)).needsSecondTick(), c.needsSecondTick);
    }
}

// A slot tells whether two times belong to the same firing. With five fields, 10:15:00 and
// 10:15:59.999999 share one; with six, the second separates them but its fraction does not.
TEST(CronScheduleTest, slotsAgreeOnTheTestedFieldsAndTheYear) {
    struct Case {
        const char* expression;
        DateTime first;
        DateTime second;
        bool sameSlot;
    };
    const Case cases[] = {
        {"* * * * *", DateTime(2025, 6, 2, 10, 15, 0), DateTime(2025, 6, 2, 10, 15, 59, 999'999), true},
        {"* * * * *", DateTime(2025, 6, 2, 10, 15, 59), DateTime(2025, 6, 2, 10, 16, 0), false},
        {"* * * * * *", DateTime(2025, 6, 2, 10, 15, 42, 1), DateTime(2025, 6, 2, 10, 15, 42, 900'000), true},
        {"* * * * * *", DateTime(2025, 6, 2, 10, 15, 42), DateTime(2025, 6, 2, 10, 15, 43), false},
        // both Wednesdays: the same fields, six years apart
        {"0 0 1 1 *", DateTime(2025, 1, 1), DateTime(2031, 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " at " + c.first.toIsoString().toStdString() + " and " +
                     c.second.toIsoString().toStdString());
        const CronSchedule schedule = CronSchedule::parse(QString::fromUtf8(c.expression));
        // Only equality of slots is tested, so their inner form can change freely.
        EXPECT_EQ(schedule.slotOf(c.first) == schedule.slotOf(c.second), c.sameSlot);
    }
}

// Two firings are requested for each case. An expression without a possible date has to return an
// empty list instead of searching on, yet the search may not give up early: the leap-day case is
// 19 years away at first and 28 more after that.
TEST(CronScheduleTest, nextFireTimesFollowTheGrammarAndEndWhenNothingCanMatch) {
    struct Case {
        const char* expression;
        DateTime after;
        QList<DateTime> expected;
    };
    // The 12 seconds matter: the half-minute schedule must go on to 08:30:30, while minute
    // schedules start at their next full minute.
    const DateTime mondayMorning(2025, 6, 2, 8, 30, 12);
    // The three empty lists have different causes: February has no 31st, weekday 8 is outside its
    // range although day 30 exists, and minute 60 is dropped.
    const Case cases[] = {
        {"0 9 * * *", mondayMorning, {DateTime(2025, 6, 2, 9, 0), DateTime(2025, 6, 3, 9, 0)}},
        // strictly after: a time on the slot itself is not next
        {"0 9 * * *", DateTime(2025, 6, 2, 9, 0), {DateTime(2025, 6, 3, 9, 0), DateTime(2025, 6, 4, 9, 0)}},
        {"*/20 * * * *", mondayMorning, {DateTime(2025, 6, 2, 8, 40), DateTime(2025, 6, 2, 9, 0)}},
        {"*/30 * * * * *", mondayMorning, {DateTime(2025, 6, 2, 8, 30, 30), DateTime(2025, 6, 2, 8, 31, 0)}},
        // Friday, then Saturday is skipped, then Monday
        {"0 18 * * 1,5", DateTime(2025, 6, 6, 12, 0), {DateTime(2025, 6, 6, 18, 0), DateTime(2025, 6, 9, 18, 0)}},
        // a range with a step stops early: 1-10/4 is 1 and 5, never 9
        {"0 1-10/4 * * *", mondayMorning, {DateTime(2025, 6, 3, 1, 0), DateTime(2025, 6, 3, 5, 0)}},
        // both day fields must match: the 13th that is a Friday
        {"0 0 13 * 5", DateTime(2025, 1, 1), {DateTime(2025, 6, 13), DateTime(2026, 2, 13)}},
        // the 29th of February on a Monday comes 28 years apart
        {"0 0 29 2 1", DateTime(2025, 1, 1), {DateTime(2044, 2, 29), DateTime(2072, 2, 29)}},
        {"0 0 31 2 *", mondayMorning, {}},
        {"0 0 30 * 8", mondayMorning, {}},
        {"60 * * * *", mondayMorning, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(CronSchedule::parse(QString::fromUtf8(c.expression)).nextFireTimes(c.after, 2), c.expected);
    }
}

} // namespace

// Berlin skips 02:00-02:59 on 2025-03-30 and goes through it twice on 2025-10-26; New York skips 02:00-02:59
// on 2025-03-09 and goes through 01:00-01:59 twice on 2025-11-02.
TEST(CronScheduleTest, nextFireTimesFollowTheWallClockThroughItsChanges) {
    // The expected values are texts with their UTC offset, because the wall time alone cannot tell
    // the two passes through a repeated hour apart.
    struct Case {
        const char* zone;
        const char* expression;
        const char* after; // with the offset, to name one of two passes
        QStringList expected;
    };
    const Case cases[] = {
        // a wall time that does not exist is not listed
        {"Europe/Berlin",
         "5 * * * *",
         "2025-03-30T01:30+01",
         {"2025-03-30T03:05:00+02", "2025-03-30T04:05:00+02"}},
        {"Europe/Berlin", "30 2 * * *", "2025-03-29T12:00+01", {"2025-03-31T02:30:00+02"}},
        {"Europe/Berlin", "0 3 * * *", "2025-03-30T01:30+01", {"2025-03-30T03:00:00+02"}},
        {"America/New_York", "30 2 * * *", "2025-03-08T12:00-05", {"2025-03-10T02:30:00-04"}},
        // the repeated hour fires again where the slot differs from the previous firing's
        {"Europe/Berlin",
         "*/30 * * * *",
         "2025-10-26T01:50+02",
         {"2025-10-26T02:00:00+02", "2025-10-26T02:30:00+02", "2025-10-26T02:00:00+01",
          "2025-10-26T02:30:00+01", "2025-10-26T03:00:00+01"}},
        {"America/New_York",
         "*/20 * * * *",
         "2025-11-02T00:50-04",
         {"2025-11-02T01:00:00-04", "2025-11-02T01:20:00-04", "2025-11-02T01:40:00-04",
          "2025-11-02T01:00:00-05"}},
        // ... and not where it is the same
        {"Europe/Berlin",
         "0 * * * *",
         "2025-10-26T01:30+02",
         {"2025-10-26T02:00:00+02", "2025-10-26T03:00:00+01"}},
        {"Europe/Berlin",
         "5 * * * *",
         "2025-10-26T01:30+02",
         {"2025-10-26T02:05:00+02", "2025-10-26T03:05:00+01"}},
        {"America/New_York",
         "30 1 * * *",
         "2025-11-02T00:00-04",
         {"2025-11-02T01:30:00-04", "2025-11-03T01:30:00-05"}},
        {"America/New_York",
         "30 0 1 2 11 *",
         "2025-11-01T00:00-04",
         {"2025-11-02T01:00:30-04", "2026-11-02T01:00:30-05"}},
        // from inside the second pass: the first pass has fired 02:05 already
        {"Europe/Berlin", "5 * * * *", "2025-10-26T02:03+01", {"2025-10-26T03:05:00+01"}},
        // 03:00 comes once, an hour after the first 02:00
        {"Europe/Berlin",
         "0 3 * * *",
         "2025-10-26T01:00+02",
         {"2025-10-26T03:00:00+01", "2025-10-27T03:00:00+01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expression + " after " + c.after);
        // Constructed before any time is parsed and kept to the end of the round, since parsing,
        // searching and formatting depend on the local zone and none of the calls below takes one.
        const orvale::test::LocalTimeZone zone(c.zone);
        // Requests exactly as many firings as the case lists, so cases can differ in length.
        const QList<DateTime> times =
            CronSchedule::parse(QString::fromUtf8(c.expression))
                .nextFireTimes(DateTime::parse(QString::fromUtf8(c.after)), int(c.expected.size()));
        QStringList texts;
        // Goes through the instant, not the wall time, so that 02:00+02 and 02:00+01 come out as
        // different texts.
        for (const DateTime& time : times)
            texts.append(orvale::test::zonedText(time.toInstantMicros()));
        // Joining the texts compares number, order and offsets at once and shows both whole
        // sequences when they differ.
        EXPECT_EQ(texts.join(u' ').toStdString(), c.expected.join(u' ').toStdString());
    }
}

// An expression that parses may still be useless, and this test fixes how that is explained. A
// field emptied by its range is named with its original text and limits; for the weekday these are
// 0 to 7, since 0 is accepted as Sunday. If each field has numbers but no month has such a day,
// day and month are named together, as for the 31st in February, April and June.
TEST(CronScheduleTest, saysWhyAnExpressionCanNeverFireAndWhichFieldsItIgnores) {
    struct Case {
        const char* expression;
        const char16_t* neverFires;
        const char* ignored;
    };
    const Case cases[] = {
        // every number of a field dropped by its range
        {"60 * * * *", u"分 \"60\" に範囲内 (0〜59) の値がありません", ""},
        {"0 24 * * *", u"時 \"24\" に範囲内 (0〜23) の値がありません", ""},
        {"0 0 * * 8", u"曜日 \"8\" に範囲内 (0〜7) の値がありません", ""},
        {"60-90 0 0 * * *", u"秒 \"60-90\" に範囲内 (0〜59) の値がありません", ""},
        // a date that no month has
        {"0 0 31 2 *", u"日 \"31\" と月 \"2\" に当てはまる日付がありません", ""},
        {"0 0 31 2,4,6 *", u"日 \"31\" と月 \"2,4,6\" に当てはまる日付がありません", ""},
        // fields past the sixth
        {"0 0 * * * * 2099", u"", "2099"},
        {"0 0 * * * * 2099 MON", u"", "2099 MON"},
        {"60 0 0 * * * 2099", u"秒 \"60\" に範囲内 (0〜59) の値がありません", "2099"},
        // these fire
        {"0 0 29 2 *", u"", ""},
        {"0 0 * * 7", u"", ""},
        {"0 0 * * 0", u"", ""},
        {"59 23 31 12 *", u"", ""},
        {"*/70 * * * *", u"", ""},
        {"0 0 30,31 2,4 *", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const CronSchedule schedule = CronSchedule::parse(QString::fromUtf8(c.expression));
        // An empty reason means that the schedule can fire.
        EXPECT_EQ(schedule.neverFiresReason(), QString::fromUtf16(c.neverFires));
        EXPECT_EQ(schedule.ignoredFields(), QString::fromUtf8(c.ignored));
    }
}
