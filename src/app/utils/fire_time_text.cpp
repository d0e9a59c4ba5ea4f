/*
 * Builds short Japanese texts from times and cron expressions. nextFires() parses an expression,
 * asks the schedule for its coming times and words each through shortTimeFrom(), which builds on
 * shortTime(); with no times it turns to neverFires(). The current time is passed in by the
 * caller, so nothing here reads the clock itself.
 */
#include "utils/fire_time_text.h"

#include "services/cron_schedule.h"
#include "utils/two_digits.h"

#include <QStringList>
#include <optional>

namespace orvale::fire_time_text {

namespace {

constexpr int kPreviewCount = 3;
const char16_t* const kWeekdays[] = {u"月", u"火", u"水", u"木", u"金", u"土", u"日"};

} // namespace

QString shortTime(const DateTime& time) {
    QString text = QStringLiteral("%1/%2 (%3) %4:%5")
                       .arg(time.month())
                       .arg(time.day())
                       .arg(QString::fromUtf16(kWeekdays[time.dayOfWeek() - 1]), twoDigits(time.hour()),
                            twoDigits(time.minute()));
    if (time.second() != 0)
        text += u':' + twoDigits(time.second());
    return text;
}

QString shortTimeFrom(const DateTime& now, const DateTime& time) {
    const QString text = shortTime(time);
    return time.year() == now.year() ? text : QString::number(time.year()) + u'/' + text;
}

QString nextFires(const QString& cronExpression, const DateTime& now) {
    std::optional<CronSchedule> schedule;
    try {
        schedule = CronSchedule::parse(cronExpression);
    } catch (const std::exception&) {
        return QString();
    }
    const QList<DateTime> times = schedule->nextFireTimes(now, kPreviewCount);
    if (times.isEmpty())
        return neverFires(schedule->neverFiresReason());
    QStringList texts;
    for (const DateTime& time : times)
        texts.append(shortTimeFrom(now, time));
    return QStringLiteral("次回実行: ") + texts.join(u'、');
}

QString neverFires(const QString& reason) {
    const QString text = QStringLiteral("この式では実行されません");
    return reason.isEmpty() ? text : text + u'（' + reason + u'）';
}

// Measured on the real clock: in an hour that the wall clock goes through twice, the wall times alone cannot
// tell which comes first.
QString timeLeft(const DateTime& now, const DateTime& at) {
    // Compared in microseconds, so a time less than a millisecond ahead still counts as coming;
    // the very same instant counts as passed.
    if (at.toInstantMicros() <= now.toInstantMicros())
        return QStringLiteral("実行予定時刻を過ぎています");
    const qint64 minutes = now.millisecondsTo(at) / 60'000;
    if (minutes < 1)
        return QStringLiteral("あと 1分未満");
    // 1505 minutes give 1 day and 1 hour; the 5 minutes left over are dropped once there are days
    // to show.
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = minutes / 60 % 24;
    if (days > 0)
        return QStringLiteral("あと %1日 %2時間").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("あと %1時間 %2分").arg(hours).arg(minutes % 60);
    return QStringLiteral("あと %1分").arg(minutes);
}

} // namespace orvale::fire_time_text
