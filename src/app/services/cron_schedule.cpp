#include "services/cron_schedule.h"

#include "utils/error.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

namespace orvale {

namespace {

struct FieldRange {
    int min;
    int max;
};

// In the order of CronSchedule::Field; the day of week takes 0 and 7 for Sunday.
constexpr std::array<FieldRange, 6> kFieldRanges{{{0, 59}, {0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}}};

// The numbers of one list piece: first, first + step, ... up to last.
struct Progression {
    qint64 first;
    qint64 step;
    qint64 last;
};

std::optional<int> integerOf(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "a-b" with a <= b.
std::optional<std::pair<int, int>> rangeOf(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([+-]?[0-9]+)-([+-]?[0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> from = integerOf(match.captured(1));
    const std::optional<int> to = integerOf(match.captured(2));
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

} // namespace

CronSchedule CronSchedule::parse(const QString& expression) {
    const QStringList fields = expression.simplified().split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 5)
        throw Error(QStringLiteral("Expected at least 5 fields, found %1").arg(fields.size()));
    CronSchedule schedule;
    schedule.m_hasSeconds = fields.size() >= 6;
    const qsizetype firstField = schedule.m_hasSeconds ? index(Field::second) : index(Field::minute);
    for (qsizetype field = firstField; field < qsizetype(schedule.m_fields.size()); ++field)
        schedule.m_fields[field] = acceptedNumbers(fields[field - firstField], kFieldRanges[field]);
    quint64& days = schedule.m_fields[index(Field::dayOfWeek)];
    if (days & 1u)
        days = (days & ~quint64(1)) | (quint64(1) << 7); // 0 is Sunday too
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

QList<DateTime> CronSchedule::nextFireTimes(const DateTime& after, int count) const {
    const QList<int> hours = values(Field::hour);
    const QList<int> minutes = values(Field::minute);
    const QList<int> seconds = m_hasSeconds ? values(Field::second) : QList<int>{0};
    QList<DateTime> times;
    const QDate first(after.year(), after.month(), after.day());
    const QDate last = first.addYears(400);
    for (QDate day = first; day <= last && times.size() < count; day = day.addDays(1)) {
        if (!accepts(Field::month, day.month()) || !accepts(Field::dayOfMonth, day.day()) ||
            !accepts(Field::dayOfWeek, day.dayOfWeek()))
            continue;
        for (const int hour : hours) {
            for (const int minute : minutes) {
                for (const int second : seconds) {
                    const DateTime time(day.year(), day.month(), day.day(), hour, minute, second);
                    if (time <= after)
                        continue;
                    times.append(time);
                    if (times.size() == count)
                        return times;
                }
            }
        }
    }
    return times;
}

bool CronSchedule::needsSecondTick() const {
    const quint64 seconds = m_fields[index(Field::second)];
    return m_hasSeconds && seconds != 0 && seconds != 1u;
}

DateTime CronSchedule::slotOf(const DateTime& time) const {
    return DateTime(time.year(), time.month(), time.day(), time.hour(), time.minute(),
                    m_hasSeconds ? time.second() : 0);
}

bool CronSchedule::accepts(Field field, int value) const {
    return (m_fields[index(field)] >> value) & 1u;
}

} // namespace orvale
