#pragma once

#include "utils/date_time.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace orvale {

// A parsed cron expression: the numbers each field accepts. Matching looks only at the local wall-clock
// time, so an hour that a clock change skips never fires and one it repeats is simply what the wall clock
// shows, twice.
class CronSchedule {
public:
    enum class Field { second, minute, hour, dayOfMonth, month, dayOfWeek };

    // Five fields (minute, hour, day of month, month, day of week), or six with the second first; fields
    // beyond the sixth are ignored. Throws Error with the reason when the expression cannot be read.
    static CronSchedule parse(const QString& expression);

    // Whether the second is tested at all (the six-field form).
    bool hasSeconds() const { return m_hasSeconds; }
    // The numbers a field accepts, ascending; the day of week counts 1 = Monday ... 7 = Sunday.
    QList<int> values(Field field) const;

    bool matches(const DateTime& time) const;
    // The firing rule of an entry at a tick that reads this wall-clock time: it fires when the time matches
    // and is not the slot of its previous firing, which then becomes this time's slot.
    bool fireAt(const DateTime& time, std::optional<DateTime>& previousSlot) const;
    // The first count times after `after` that an entry scheduled well before fires at, ascending: the ticks
    // of the real clock read as local wall-clock times under the firing rule, so the hour a change to summer
    // time skips is never listed and the hour a change to winter time repeats is gone through twice. Fewer
    // (none) when it never fires again: the search covers 400 years, one whole turn of the calendar.
    QList<DateTime> nextFireTimes(const DateTime& after, int count) const;
    // Whether a tick at second 0 of every minute is not enough to see every second this schedule accepts.
    bool needsSecondTick() const;
    // Two times are the same slot when every tested field agrees. The year is part of the slot, or a yearly
    // schedule would stay silent whenever its date falls on the weekday of its previous firing.
    DateTime slotOf(const DateTime& time) const;

    // Why this schedule can never fire, in the words shown to a person; empty when it can. The grammar drops
    // out-of-range numbers without a word, so this is where a field left empty, or a date no month has, is
    // told.
    QString neverFiresReason() const;
    // The fields past the sixth, as written; the schedule ignores them. Empty when there are none.
    QString ignoredFields() const;

private:
    CronSchedule() = default;
    bool accepts(Field field, int value) const;
    std::optional<int> firstAccepted(Field field, int from) const;
    std::optional<int> firstSecond(int from) const;
    bool acceptsDate(const QDate& day) const;
    std::optional<QTime> firstTimeFrom(int hour, int minute, int second) const;
    std::optional<DateTime> firstMatchFrom(const DateTime& from, const QDate& lastDay) const;
    bool anyDateExists() const;
    QString textOf(Field field) const;
    static QStringList fieldsOf(const QString& expression);

    quint64 bits(Field field) const;
    void setBits(Field field, quint64 accepted);

    // Per field: bit n set when the number n is accepted, each as wide as its numbers need, since every cron
    // entry holds a schedule.
    quint64 m_seconds = 0;
    quint64 m_minutes = 0;
    quint32 m_hours = 0;
    quint32 m_daysOfMonth = 0;
    quint16 m_months = 0;
    quint8 m_daysOfWeek = 0;
    bool m_hasSeconds = false;
    // As written, the ignored fields included; shared with the task's text, and split only for a message.
    QString m_expression;
};

} // namespace orvale
