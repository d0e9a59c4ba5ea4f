#pragma once

#include "models/settings.h"
#include "models/task.h"

#include <QString>
#include <QStringList>

namespace orvale {

// Writes a task as a systemd user service and timer that run it the way Orvale would: the command under
// /bin/bash -c, its working directory, the run timeout, its environment in a separate file, and the schedule
// as OnCalendar=, which like Orvale needs both day fields to match. What a unit cannot say is listed in
// notes.
class SystemdExport {
public:
    struct Units {
        QString baseName; // the units are baseName.service and baseName.timer
        QString service;
        QString timer;
        QString environment; // the EnvironmentFile's text: secrets in clear; empty when the task has none
        QStringList notes;
    };

    // The OnCalendar= value that fires exactly when the cron expression does. Throws Error when it never
    // fires.
    static QString onCalendar(const QString& cronExpression);

    // environmentFile: the absolute path the environment's text will be written to.
    static Units translate(const Task& task, const Settings& settings, const QString& environmentFile);
};

} // namespace orvale
