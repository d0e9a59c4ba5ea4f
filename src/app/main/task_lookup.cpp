/*
 * Finds tasks by plain linear search and returns copies, so the results do not depend on the list
 * passed in.
 */
#include "main/task_lookup.h"

#include "utils/error.h"

#include <algorithm>

namespace orvale {

std::optional<Task> findTaskByIdOrName(const QList<Task>& tasks, const QString& idOrName) {
    auto found =
        std::find_if(tasks.cbegin(), tasks.cend(), [&](const Task& task) { return task.id == idOrName; });
    // Names are tried only after no id matched, so a task whose name equals another's id cannot
    // hide it. Among equal names the first in the list wins.
    if (found == tasks.cend())
        found = std::find_if(tasks.cbegin(), tasks.cend(),
                             [&](const Task& task) { return task.name == idOrName; });
    if (found == tasks.cend())
        return std::nullopt;
    return *found;
}

QList<Task> findTasksByIdOrName(const QList<Task>& tasks, const QStringList& idsOrNames) {
    if (idsOrNames.isEmpty())
        return tasks;
    QList<Task> found;
    for (const QString& idOrName : idsOrNames) {
        const std::optional<Task> task = findTaskByIdOrName(tasks, idOrName);
        // One unknown name fails the whole lookup, before the caller has acted on any task.
        if (!task)
            throw Error(QStringLiteral("No task has the id or name: ") + idOrName);
        found << *task;
    }
    return found;
}

} // namespace orvale
