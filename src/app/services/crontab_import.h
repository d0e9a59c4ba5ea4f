#pragma once

#include "models/task.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QList>
#include <QString>

namespace orvale {

// Reads a crontab as cron reads it and says, line by line, which tasks it becomes. Where cron and Orvale read
// the same text differently (either day field versus both, steps, names, '%'), the job is written in numbers
// that Orvale reads exactly as cron meant them, or it is refused with the reason; nothing is dropped
// silently.
class CrontabImport {
public:
    enum class Verdict { imported, split, refused, reported };

    // One task a job becomes. The environment is plain text here; toTask encrypts it.
    struct Job {
        QString name;
        QString expression;
        QString command;
        StringMap environment;
    };

    // One row of the report: a job line with its tasks (two when split) or the reason it is refused, or a
    // setting line worth a word (MAILTO).
    struct Line {
        int number = 0;
        Verdict verdict = Verdict::imported;
        QString name;
        QList<Job> jobs;
        QString reason;
    };

    // localZone: the IANA id of the zone the tasks will run in; a CRON_TZ naming another zone refuses its
    // jobs.
    static QList<Line> translate(const QString& crontab, const QString& localZone);

    // The task the editor would store for a job: enabled, tagged, its environment encrypted.
    static Task toTask(const Job& job, const QString& id, const DateTime& now);

    static QString verdictText(Verdict verdict);
    static QString tag() { return QStringLiteral("crontab"); }
};

} // namespace orvale
