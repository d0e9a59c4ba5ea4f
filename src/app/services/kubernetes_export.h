#pragma once

#include "models/settings.h"
#include "models/task.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvale {

// Writes cron tasks as Kubernetes CronJobs (batch/v1) that run the command under bash -c in a container, with
// the task's environment in a Secret of its own read through envFrom. A schedule Kubernetes' cron cannot say
// the same way (seconds, both day fields at once) refuses the task with the reason; what a CronJob does not
// do as Orvale does is listed in notes.
class KubernetesExport {
public:
    struct Result {
        QString yaml;        // the objects, one YAML document each
        QStringList notes;   // "task: note" lines
        QStringList refused; // "task: reason" lines
        int cronJobs = 0;
        int secrets = 0;
    };

    static QString defaultImage() { return QStringLiteral("docker.io/library/bash:5"); }

    // The Kubernetes schedule that fires exactly when the expression does. Throws Error with the reason when
    // there is none.
    static QString schedule(const QString& cronExpression);

    // timeZone: the IANA id the schedules are read in (the local zone).
    static Result translate(const QList<Task>& tasks, const Settings& settings, const QString& image,
                            const QString& timeZone);
};

} // namespace orvale
