/*
 * Words the problems of cron expressions for a person and gathers them for a list of tasks. check
 * parses each cron task's expression and adds at most one line per task: a parse error also sets
 * refused, while a warning leaves it as it is.
 */
#include "services/cron_task_text.h"

#include "utils/error.h"
#include "utils/fire_time_text.h"

namespace orvale::cron_task_text {

namespace {

QString aboutTheExpression(const Task& task) {
    return QStringLiteral("タスク \"") + task.name + QStringLiteral("\" のCron式 (") +
           task.cronExpression.value_or(QString()) + u')';
}

} // namespace

QString parseError(const Task& task, const QString& error) {
    return aboutTheExpression(task) + QStringLiteral(" パースエラー: ") + error;
}

// Both findings can share one line; an empty result means there is nothing to tell, and check then
// adds no line.
QString warning(const Task& task, const CronSchedule& schedule) {
    QString sentences;
    if (const QString reason = schedule.neverFiresReason(); !reason.isEmpty())
        sentences += fire_time_text::neverFires(reason) + u'。';
    if (const QString ignored = schedule.ignoredFields(); !ignored.isEmpty())
        sentences += QStringLiteral("7番目以降のフィールド \"") + ignored + QStringLiteral("\" は無視されます。");
    if (sentences.isEmpty())
        return QString();
    return QStringLiteral("警告: ") + aboutTheExpression(task) + QStringLiteral(": ") + sentences;
}

Report check(const QList<Task>& tasks) {
    Report report;
    for (const Task& task : tasks) {
        // Skipping absent expressions here is what makes the dereference below valid.
        if (task.scheduleType != ScheduleType::cron || task.cronExpression.value_or(QString()).isEmpty())
            continue;
        // The try sits inside the loop so one unreadable expression does not end the check of the
        // others.
        try {
            if (const QString line = warning(task, CronSchedule::parse(*task.cronExpression)); !line.isEmpty())
                report.lines.append(line);
        } catch (const std::exception& error) {
            report.lines.append(parseError(task, errorText(error)));
            report.refused = true;
        }
    }
    return report;
}

} // namespace orvale::cron_task_text
