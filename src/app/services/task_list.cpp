/*
 * Keeps the tasks in memory, with an index from each parent to its dependents, and saves them
 * through the storage. Two counters tie this together: one rises with each stored change, the
 * other follows the newest change saved, and their difference marks unsaved work.
 */
#include "services/task_list.h"

#include "services/storage_service.h"

#include <algorithm>

namespace orvale {

TaskList::TaskList(StorageService& storage)
    : m_storage(storage) {}

std::optional<Task> TaskList::find(const QString& id) const {
    const auto found =
        std::find_if(m_tasks.cbegin(), m_tasks.cend(), [&](const Task& task) { return task.id == id; });
    if (found == m_tasks.cend())
        return std::nullopt;
    return *found;
}

QList<Task> TaskList::dependentsOf(const QString& parentId) const {
    QList<Task> dependents;
    for (const qsizetype position : m_dependents.value(parentId))
        dependents.append(m_tasks[position]);
    return dependents;
}

// Positions go stale whenever the list changes, so this must follow each change to it. Positions
// arrive in rising order, so comparing with the last one is enough to list a task once even if it
// names the same parent twice.
void TaskList::_indexDependents() {
    m_dependents.clear();
    for (qsizetype position = 0; position < m_tasks.size(); ++position)
        for (const TaskDependency& dependency : m_tasks[position].dependencies) {
            QList<qsizetype>& positions = m_dependents[dependency.parentTaskId];
            if (positions.isEmpty() || positions.last() != position)
                positions.append(position);
        }
}

QCoro::Task<> TaskList::load() {
    const quint64 generation = m_generation;
    QList<Task> loaded = co_await m_storage.loadTasks();
    // The list may have changed during the wait; what was read is then older than memory and is
    // dropped.
    if (generation != m_generation || unsaved())
        co_return;
    m_tasks = std::move(loaded);
    _indexDependents();
}

// The storage writes one file's saves in the order they are handed in, each with the list as it was at its
// change, so the last save on disk holds every change.
QCoro::Task<> TaskList::change(Edit edit) {
    const bool changed = edit(m_tasks);
    _indexDependents();
    if (!changed)
        co_return;
    ++m_generation;
    co_await store();
}

QCoro::Task<> TaskList::storeIfUnsaved() {
    if (unsaved())
        co_await store();
}

QCoro::Task<> TaskList::store() {
    const quint64 generation = m_generation;
    co_await m_storage.saveTasks(m_tasks);
    // An older save that resumes late must not lower the mark, hence the maximum.
    m_storedGeneration = std::max(m_storedGeneration, generation);
}

} // namespace orvale
