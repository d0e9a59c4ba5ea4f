/*
 * Reads the crontab and the stored tasks first, because the plan is built from both, then prints
 * the plan as a tab-separated table. The tasks to add are taken from the same plan rows, so a dry
 * run and a storing run go through identical steps up to the check of the provider. Only with a
 * provider and at least one task to add is anything written.
 */
#include "main/crontab_import_command.h"

#include "providers/task_provider.h"
#include "services/crontab_import_plan.h"
#include "services/storage_service.h"
#include "utils/console.h"

#include <QTimeZone>

namespace orvale {

namespace {

// The texts go in through one arg call, which fills all places in a single pass, so a "%1" inside
// a task name or reason stays as it is.
QString row(int number, const QString& verdict, const QString& name, const QString& expression,
            const QString& reason) {
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(QString::number(number), verdict, name, expression, reason);
}

QString tasksCounted(qsizetype count) {
    return count == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(count);
}

void printPlan(const CrontabImportPlan& plan) {
    printOut(QStringLiteral("line\tverdict\tname\texpression\treason"));
    for (const CrontabImportPlan::Row& planned : plan.rows()) {
        const CrontabImport::Line& line = planned.line;
        const QString verdict = CrontabImport::verdictText(line.verdict);
        // A line that yields no job still gets one row, with an empty expression, so its verdict
        // and reason are seen.
        if (line.jobs.isEmpty())
            printOut(row(line.number, verdict, line.name, QString(), line.reason));
        // present is indexed in step with jobs: a line with two jobs prints two rows under the
        // same number, and one may read "already present" while the other keeps the line's
        // verdict.
        for (qsizetype i = 0; i < line.jobs.size(); ++i)
            printOut(row(line.number, planned.present[i] ? QStringLiteral("already present") : verdict,
                         line.jobs[i].name, line.jobs[i].expression, line.reason));
    }
}

} // namespace

CrontabImportCommand::CrontabImportCommand(CrontabSource source)
    : m_source(std::move(source)) {}

QCoro::Task<int> CrontabImportCommand::run(StorageService& storage, TaskProvider* provider) {
    const QString text = co_await m_source.read();
    // A folder whose tasks do not load is not written over.
    const QList<Task> stored = co_await storage.loadTasks();
    const CrontabImportPlan plan(
        CrontabImport::translate(text, QString::fromUtf8(QTimeZone::systemTimeZoneId())), stored);
    printPlan(plan);
    const QList<Task> added = CrontabImportPlan::tasksOf(plan.rows(), DateTime::now());

    if (!provider) {
        printOut(QStringLiteral("%1 from %2 to add; nothing was stored (--apply stores them).")
                     .arg(tasksCounted(added.size()), m_source.name()));
    } else if (!added.isEmpty()) {
        co_await provider->loadInitialData();
        co_await provider->createTasks(added, CrontabImportPlan::description(m_source.name(), added.size()));
        printOut(QStringLiteral("Added %1 from %2.").arg(tasksCounted(added.size()), m_source.name()));
    } else {
        printOut(QStringLiteral("Nothing to add from %1.").arg(m_source.name()));
    }
    // A refused line gives 1 even when the other lines' tasks were stored just before.
    co_return plan.anyRefused() ? 1 : 0;
}

} // namespace orvale
