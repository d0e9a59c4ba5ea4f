/*
 * Translates between five-field cron expressions and a small set of schedule forms: every few
 * minutes, daily, weekly, monthly and yearly. tryParse() splits the expression and offers the
 * fields to one parser per form, and an expression that fits none gives nullopt.
 * toCronExpression() goes the other way and toReadableString() writes Japanese text; both pick
 * their branch by the frequency and its by-weekday variant. One table ties week numbers to day
 * ranges and labels, so parsing and writing agree on them.
 */
#include "models/simple_cron_config.h"

#include "utils/two_digits.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace orvale {

namespace {

using Time = SimpleCronConfig::Time;

const QString kAny = QStringLiteral("*");
const QString kStepPrefix = QStringLiteral("*/");
// The values of frequency. Both writers compare against them, and any other value ends in their
// fallback branch.
const QString kMinutely = QStringLiteral("minutely");
const QString kDaily = QStringLiteral("daily");
const QString kWeekly = QStringLiteral("weekly");
const QString kMonthly = QStringLiteral("monthly");
const QString kYearly = QStringLiteral("yearly");
// The values of monthlyType, which counts only for a monthly schedule. The writers test for kByDay
// and treat anything else as by weekday.
const QString kByDay = QStringLiteral("day");
const QString kByWeekday = QStringLiteral("weekday");

// One entry of the table below, where index i stands for week i + 1. The views point at string
// literals, so they stay valid for the whole program.
struct WeekOfMonth {
    QStringView range;
    QStringView label;
};

// Week 5 is the last seven days of a 31-day month, so it overlaps week 4.
constexpr std::array<WeekOfMonth, 5> kWeeksOfMonth = {{
    {u"1-7", u"第1"},
    {u"8-14", u"第2"},
    {u"15-21", u"第3"},
    {u"22-28", u"第4"},
    {u"25-31", u"最後"},
}};

// The fields in the order of the expression, kept as text because each form reads the same field
// by its own rules.
struct CronFields {
    QString minute;
    QString hour;
    QString dayOfMonth;
    QString month;
    QString dayOfWeek;
};

// A whole decimal integer with an optional sign; spaces, ranges, steps and names are not integers.
std::optional<int> parseInteger(QStringView text) {
    // The sign is dropped only for the digit check; the conversion below reads the whole text, so
    // "-5" gives -5. A lone "+" leaves no digits and is refused.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.sliced(1) : text;
    const bool allDigits =
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (digits.isEmpty() || !allDigits)
        return std::nullopt;
    // Digits alone can still exceed an int, as 99999999999 does; ok is then false.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// _parseList() answers "*" with an empty list, which is refused here: the field has to name its
// values. One value out of range refuses the whole field, so "1,8" fails for weekdays 1 to 7.
std::optional<QList<int>> nonEmptyListWithin(const QString& field, int low, int high) {
    const auto values = SimpleCronConfig::_parseList(field);
    if (!values || values->isEmpty())
        return std::nullopt;
    const bool within =
        std::all_of(values->begin(), values->end(), [&](int v) { return v >= low && v <= high; });
    return within ? values : std::nullopt;
}

// weekNumber counts from 1 in kWeeksOfMonth; weekday runs from 1 for Monday to 7 for Sunday.
struct WeekAndWeekday {
    int weekNumber;
    int weekday;
};

// A week-of-month range in the day-of-month field with one weekday: "the second Sunday".
std::optional<WeekAndWeekday> weekAndWeekday(const CronFields& fields) {
    // 0 means the range is not in the table. The weekday must be a single number, so "8-14" with
    // "7" gives week 2 and Sunday, while "8-14" with "1,3" gives nothing.
    const int weekNumber = SimpleCronConfig::_rangeToWeekNumber(fields.dayOfMonth);
    const auto weekday = parseInteger(fields.dayOfWeek);
    if (weekNumber == 0 || !weekday || *weekday < 1 || *weekday > 7)
        return std::nullopt;
    return WeekAndWeekday{weekNumber, *weekday};
}

std::optional<SimpleCronConfig> parseMinutely(const CronFields& fields) {
    if (fields.hour != kAny || fields.dayOfMonth != kAny || fields.month != kAny || fields.dayOfWeek != kAny)
        return std::nullopt;
    const auto interval = SimpleCronConfig::_parseInterval(fields.minute);
    if (!interval || *interval <= 0)
        return std::nullopt;
    return SimpleCronConfig{.frequency = kMinutely, .minutelyInterval = *interval};
}

std::optional<SimpleCronConfig> parseDaily(const CronFields& fields, Time time) {
    if (fields.month != kAny || fields.dayOfWeek != kAny)
        return std::nullopt;
    const auto interval = SimpleCronConfig::_parseInterval(fields.dayOfMonth);
    if (!interval)
        return std::nullopt;
    return SimpleCronConfig{.time = time, .frequency = kDaily, .dailyInterval = *interval};
}

std::optional<SimpleCronConfig> parseWeekly(const CronFields& fields, Time time) {
    if (fields.dayOfMonth != kAny || fields.month != kAny)
        return std::nullopt;
    // Sunday has to be written as 7; "0" lies outside the range and is refused.
    const auto days = nonEmptyListWithin(fields.dayOfWeek, 1, 7);
    if (!days)
        return std::nullopt;
    return SimpleCronConfig{.time = time, .frequency = kWeekly, .weeklyDays = *days};
}

std::optional<SimpleCronConfig> parseMonthly(const CronFields& fields, Time time) {
    const auto interval = SimpleCronConfig::_parseInterval(fields.month);
    if (!interval)
        return std::nullopt;
    // Without a weekday the days must be a plain list. monthlyType is not set here, so writing the
    // config back relies on its default being the by-day value.
    if (fields.dayOfWeek == kAny) {
        if (const auto days = nonEmptyListWithin(fields.dayOfMonth, 1, 31))
            return SimpleCronConfig{
                .time = time, .frequency = kMonthly, .monthlyInterval = *interval, .monthlyDays = *days};
    }
    if (const auto week = weekAndWeekday(fields))
        return SimpleCronConfig{.time = time,
                                .frequency = kMonthly,
                                .monthlyType = kByWeekday,
                                .monthlyInterval = *interval,
                                .monthlyWeekNumber = week->weekNumber,
                                .monthlyWeekday = week->weekday};
    return std::nullopt;
}

std::optional<SimpleCronConfig> parseYearly(const CronFields& fields, Time time) {
    // The months have to be listed: "*" and steps are refused, which keeps this form apart from
    // the monthly one. "0 9 1 4,10 *" gives April and October.
    const auto months = nonEmptyListWithin(fields.month, 1, 12);
    if (!months)
        return std::nullopt;
    // By date, only day 1 fits, the day toCronExpression() writes for this form. "0 9 15 4 *" fits
    // neither this case nor the weekday one below.
    if (fields.dayOfMonth == u"1" && fields.dayOfWeek == kAny)
        return SimpleCronConfig{.time = time, .frequency = kYearly, .yearlyMonths = *months};
    if (const auto week = weekAndWeekday(fields))
        return SimpleCronConfig{.time = time,
                                .frequency = kYearly,
                                .yearlyMonths = *months,
                                .yearlyUseWeekday = true,
                                .yearlyWeekNumber = week->weekNumber,
                                .yearlyWeekday = week->weekday};
    return std::nullopt;
}

QString stepField(int interval) {
    return interval == 1 ? kAny : kStepPrefix + QString::number(interval);
}

// The suffix follows each number, so 4 and 10 with "月" give "4月,10月".
QString joinNumbers(const QList<int>& values, const QString& suffix = {}) {
    QStringList texts;
    for (const int value : values)
        texts << QString::number(value) + suffix;
    return texts.join(u',');
}

// An empty list turns into "*", which matches every value rather than none.
QString listField(const QList<int>& values) {
    return values.isEmpty() ? kAny : joinNumbers(values);
}

// A number outside 1 to 7 gives an empty name, so the texts built from it simply lack the weekday.
QString weekdayName(int weekday) {
    const auto& names = SimpleCronConfig::_weekdayNames();
    const auto entry =
        std::find_if(names.begin(), names.end(), [&](const auto& e) { return e.first == weekday; });
    return entry == names.end() ? QString() : entry->second;
}

QString weekdayNames(const QList<int>& weekdays) {
    QStringList names;
    for (const int weekday : weekdays)
        names << weekdayName(weekday);
    return names.join(u',');
}

// "第2日曜日"
QString weekAndWeekdayText(int weekNumber, int weekday) {
    return SimpleCronConfig::_weekNumberLabel(weekNumber) + weekdayName(weekday) + QStringLiteral("曜日");
}

} // namespace

// The list starts with Sunday, so a position in it is not the weekday number; look entries up by
// their first member, as weekdayName() does. It is built on the first call and the reference stays
// valid.
const QList<std::pair<int, QString>>& SimpleCronConfig::_weekdayNames() {
    static const QList<std::pair<int, QString>> names = {
        {7, QStringLiteral("日")}, {1, QStringLiteral("月")}, {2, QStringLiteral("火")},
        {3, QStringLiteral("水")}, {4, QStringLiteral("木")}, {5, QStringLiteral("金")},
        {6, QStringLiteral("土")},
    };
    return names;
}

// "*" is a step of 1. A plain number is no interval, since "5" names one point in time and not a
// distance.
std::optional<int> SimpleCronConfig::_parseInterval(const QString& field) {
    if (field == kAny)
        return 1;
    if (field.startsWith(kStepPrefix))
        return parseInteger(QStringView(field).sliced(kStepPrefix.size()));
    return std::nullopt;
}

// The two empty results differ: "*" gives an empty list, while an unreadable field gives nullopt.
// One bad piece refuses the field, be it the range in "1-5,7" or the gap in "1,,3".
std::optional<QList<int>> SimpleCronConfig::_parseList(const QString& field) {
    if (field == kAny)
        return QList<int>();
    QList<int> values;
    for (const QStringView piece : QStringView(field).split(u',')) {
        const auto value = parseInteger(piece);
        if (!value)
            return std::nullopt;
        values << *value;
    }
    return values;
}

// Compares the text exactly, so an equal range written otherwise, such as "08-14", gives 0 for
// unknown.
int SimpleCronConfig::_rangeToWeekNumber(const QString& field) {
    for (std::size_t i = 0; i < kWeeksOfMonth.size(); ++i)
        if (kWeeksOfMonth[i].range == field)
            return int(i) + 1;
    return 0;
}

// An unknown number falls back to the first week, so the cron field always gets a valid range.
QString SimpleCronConfig::_weekNumberToRange(int weekNumber) {
    const bool known = weekNumber >= 1 && weekNumber <= int(kWeeksOfMonth.size());
    return (known ? kWeeksOfMonth[weekNumber - 1] : kWeeksOfMonth.front()).range.toString();
}

// Unlike the range, an unknown number gives an empty label, so the text does not claim a week that
// was not chosen.
QString SimpleCronConfig::_weekNumberLabel(int weekNumber) {
    const bool known = weekNumber >= 1 && weekNumber <= int(kWeeksOfMonth.size());
    return known ? kWeeksOfMonth[weekNumber - 1].label.toString() : QString();
}

std::optional<SimpleCronConfig> SimpleCronConfig::tryParse(const QString& expression) {
    // Tabs, line breaks and repeated spaces count as one separator. Expressions with a seconds
    // field or a shorthand such as "@daily" do not have five pieces and are refused.
    const QStringList pieces = expression.simplified().split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 5)
        return std::nullopt;
    const CronFields fields{pieces[0], pieces[1], pieces[2], pieces[3], pieces[4]};

    // Tried before the time is read, because its hour is "*" and its minute a step or "*", which
    // the integer check below would refuse.
    if (auto minutely = parseMinutely(fields))
        return minutely;
    const auto minute = parseInteger(fields.minute);
    const auto hour = parseInteger(fields.hour);
    if (!minute || !hour)
        return std::nullopt;
    const Time time{*hour, *minute};
    // The rules do not overlap, so at most one accepts an expression. "0 9 8-14 * 7" is refused by
    // daily and weekly for its day of month and weekday, then parseMonthly() reads it as the
    // second Sunday at 9:00.
    for (const auto rule : {parseDaily, parseWeekly, parseMonthly, parseYearly})
        if (auto config = rule(fields, time))
            return config;
    return std::nullopt;
}

QString SimpleCronConfig::toCronExpression() const {
    const QString minute = QString::number(time.minute);
    const QString hour = QString::number(time.hour);
    QStringList fields;
    if (frequency == kMinutely)
        fields = {stepField(minutelyInterval), kAny, kAny, kAny, kAny};
    else if (frequency == kDaily)
        fields = {minute, hour, stepField(dailyInterval), kAny, kAny};
    else if (frequency == kWeekly)
        fields = {minute, hour, kAny, kAny, listField(weeklyDays)};
    else if (frequency == kMonthly && monthlyType == kByDay)
        fields = {minute, hour, listField(monthlyDays), stepField(monthlyInterval), kAny};
    else if (frequency == kMonthly)
        fields = {minute, hour, _weekNumberToRange(monthlyWeekNumber), stepField(monthlyInterval),
                  QString::number(monthlyWeekday)};
    else if (frequency == kYearly && !yearlyUseWeekday)
        fields = {minute, hour, QStringLiteral("1"), listField(yearlyMonths), kAny};
    else if (frequency == kYearly)
        fields = {minute, hour, _weekNumberToRange(yearlyWeekNumber), listField(yearlyMonths),
                  QString::number(yearlyWeekday)};
    else
        fields = {kAny, kAny, kAny, kAny, kAny};
    return fields.join(u' ');
}

QString SimpleCronConfig::toReadableString() const {
    const QString at = twoDigits(time.hour) + u':' + twoDigits(time.minute);
    // Prepared here for both yearly texts; the other forms do not use it.
    const QString months = joinNumbers(yearlyMonths, QStringLiteral("月"));
    if (frequency == kMinutely)
        return minutelyInterval == 1 ? QStringLiteral("毎分")
                                     : QString::number(minutelyInterval) + QStringLiteral("分ごと");
    if (frequency == kDaily)
        return (dailyInterval == 1 ? QStringLiteral("毎日 ")
                                   : QString::number(dailyInterval) + QStringLiteral("日ごと ")) +
               at;
    if (frequency == kWeekly)
        return QStringLiteral("毎週(") + weekdayNames(weeklyDays) + QStringLiteral(") ") + at;
    // Here "日" follows the whole list once, as in "毎月(1,15日)", while the months above each carry
    // their own suffix.
    if (frequency == kMonthly && monthlyType == kByDay)
        return QStringLiteral("毎月(") + joinNumbers(monthlyDays) + QStringLiteral("日) ") + at;
    if (frequency == kMonthly)
        return QStringLiteral("毎月 ") + weekAndWeekdayText(monthlyWeekNumber, monthlyWeekday) + u' ' + at;
    if (frequency == kYearly && !yearlyUseWeekday)
        return QStringLiteral("毎年(") + months + QStringLiteral(" 1日) ") + at;
    if (frequency == kYearly)
        return QStringLiteral("毎年(") + months + QStringLiteral(") ") +
               weekAndWeekdayText(yearlyWeekNumber, yearlyWeekday) + u' ' + at;
    // Reached only when frequency is none of the five known values; the text says the schedule is
    // unknown.
    return QStringLiteral("不明なスケジュール");
}

QString SimpleCronConfig::toReadableCron(const QString& expression) {
    if (expression.trimmed().isEmpty())
        return QString();
    // An expression that fits no form is returned unchanged, so the reader still sees the cron
    // text itself.
    const auto config = tryParse(expression);
    return config ? config->toReadableString() : expression;
}

} // namespace orvale
