#pragma once

#include "models/task.h"
#include "services/cron_schedule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvale {

// What is said about a task's cron expression, in the same words by the engine when it schedules the task
// and by `orvale check`: the grammar keeps quiet about numbers it drops, so these lines are where a person
// learns that an expression is refused, can never fire, or has fields that are ignored.
namespace cron_task_text {

// "タスク \"name\" のCron式 (expression) パースエラー: " and the error.
QString parseError(const Task& task, const QString& error);
// "警告: タスク \"name\" のCron式 (expression): " and a sentence per thing to know: that it can never fire
// and why, that fields past the sixth are ignored. Empty when there is nothing to know.
QString warning(const Task& task, const CronSchedule& schedule);

struct Report {
    QStringList lines; // a parse error or a warning per task that has one, in stored order
    bool refused = false; // some expression is one the scheduler refuses
};
// The lines for every cron task with an expression, enabled or not: a disabled one is refused once enabled.
Report check(const QList<Task>& tasks);

} // namespace cron_task_text

} // namespace orvale
