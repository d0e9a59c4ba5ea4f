/*
 * Builds one row per task from the stored tasks, their newest runs and the missed fire times, then
 * renders the rows as an aligned text table or as JSON. The constructor does the scheduling work
 * against a single `now` and keeps it, so the relative times in the table refer to the same moment
 * as the next fire times. lines() and toJson() only read the sorted rows and so give the same
 * order. A next fire is a time, a reason why there is none, or neither, and the text helpers turn
 * these three cases into cells.
 */
#include "main/task_listing.h"

#include "services/cron_schedule.h"
#include "utils/error.h"
#include "utils/fire_time_text.h"

#include <QHash>

#include <algorithm>

namespace orvale {

namespace {

const QString kNone = QStringLiteral("-");

// Columns on a terminal: East Asian wide characters take two cells.
int cellWidth(const QString& text) {
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair is measured
    // once. "ab" gives 2 and "日本" gives 4.
    int width = 0;
    for (const char32_t code : text.toUcs4())
        width +=
            (code >= 0x1100 &&
             (code <= 0x115F || (code >= 0x2E80 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
              (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) ||
              (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x1F300))
                ? 2
                : 1;
    return width;
}

// Pads by cells instead of by string length: "日" padded to 4 gets two spaces. Text that already
// fills the width comes back unchanged, as the negative count is raised to 0.
QString padded(const QString& text, int width) {
    return text + QString(std::max(0, width - cellWidth(text)), u' ');
}

// "never" for a task that is known never to fire, with why in the column of the time left.
QString nextText(const TaskListing::NextFire& next, const DateTime& now) {
    if (next.at)
        return fire_time_text::shortTimeFrom(now, *next.at);
    // Any known reason gives "never", so an expression that fails to parse shows it too, with the
    // error under LEFT. "-" is left for tasks without a reason, such as disabled ones.
    return next.whyNever.isEmpty() ? kNone : QStringLiteral("never");
}

QString leftText(const TaskListing::NextFire& next, const DateTime& now) {
    if (next.at)
        return fire_time_text::timeLeft(now, *next.at);
    return next.whyNever.isEmpty() ? kNone : next.whyNever;
}

QString statusName(ExecutionStatus status) {
    return memberName(status);
}

QString lastStatusText(const LogList::Summary& last) {
    // missedFireTime is what marks a catch-up run, so a successful one reads "success (catch-up)".
    return last.missedFireTime ? statusName(last.status) + QStringLiteral(" (catch-up)")
                               : statusName(last.status);
}

// The conditions a firing must meet, as short words; "-" for none.
QStringList conditionNames(const Task& task) {
    // The list stays empty when there are no conditions: lines() puts the "-" in its place, while
    // toJson() writes an empty array.
    QStringList names;
    if (task.requireAcPower)
        names.append(QStringLiteral("ac-power"));
    if (task.requireNetwork)
        names.append(QStringLiteral("network"));
    return names;
}

Json timeOrNull(const std::optional<DateTime>& time) {
    return time ? Json(time->toIsoString().toStdString()) : Json(nullptr);
}

} // namespace

TaskListing::NextFire TaskListing::nextFire(const Task& task, const DateTime& now) {
    // Checked first, so a disabled task gets neither a time nor a reason, even when its cron
    // expression is broken.
    if (!task.enabled)
        return {};
    if (task.scheduleType == ScheduleType::once)
        return {task.runAt, QString()};
    try {
        const CronSchedule schedule = CronSchedule::parse(task.cronExpression.value_or(QString()));
        const QList<DateTime> next = schedule.nextFireTimes(now, 1);
        if (next.isEmpty())
            return {std::nullopt, schedule.neverFiresReason()};
        return {next.front(), QString()};
    } catch (const std::exception& error) {
        // A bad expression becomes the reason text of its own row, so one broken task does not
        // stop the listing of the others.
        return {std::nullopt, QStringLiteral("パースエラー: ") + errorText(error)};
    }
}

TaskListing::TaskListing(const QList<Task>& tasks, const RunSummary& runs,
                         const QMap<QString, DateTime>& missed, const DateTime& now)
    : m_now(now) {
    for (const Task& task : tasks) {
        Row row{task, nextFire(task, now), std::nullopt, std::nullopt};
        // Both lookups go by task id. A task without an entry keeps nullopt, shown as "-" in the
        // table and null in JSON.
        if (const auto time = missed.constFind(task.id); time != missed.cend())
            row.missed = *time;
        if (const RunSummary::TaskRuns* ran = runs.task(task.id))
            row.last = ran->newest;
        m_rows.append(std::move(row));
    }
    // Stable, so tasks with equal times, or with none, keep their stored order. Two rows without a
    // time compare false both ways, which the sort needs for a valid ordering.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        if (a.next.at && b.next.at)
            return *a.next.at < *b.next.at;
        return a.next.at.has_value() && !b.next.at.has_value();
    });
}

QStringList TaskListing::lines() const {
    // The header is a row like the others, so its words count toward the column widths. Each task
    // row must have the same number of cells, because the widths are sized from this one.
    QList<QStringList> table{{QStringLiteral("NEXT"), QStringLiteral("LEFT"), QStringLiteral("LAST"),
                              QStringLiteral("STATUS"), QStringLiteral("MISSED"),
                              QStringLiteral("CONDITIONS"), QStringLiteral("ENABLED"), QStringLiteral("NAME"),
                              QStringLiteral("ID")}};
    for (const Row& row : m_rows) {
        const QStringList conditions = conditionNames(row.task);
        table.append({nextText(row.next, m_now), leftText(row.next, m_now),
                      row.last ? fire_time_text::shortTimeFrom(m_now, row.last->startedAt) : kNone,
                      row.last ? lastStatusText(*row.last) : kNone,
                      row.missed ? fire_time_text::shortTimeFrom(m_now, *row.missed) : kNone,
                      conditions.isEmpty() ? kNone : conditions.join(u','),
                      row.task.enabled ? QStringLiteral("yes") : QStringLiteral("no"), row.task.name,
                      row.task.id});
    }
    QList<int> widths(table.front().size(), 0);
    for (const QStringList& cells : table)
        for (qsizetype i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], cellWidth(cells[i]));
    QStringList lines;
    for (const QStringList& cells : table) {
        QString line;
        // Two more cells separate the columns: a widest cell of 6 makes a column of 8. The last
        // cell is not padded, so lines have no added trailing spaces.
        for (qsizetype i = 0; i < cells.size(); ++i)
            line += i + 1 == cells.size() ? cells[i] : padded(cells[i], widths[i] + 2);
        lines.append(line);
    }
    return lines;
}

Json TaskListing::toJson() const {
    Json array = Json::array();
    for (const Row& row : m_rows) {
        Json last = nullptr;
        if (row.last)
            last = Json{{"startedAt", row.last->startedAt.toIsoString().toStdString()},
                        {"status", statusName(row.last->status).toStdString()},
                        {"missedFireTime", timeOrNull(row.last->missedFireTime)}};
        Json conditions = Json::array();
        for (const QString& name : conditionNames(row.task))
            conditions.push_back(name.toStdString());
        // Keys are present for every task, with null for a missing value, so scripts need not test
        // for them. "never" holds the reason itself, not the word shown in the table.
        array.push_back(Json{
            {"id", row.task.id.toStdString()},
            {"name", row.task.name.toStdString()},
            {"enabled", row.task.enabled},
            {"scheduleType", memberName(row.task.scheduleType).toStdString()},
            {"next", row.next.at ? Json(row.next.at->toIsoString().toStdString()) : Json(nullptr)},
            {"never", row.next.whyNever.isEmpty() ? Json(nullptr) : Json(row.next.whyNever.toStdString())},
            {"lastRun", last},
            {"catchUpMissed", row.task.catchUpMissed},
            {"missed", timeOrNull(row.missed)},
            {"conditions", std::move(conditions)}});
    }
    return array;
}

} // namespace orvale
