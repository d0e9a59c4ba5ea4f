#include "main/task_lookup.h"

#include <algorithm>

namespace orvale {

std::optional<Task> findTaskByIdOrName(const QList<Task>& tasks, const QString& idOrName) {
    auto found =
        std::find_if(tasks.cbegin(), tasks.cend(), [&](const Task& task) { return task.id == idOrName; });
    if (found == tasks.cend())
        found = std::find_if(tasks.cbegin(), tasks.cend(),
                             [&](const Task& task) { return task.name == idOrName; });
    if (found == tasks.cend())
        return std::nullopt;
    return *found;
}

} // namespace orvale
