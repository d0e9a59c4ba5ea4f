#pragma once

#include "models/enums.h"

#include <QString>
#include <QStringList>

namespace orvale {

// A ready-made task template of the built-in catalogue; the person turns it into a task in the editor.
struct TaskRecipe {
    QString name;
    QString description;
    QString category;
    QString command;
    ScheduleType scheduleType = ScheduleType::cron;
    QString cronExpression; // empty for a once recipe: the person picks the time in the editor
    QStringList tags;
    QString icon; // a rounded Material Icons glyph, such as "cleaning_services_rounded"

    bool operator==(const TaskRecipe&) const = default;
};

} // namespace orvale
