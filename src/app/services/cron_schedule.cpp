#include "services/cron_schedule.h"

#include "utils/error.h"

#include <QStringView>
#include <QTime>
#include <algorithm>
#include <bit>
#include <utility>

namespace orvale {

namespace {

constexpr int kSearchYears = 400;

struct FieldRange {
    int min;
    int max;
};

// In the order of CronSchedule::Field; the day of week takes 0 and 7 for Sunday.
constexpr std::array<FieldRange, 6> kFieldRanges{{{0, 59}, {0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}}};
const std::array<const char16_t*, 6> kFieldNames{u"秒", u"分", u"時", u"日", u"月", u"曜日"};
// The longest each month gets, in a leap year.
constexpr std::array<int, 12> kLongestMonths{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The numbers of one list piece: first, first + step, ... up to last.
struct Progression {
    qint64 first;
    qint64 step;
    qint64 last;
};

// Past the optional sign and the ASCII digits from the start of text.
qsizetype endOfInteger(QStringView text) {
    qsizetype i = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    const qsizetype digits = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    return i > digits ? i : 0;
}

// An optional sign and ASCII digits, nothing else.
std::optional<int> integerOf(const QString& text) {
    if (text.isEmpty() || endOfInteger(text) != text.size())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "a-b" with a <= b.
std::optional<std::pair<int, int>> rangeOf(const QString& text) {
    const qsizetype dash = endOfInteger(text);
    if (dash == 0 || dash >= text.size() || text[dash] != u'-')
        return std::nullopt;
    const std::optional<int> from = integerOf(text.left(dash));
    const std::optional<int> to = integerOf(text.mid(dash + 1));
    if (!from || !to || *from > *to)
        return std::nullopt;
    return std::pair(*from, *to);
}

[[noreturn]] void unableToParse(const QString& text) {
    throw Error(QStringLiteral("Unable to parse: ") + text);
}

int stepOf(const QString& text) {
    const std::optional<int> step = integerOf(text);
    if (!step || *step < 1)
        throw Error(QStringLiteral("Invalid interval value: ") + text);
    return *step;
}

Progression steppedProgression(const QString& piece, const QString& base, int step) {
    if (base == u"*")
        return {0, step, 119}; // the multiples of the step below 120
    if (const auto range = rangeOf(base)) {
        // (b - a + 1) / step numbers, rounded down: 1-5/2 is 1 and 3, not 5 as well
        const qint64 count = (qint64(range->second) - range->first + 1) / step;
        return {range->first, step, range->first + (count - 1) * step};
    }
    unableToParse(piece);
}

Progression progressionOf(const QString& piece) {
    const QStringList parts = piece.split(u'/');
    if (parts.size() > 2)
        throw Error(QStringLiteral("More than one `/` for intervals."));
    if (parts.size() == 2)
        return steppedProgression(piece, parts[0], stepOf(parts[1]));
    if (piece == u"*")
        return {0, 1, 59};
    if (const auto number = integerOf(piece))
        return {*number, 1, *number};
    if (const auto range = rangeOf(piece))
        return {range->first, 1, range->second};
    unableToParse(piece);
}

// The union of the list's pieces, keeping only the numbers inside the field's range.
quint64 acceptedNumbers(const QString& field, FieldRange range) {
    quint64 accepted = 0;
    for (const QString& piece : field.split(u',')) {
        if (piece.isEmpty())
            throw Error(QStringLiteral("Empty item in list: ") + field);
        const Progression numbers = progressionOf(piece);
        qint64 value = numbers.first;
        if (value < range.min)
            value += (range.min - value + numbers.step - 1) / numbers.step * numbers.step;
        for (; value <= std::min<qint64>(numbers.last, range.max); value += numbers.step)
            accepted |= quint64(1) << value;
    }
    return accepted;
}

constexpr qsizetype index(CronSchedule::Field field) {
    return static_cast<qsizetype>(field);
}

// The first instant in (from, to] at which the zone's offset is no longer the one at from. Offsets change a
// few times a year at most, so a look once a day sees every change; halving then finds its microsecond.
std::optional<qint64> offsetChange(qint64 from, qint64 to) {
    const int offset = DateTime::utcOffsetAt(from);
    for (qint64 before = from; before < to;) {
        qint64 after = std::min(before + kMicrosPerDay, to);
        if (DateTime::utcOffsetAt(after) == offset) {
            before = after;
            continue;
        }
        while (after - before > 1) {
            const qint64 middle = before + (after - before) / 2;
            (DateTime::utcOffsetAt(middle) == offset ? before : after) = middle;
        }
        return after;
    }
    return std::nullopt;
}

// Where the ticks are followed from: `from`, or, while the wall clock goes through an hour the second time,
// early enough to see the firing of the first pass, which keeps the same slot from firing again.
qint64 simulationStart(qint64 from) {
    const qint64 wentBack = DateTime::utcOffsetAt(from - kMicrosPerDay) - DateTime::utcOffsetAt(from);
    return wentBack > 0 ? from - 2 * wentBack * kMicrosPerSecond : from;
}

} // namespace

CronSchedule CronSchedule::parse(const QString& expression) {
    const QStringList fields = fieldsOf(expression);
    if (fields.size() < 5)
        throw Error(QStringLiteral("Expected at least 5 fields, found %1").arg(fields.size()));
    CronSchedule schedule;
    schedule.m_expression = expression;
    schedule.m_hasSeconds = fields.size() >= 6;
    const qsizetype firstField = schedule.m_hasSeconds ? index(Field::second) : index(Field::minute);
    for (qsizetype field = firstField; field < qsizetype(kFieldRanges.size()); ++field)
        schedule.setBits(Field(field), acceptedNumbers(fields[field - firstField], kFieldRanges[field]));
    const quint64 days = schedule.bits(Field::dayOfWeek);
    if (days & 1u)
        schedule.setBits(Field::dayOfWeek, (days & ~quint64(1)) | (quint64(1) << 7)); // 0 is Sunday too
    return schedule;
}

QList<int> CronSchedule::values(Field field) const {
    QList<int> numbers;
    for (int value = 0; value < 60; ++value) {
        if (accepts(field, value))
            numbers.append(value);
    }
    return numbers;
}

bool CronSchedule::matches(const DateTime& time) const {
    return (!m_hasSeconds || accepts(Field::second, time.second())) &&
           accepts(Field::minute, time.minute()) && accepts(Field::hour, time.hour()) &&
           accepts(Field::dayOfMonth, time.day()) && accepts(Field::month, time.month()) &&
           accepts(Field::dayOfWeek, time.dayOfWeek());
}

bool CronSchedule::fireAt(const DateTime& time, std::optional<DateTime>& previousSlot) const {
    if (!matches(time) || previousSlot == slotOf(time))
        return false;
    previousSlot = slotOf(time);
    return true;
}

// Only a tick that matches can fire, so the ticks are followed from one matching wall-clock time to the next,
// unless the zone's offset changes on the way: then from the change, where the wall clock jumps.
QList<DateTime> CronSchedule::nextFireTimes(const DateTime& after, int count) const {
    const qint64 from = after.toInstantMicros();
    const QDate lastDay = QDate(after.year(), after.month(), after.day()).addYears(kSearchYears);
    QList<DateTime> times;
    std::optional<DateTime> previousSlot;
    for (qint64 instant = simulationStart(from); times.size() < count;) {
        const std::optional<DateTime> next = firstMatchFrom(DateTime::fromInstantMicros(instant), lastDay);
        if (!next)
            break;
        const qint64 at = next->toInstantMicros(DateTime::utcOffsetAt(instant));
        if (const std::optional<qint64> change = offsetChange(instant, at)) {
            instant = *change;
            continue;
        }
        if (fireAt(*next, previousSlot) && at > from)
            times.append(DateTime::fromInstantMicros(at));
        instant = at + 1;
    }
    return times;
}

bool CronSchedule::needsSecondTick() const {
    const quint64 seconds = bits(Field::second);
    return m_hasSeconds && seconds != 0 && seconds != 1u;
}

DateTime CronSchedule::slotOf(const DateTime& time) const {
    return DateTime(time.year(), time.month(), time.day(), time.hour(), time.minute(),
                    m_hasSeconds ? time.second() : 0);
}

QString CronSchedule::neverFiresReason() const {
    for (qsizetype field = m_hasSeconds ? index(Field::second) : index(Field::minute);
         field < qsizetype(kFieldRanges.size()); ++field) {
        if (bits(Field(field)) == 0)
            return QStringLiteral("%1 \"%2\" に範囲内 (%3〜%4) の値がありません")
                .arg(QString::fromUtf16(kFieldNames[field]), textOf(Field(field)),
                     QString::number(kFieldRanges[field].min), QString::number(kFieldRanges[field].max));
    }
    if (!anyDateExists())
        return QStringLiteral("日 \"%1\" と月 \"%2\" に当てはまる日付がありません")
            .arg(textOf(Field::dayOfMonth), textOf(Field::month));
    return QString();
}

QString CronSchedule::ignoredFields() const {
    return fieldsOf(m_expression).mid(6).join(u' ');
}

bool CronSchedule::accepts(Field field, int value) const {
    return (bits(field) >> value) & 1u;
}

std::optional<int> CronSchedule::firstAccepted(Field field, int from) const {
    const quint64 rest = from < 64 ? bits(field) >> from << from : 0;
    return rest == 0 ? std::nullopt : std::optional(std::countr_zero(rest));
}

// Five fields fire at second 0, where the tick of the minute lands.
std::optional<int> CronSchedule::firstSecond(int from) const {
    if (m_hasSeconds)
        return firstAccepted(Field::second, from);
    return from == 0 ? std::optional(0) : std::nullopt;
}

bool CronSchedule::acceptsDate(const QDate& day) const {
    return accepts(Field::month, day.month()) && accepts(Field::dayOfMonth, day.day()) &&
           accepts(Field::dayOfWeek, day.dayOfWeek());
}

std::optional<QTime> CronSchedule::firstTimeFrom(int hour, int minute, int second) const {
    for (auto h = firstAccepted(Field::hour, hour); h; h = firstAccepted(Field::hour, *h + 1)) {
        const bool sameHour = *h == hour;
        for (auto m = firstAccepted(Field::minute, sameHour ? minute : 0); m;
             m = firstAccepted(Field::minute, *m + 1)) {
            if (const auto s = firstSecond(sameHour && *m == minute ? second : 0))
                return QTime(*h, *m, *s);
        }
    }
    return std::nullopt;
}

// The first whole slot at or after `from` whose fields all match, up to the end of lastDay.
std::optional<DateTime> CronSchedule::firstMatchFrom(const DateTime& from, const QDate& lastDay) const {
    const QDate firstDay(from.year(), from.month(), from.day());
    // A time part-way through a second looks from the next one.
    const int second = from.second() + (from.microsecond() > 0 ? 1 : 0);
    for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) {
        if (!acceptsDate(day))
            continue;
        const std::optional<QTime> time =
            day == firstDay ? firstTimeFrom(from.hour(), from.minute(), second) : firstTimeFrom(0, 0, 0);
        if (time)
            return DateTime(day.year(), day.month(), day.day(), time->hour(), time->minute(), time->second());
    }
    return std::nullopt;
}

// Every date of a year comes on every weekday within 400 years, so only month and day can rule a date out.
bool CronSchedule::anyDateExists() const {
    for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= kLongestMonths[month - 1]; ++day)
            if (accepts(Field::month, month) && accepts(Field::dayOfMonth, day))
                return true;
    return false;
}

quint64 CronSchedule::bits(Field field) const {
    switch (field) {
    case Field::second:
        return m_seconds;
    case Field::minute:
        return m_minutes;
    case Field::hour:
        return m_hours;
    case Field::dayOfMonth:
        return m_daysOfMonth;
    case Field::month:
        return m_months;
    case Field::dayOfWeek:
        return m_daysOfWeek;
    }
    return 0;
}

// The numbers of each field's range fit its width.
void CronSchedule::setBits(Field field, quint64 accepted) {
    switch (field) {
    case Field::second:
        m_seconds = accepted;
        break;
    case Field::minute:
        m_minutes = accepted;
        break;
    case Field::hour:
        m_hours = quint32(accepted);
        break;
    case Field::dayOfMonth:
        m_daysOfMonth = quint32(accepted);
        break;
    case Field::month:
        m_months = quint16(accepted);
        break;
    case Field::dayOfWeek:
        m_daysOfWeek = quint8(accepted);
        break;
    }
}

QString CronSchedule::textOf(Field field) const {
    return fieldsOf(m_expression)[index(field) - (m_hasSeconds ? 0 : 1)];
}

QStringList CronSchedule::fieldsOf(const QString& expression) {
    return expression.simplified().split(u' ', Qt::SkipEmptyParts);
}

} // namespace orvale
