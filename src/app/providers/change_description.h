#pragma once

#include "models/task.h"
#include "models/task_dependency.h"

#include <QList>
#include <QString>

namespace orvale {

// The readable list of what an edit changed in a task, for the commit subject of the edit. The commit diff
// view parses exactly this form back, so its shape is fixed: entries of label: "old" -> "new", joined by ",
// ".
class ChangeDescription {
public:
    // Empty when nothing compared changed; at most 300 UTF-16 code units. Secrets are never written.
    static QString _generateTaskDiff(const Task& oldTask, const Task& newTask);

    // Equal lengths and the same parent and rule at every position; order matters.
    static bool _compareDependencies(const QList<TaskDependency>& a, const QList<TaskDependency>& b);
};

} // namespace orvale
