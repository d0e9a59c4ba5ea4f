#pragma once

#include "models/task.h"
#include "services/crontab_import.h"

#include <QList>
#include <QString>

namespace orvale {

// What importing a crontab into a folder would add, line by line. A job is already present when a stored
// task, or an earlier line of the same crontab, runs the same command on the same schedule, so importing the
// same crontab twice adds nothing.
class CrontabImportPlan {
public:
    struct Row {
        CrontabImport::Line line;
        QList<bool> present; // one per job of the line
        // The jobs this line would add.
        QList<CrontabImport::Job> newJobs() const;
    };

    CrontabImportPlan(const QList<CrontabImport::Line>& lines, const QList<Task>& stored);

    const QList<Row>& rows() const { return m_rows; }
    bool anyRefused() const;

    // The tasks the chosen rows' new jobs become, each with a fresh id.
    static QList<Task> tasksOf(const QList<Row>& rows, const DateTime& now);
    // The commit message of an import of count tasks from the source named.
    static QString description(const QString& sourceName, qsizetype count);

private:
    QList<Row> m_rows;
};

} // namespace orvale
