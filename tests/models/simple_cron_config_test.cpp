/*
 * Checks the conversion between five-field cron expressions and SimpleCronConfig records, and the
 * Japanese text shown for them. Two tables drive the main tests: one starts from expressions and
 * the records they parse to, the other from records built by hand, some of which no expression
 * gives. A list of refused expressions marks the border of the supported subset. The remaining
 * tests call the parsing and naming helpers directly, so a failure there narrows down a failure in
 * the tables.
 */
#include "models/simple_cron_config.h"

#include "fixtures/qstring_printer.h"

#include <gtest/gtest.h>

#include <ostream>

using orvale::SimpleCronConfig;

namespace orvale {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SimpleCronConfig. Without it a failed comparison would show the record as raw bytes. A field
// added to the record should be added here too, or two records differing only in that field would
// print alike.
static void PrintTo(const SimpleCronConfig& c, std::ostream* out) {
    // The brackets keep an empty list visible as [] between the slashes.
    const auto list = [](const QList<int>& values) {
        QStringList texts;
        for (const int value : values)
            texts << QString::number(value);
        return '[' + texts.join(u',').toStdString() + ']';
    };
    *out << c.time.hour << ':' << c.time.minute << ' ' << c.frequency.toStdString() << " minutely "
         << c.minutelyInterval << " daily " << c.dailyInterval << " weekly " << list(c.weeklyDays)
         << " monthly " << c.monthlyType.toStdString() << '/' << c.monthlyInterval << '/'
         << list(c.monthlyDays) << '/' << c.monthlyWeekNumber << '/' << c.monthlyWeekday << " yearly "
         << list(c.yearlyMonths) << '/' << c.yearlyUseWeekday << '/' << c.yearlyWeekNumber << '/'
         << c.yearlyWeekday;
}

} // namespace orvale

namespace {

// One row feeds two tests: expression to record to text, and record to text to record. A new row
// must therefore hold in both directions.
struct ParsedExample {
    const char* expression;
    // Fields a row does not name keep their defaults, and the whole record is compared, so a parse
    // that sets a field belonging to another frequency fails the row.
    SimpleCronConfig record;
    const char* written;
    const char* readable;
};

// Expression, the record it parses to (neutral values elsewhere), the expression written back, the text.
const ParsedExample kParsedExamples[] = {
    {"* * * * *", {.frequency = "minutely"}, "* * * * *", "毎分"},
    {"*/5 * * * *", {.frequency = "minutely", .minutelyInterval = 5}, "*/5 * * * *", "5分ごと"},
    {"30 9 * * *", {.time = {9, 30}, .frequency = "daily"}, "30 9 * * *", "毎日 09:30"},
    {"0 6 */2 * *",
     {.time = {6, 0}, .frequency = "daily", .dailyInterval = 2},
     "0 6 */2 * *",
     "2日ごと 06:00"},
    {"0 9 * * 1,3,5",
     {.time = {9, 0}, .frequency = "weekly", .weeklyDays = {1, 3, 5}},
     "0 9 * * 1,3,5",
     "毎週(月,水,金) 09:00"},
    {"0 9 1,15 * *",
     {.time = {9, 0}, .frequency = "monthly", .monthlyDays = {1, 15}},
     "0 9 1,15 * *",
     "毎月(1,15日) 09:00"},
    {"0 9 1 */3 *",
     {.time = {9, 0}, .frequency = "monthly", .monthlyInterval = 3, .monthlyDays = {1}},
     "0 9 1 */3 *",
     "毎月(1日) 09:00"},
    {"0 9 1-7 * 1",
     {.time = {9, 0},
      .frequency = "monthly",
      .monthlyType = "weekday",
      .monthlyWeekNumber = 1,
      .monthlyWeekday = 1},
     "0 9 1-7 * 1",
     "毎月 第1月曜日 09:00"},
    {"0 18 25-31 * 5",
     {.time = {18, 0},
      .frequency = "monthly",
      .monthlyType = "weekday",
      .monthlyWeekNumber = 5,
      .monthlyWeekday = 5},
     "0 18 25-31 * 5",
     "毎月 最後金曜日 18:00"},
    {"0 9 1 1,7 *",
     {.time = {9, 0}, .frequency = "yearly", .yearlyMonths = {1, 7}},
     "0 9 1 1,7 *",
     "毎年(1月,7月 1日) 09:00"},
    {"0 9 8-14 4 7",
     {.time = {9, 0},
      .frequency = "yearly",
      .yearlyMonths = {4},
      .yearlyUseWeekday = true,
      .yearlyWeekNumber = 2,
      .yearlyWeekday = 7},
     "0 9 8-14 4 7",
     "毎年(4月) 第2日曜日 09:00"},
    // Beyond the basic forms: steps and week forms combined, order and duplicates kept, odd values taken as
    // given.
    {"0 9 8-14 */2 2",
     {.time = {9, 0},
      .frequency = "monthly",
      .monthlyType = "weekday",
      .monthlyInterval = 2,
      .monthlyWeekNumber = 2,
      .monthlyWeekday = 2},
     "0 9 8-14 */2 2",
     "毎月 第2火曜日 09:00"},
    {"15 21 22-28 12,3 6",
     {.time = {21, 15},
      .frequency = "yearly",
      .yearlyMonths = {12, 3},
      .yearlyUseWeekday = true,
      .yearlyWeekNumber = 4,
      .yearlyWeekday = 6},
     "15 21 22-28 12,3 6",
     "毎年(12月,3月) 第4土曜日 21:15"},
    {"0 9 * * 3,1,3",
     {.time = {9, 0}, .frequency = "weekly", .weeklyDays = {3, 1, 3}},
     "0 9 * * 3,1,3",
     "毎週(水,月,水) 09:00"},
    {"0 9 * * 7", {.time = {9, 0}, .frequency = "weekly", .weeklyDays = {7}}, "0 9 * * 7", "毎週(日) 09:00"},
    {"5 9 * * *", {.time = {9, 5}, .frequency = "daily"}, "5 9 * * *", "毎日 09:05"},
    {"00 09  *  * *", {.time = {9, 0}, .frequency = "daily"}, "0 9 * * *", "毎日 09:00"},
    {" 0\t9 * *\n* ", {.time = {9, 0}, .frequency = "daily"}, "0 9 * * *", "毎日 09:00"},
    {"99 99 * * *", {.time = {99, 99}, .frequency = "daily"}, "99 99 * * *", "毎日 99:99"},
    {"0 9 */0 * *",
     {.time = {9, 0}, .frequency = "daily", .dailyInterval = 0},
     "0 9 */0 * *",
     "0日ごと 09:00"},
    {"0 9 */-2 * *",
     {.time = {9, 0}, .frequency = "daily", .dailyInterval = -2},
     "0 9 */-2 * *",
     "-2日ごと 09:00"},
    {"*/1 * * * *", {.frequency = "minutely"}, "* * * * *", "毎分"},
    {"0 9 1 */1 *",
     {.time = {9, 0}, .frequency = "monthly", .monthlyDays = {1}},
     "0 9 1 * *",
     "毎月(1日) 09:00"},
    {"+0 9 1-7 * +1",
     {.time = {9, 0},
      .frequency = "monthly",
      .monthlyType = "weekday",
      .monthlyWeekNumber = 1,
      .monthlyWeekday = 1},
     "0 9 1-7 * 1",
     "毎月 第1月曜日 09:00"},
};

TEST(SimpleCronConfigTest, parsesWritesAndReadsTheSimpleForms) {
    for (const auto& example : kParsedExamples) {
        SCOPED_TRACE(example.expression);
        const auto record = SimpleCronConfig::tryParse(QString::fromUtf8(example.expression));
        // Guards the dereferences below. A failed ASSERT leaves the whole test, so the rows after
        // a row that does not parse are not checked in that run.
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(*record, example.record);
        EXPECT_EQ(record->toCronExpression(), QString::fromUtf8(example.written));
        EXPECT_EQ(record->toReadableString(), QString::fromUtf8(example.readable));
    }
}

TEST(SimpleCronConfigTest, aWrittenExpressionParsesBackToTheSameRecord) {
    for (const auto& example : kParsedExamples) {
        SCOPED_TRACE(example.expression);
        EXPECT_EQ(SimpleCronConfig::tryParse(example.record.toCronExpression()), example.record);
    }
}

TEST(SimpleCronConfigTest, expressionsOutsideTheSubsetHaveNoSimpleForm) {
    const char* const rejected[] = {
        // Minutes: a fixed minute every hour, or a step that is not positive or not a number.
        "5 * * * *",
        "*/0 * * * *",
        "*/-5 * * * *",
        "*/x * * * *",
        // Weekdays: Sunday written 0, out of range, ranges, names.
        "0 9 * * 0",
        "0 9 * * 8",
        "0 9 * * 1-5",
        "0 9 * * MON",
        // Yearly on another day than the 1st; week ranges not in the table; lists mixed with the week form.
        "0 9 15 1 *",
        "0 9 2-8 * 1",
        "0 9 29-31 * 5",
        "0 9 1,15 * 1",
        "0 9 1-7 * 1,3",
        "0 9 1-7 * 0",
        "0 9 1-7 1 8",
        // Days and months out of range, month ranges, a month step without days, a day step with months.
        "0 9 32 * *",
        "0 9 0 * *",
        "0 9 1 13 *",
        "0 9 1 0 *",
        "0 9 1 1-3 *",
        "0 9 * */2 *",
        "0 9 */2 */2 *",
        "0 9 */2 * 1",
        // Time fields that are not single integers.
        "*/15 9 * * *",
        "0 */2 * * *",
        "0 9-17 * * *",
        "x 9 * * *",
        "0 ９ * * *",
        "0x1 9 * * *",
        // Empty list pieces.
        "0 9 1,,2 * *",
        "0 9 * * 1,",
        // Not five fields.
        "",
        "   ",
        "* * * *",
        "0 9 * *",
        "0 0 9 * * *",
        "* * * * * *",
    };
    for (const char* expression : rejected) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(SimpleCronConfig::tryParse(QString::fromUtf8(expression)), std::nullopt);
    }
}

// Unlike the parsed rows, these need not survive the way through an expression, so the record
// expected after parsing is held separately from the one that was built.
struct BuiltExample {
    const char* what;
    SimpleCronConfig record;
    const char* written;
    const char* readable;
    // Shows what is lost on the way. A weekly record without days writes "0 9 * * *", which reads
    // back as daily; weekday 0 writes "0 9 1-7 4 0", which tryParse refuses, so nothing is
    // expected.
    std::optional<SimpleCronConfig> parsedBack;
};

// Records as the editor builds them, including ones no parse yields.
const BuiltExample kBuiltExamples[] = {
    {"weekly without days",
     {.time = {9, 0}, .frequency = "weekly"},
     "0 9 * * *",
     "毎週() 09:00",
     SimpleCronConfig{.time = {9, 0}, .frequency = "daily"}},
    {"yearly without months",
     {.time = {9, 0}, .frequency = "yearly"},
     "0 9 1 * *",
     "毎年( 1日) 09:00",
     SimpleCronConfig{.time = {9, 0}, .frequency = "monthly", .monthlyDays = {1}}},
    {"monthly by day without days",
     {.time = {9, 0}, .frequency = "monthly"},
     "0 9 * * *",
     "毎月(日) 09:00",
     SimpleCronConfig{.time = {9, 0}, .frequency = "daily"}},
    {"weekly days in stored order",
     {.time = {9, 0}, .frequency = "weekly", .weeklyDays = {3, 1}},
     "0 9 * * 3,1",
     "毎週(水,月) 09:00",
     SimpleCronConfig{.time = {9, 0}, .frequency = "weekly", .weeklyDays = {3, 1}}},
    {"minutely ignores the time",
     {.time = {12, 34}, .frequency = "minutely", .minutelyInterval = 10},
     "*/10 * * * *",
     "10分ごと",
     SimpleCronConfig{.frequency = "minutely", .minutelyInterval = 10}},
    {"any other monthly type is the week form",
     {.time = {7, 45},
      .frequency = "monthly",
      .monthlyType = "week",
      .monthlyWeekNumber = 3,
      .monthlyWeekday = 4},
     "45 7 15-21 * 4",
     "毎月 第3木曜日 07:45",
     SimpleCronConfig{.time = {7, 45},
                      .frequency = "monthly",
                      .monthlyType = "weekday",
                      .monthlyWeekNumber = 3,
                      .monthlyWeekday = 4}},
    {"week number outside the table",
     {.time = {9, 0},
      .frequency = "monthly",
      .monthlyType = "weekday",
      .monthlyWeekNumber = 6,
      .monthlyWeekday = 2},
     "0 9 1-7 * 2",
     "毎月 火曜日 09:00",
     SimpleCronConfig{.time = {9, 0}, .frequency = "monthly", .monthlyType = "weekday", .monthlyWeekday = 2}},
    {"weekday without a name",
     {.time = {9, 0},
      .frequency = "yearly",
      .yearlyMonths = {4},
      .yearlyUseWeekday = true,
      .yearlyWeekNumber = 0,
      .yearlyWeekday = 0},
     "0 9 1-7 4 0",
     "毎年(4月) 曜日 09:00",
     std::nullopt},
    {"unknown frequency",
     {.time = {9, 0}, .frequency = "hourly"},
     "* * * * *",
     "不明なスケジュール",
     SimpleCronConfig{.frequency = "minutely"}},
};

TEST(SimpleCronConfigTest, writesAndReadsBuiltRecords) {
    for (const auto& example : kBuiltExamples) {
        SCOPED_TRACE(example.what);
        EXPECT_EQ(example.record.toCronExpression(), QString::fromUtf8(example.written));
        // The text comes from the built record, not from its expression, so the two can disagree.
        // Week number 6 is written as the range 1-7, yet its text has no week label, and a weekly
        // record without days still reads as weekly although its expression runs daily.
        EXPECT_EQ(example.record.toReadableString(), QString::fromUtf8(example.readable));
        EXPECT_EQ(SimpleCronConfig::tryParse(example.record.toCronExpression()), example.parsedBack);
    }
}

// The helper judges only the form of the field, not whether the step makes sense: 0 and -3 are
// returned as numbers. Refusing them is left to the caller, which is why tryParse can turn down a
// minute step of 0 and keep a day step of 0.
TEST(SimpleCronConfigTest, parseIntervalReadsAnyOrAStepOnly) {
    // A star alone counts as a step of 1, while a plain number such as "5" has no step and gives
    // nothing. A sign after the slash is accepted, a space is not.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"*", 1},
        {"*/5", 5},
        {"*/0", 0},
        {"*/-3", -3},
        {"*/+4", 4},
        {"*/", std::nullopt},
        {"*/x", std::nullopt},
        {"*/1-5", std::nullopt},
        {"*/2/3", std::nullopt},
        {"5", std::nullopt},
        {"1-5", std::nullopt},
        {"**", std::nullopt},
        {"", std::nullopt},
        {"*/ 5", std::nullopt},
    };
    for (const auto& [field, interval] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(SimpleCronConfig::_parseInterval(QString::fromUtf8(field)), interval);
    }
}

// An empty list and an absent one mean different things: "*" gives an empty list, that is, no
// restriction, while unreadable text gives nothing. Mixing them up would turn a bad field into one
// that matches every value.
TEST(SimpleCronConfigTest, parseListReadsIntegersInOrderOrNothing) {
    // One bad piece spoils the whole list, so "1,,2" does not become 1 and 2. Ranges are not
    // checked here: -1 and 40 pass, and tryParse refuses such days later. 99999999999 does not fit
    // an int and must fail rather than wrap, and full-width digits and hexadecimal are not numbers
    // here.
    const std::pair<const char*, std::optional<QList<int>>> cases[] = {
        {"*", QList<int>()},
        {"7", QList<int>{7}},
        {"3,1,3", QList<int>{3, 1, 3}},
        {"-1,+2,40", QList<int>{-1, 2, 40}},
        {"1-5", std::nullopt},
        {"1,,2", std::nullopt},
        {"1,", std::nullopt},
        {"", std::nullopt},
        {"MON", std::nullopt},
        {"*/2", std::nullopt},
        {"1,*", std::nullopt},
        {"1, 2", std::nullopt},
        {"５", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [field, values] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(SimpleCronConfig::_parseList(QString::fromUtf8(field)), values);
    }
}

TEST(SimpleCronConfigTest, weekOfMonthTableReadsBothWays) {
    // Five blocks of seven days, the last counted back from day 31: 25-31 overlaps 22-28 and is
    // labelled as the last week rather than the fifth.
    const std::tuple<int, const char*, const char*> weeks[] = {
        {1, "1-7", "第1"}, {2, "8-14", "第2"}, {3, "15-21", "第3"}, {4, "22-28", "第4"}, {5, "25-31", "最後"},
    };
    for (const auto& [number, range, label] : weeks) {
        SCOPED_TRACE(number);
        EXPECT_EQ(SimpleCronConfig::_weekNumberToRange(number), QString::fromUtf8(range));
        EXPECT_EQ(SimpleCronConfig::_weekNumberLabel(number), QString::fromUtf8(label));
        EXPECT_EQ(SimpleCronConfig::_rangeToWeekNumber(QString::fromUtf8(range)), number);
    }
    // Outside 1 to 5 the two lookups part ways: the range falls back to that of week 1, so an
    // expression can still be written, while the label is empty. The way back therefore does not
    // restore the number: 6 gives "1-7", which reads as 1.
    for (const int outside : {0, 6, -1}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(SimpleCronConfig::_weekNumberToRange(outside), QStringLiteral("1-7"));
        EXPECT_EQ(SimpleCronConfig::_weekNumberLabel(outside), QString());
    }
    // 0 means that the field is no week range, which is free to use because weeks count from 1.
    // The text must match exactly: "1-07" names the same days as "1-7" and is still not found.
    for (const char* field : {"29-31", "1-8", "1-07", "L", "*", ""}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(SimpleCronConfig::_rangeToWeekNumber(QString::fromUtf8(field)), 0);
    }
}

TEST(SimpleCronConfigTest, weekdayNamesStartOnSunday) {
    // The order is compared along with the pairs. Sunday stands first but keeps the number 7, so a
    // position in this list is not a weekday number; look names up by the first value of the pair.
    const QList<std::pair<int, QString>> expected = {
        {7, "日"}, {1, "月"}, {2, "火"}, {3, "水"}, {4, "木"}, {5, "金"}, {6, "土"},
    };
    EXPECT_EQ(SimpleCronConfig::_weekdayNames(), expected);
}

// Covers three outcomes: blank input gives an empty text, an expression with a simple form gives
// its reading, and anything else comes back unchanged. Unchanged includes the spaces: " 0  9 * *
// 1-5 " keeps its outer and double blanks, while surrounding blanks do not stop "  30 9 * * *  "
// from being read.
TEST(SimpleCronConfigTest, toReadableCronShowsTheSimpleReadingOrTheExpressionAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\n", ""},
        {"0 9 * * 1,3,5", "毎週(月,水,金) 09:00"},
        {"  30 9 * * *  ", "毎日 09:30"},
        {"0 9 * * 1-5", "0 9 * * 1-5"},
        {" 0  9 * * 1-5 ", " 0  9 * * 1-5 "},
        {"0 0 9 * * *", "0 0 9 * * *"},
    };
    for (const auto& [expression, shown] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(SimpleCronConfig::toReadableCron(QString::fromUtf8(expression)), QString::fromUtf8(shown));
    }
}

} // namespace
