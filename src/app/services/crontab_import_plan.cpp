/*
 * Marks which translated jobs are already there and builds tasks from the rest. The constructor
 * makes the comparison once against the stored tasks; newJobs and tasksOf then rely on its flags,
 * so tasks stored later are not noticed.
 */
#include "services/crontab_import_plan.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace orvale {

namespace {

// A task is the same job when it runs the same command on the same schedule.
QString matchKey(const QString& expression, const QString& command) {
    // Translated expressions contain no line break, so the first one marks where the command
    // starts.
    return expression + u'\n' + command;
}

} // namespace

QList<CrontabImport::Job> CrontabImportPlan::Row::newJobs() const {
    QList<CrontabImport::Job> jobs;
    // present runs parallel to line.jobs, and the two must stay the same length.
    for (qsizetype i = 0; i < line.jobs.size(); ++i)
        if (!present[i])
            jobs.append(line.jobs[i]);
    return jobs;
}

CrontabImportPlan::CrontabImportPlan(const QList<CrontabImport::Line>& lines, const QList<Task>& stored) {
    QSet<QString> known;
    // A task without an expression gets an empty one, which no translated job has.
    for (const Task& task : stored)
        known.insert(matchKey(task.cronExpression.value_or(QString()), task.command));
    for (const CrontabImport::Line& line : lines) {
        Row row{line, {}};
        for (const CrontabImport::Job& job : line.jobs) {
            const QString key = matchKey(job.expression, job.command);
            row.present.append(known.contains(key));
            // Added at once, so a repeat further down counts as present.
            known.insert(key);
        }
        m_rows.append(std::move(row));
    }
}

bool CrontabImportPlan::anyRefused() const {
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [](const Row& row) { return row.line.verdict == CrontabImport::Verdict::refused; });
}

QList<Task> CrontabImportPlan::tasksOf(const QList<Row>& rows, const DateTime& now) {
    QList<Task> tasks;
    for (const Row& row : rows)
        for (const CrontabImport::Job& job : row.newJobs())
            tasks.append(CrontabImport::toTask(job, QUuid::createUuid().toString(QUuid::WithoutBraces), now));
    return tasks;
}

QString CrontabImportPlan::description(const QString& sourceName, qsizetype count) {
    return QStringLiteral("%1 から %2 件のタスクを取り込み").arg(sourceName).arg(count);
}

} // namespace orvale
