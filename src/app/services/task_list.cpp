#include "services/task_list.h"

#include "services/storage_service.h"

#include <algorithm>

namespace orvale {

TaskList::TaskList(StorageService& storage)
    : m_storage(storage) {}

std::optional<Task> TaskList::find(const QString& id) const {
    const Task* task = lookup(id);
    return task ? std::optional(*task) : std::nullopt;
}

const Task* TaskList::lookup(const QString& id) const {
    if (m_slots.empty())
        return nullptr;
    const qint32 entry = m_slots[slotOf(id)];
    return entry == 0 ? nullptr : &m_tasks[entry - 1];
}

// The slot that holds the id, or the free slot it would take: linear probing in a table never more than
// two-thirds full.
size_t TaskList::slotOf(const QString& id) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = qHash(id, QHashSeed::globalSeed()) & mask;; slot = (slot + 1) & mask) {
        const qint32 entry = m_slots[slot];
        if (entry == 0 || m_tasks[entry - 1].id == id)
            return slot;
    }
}

QList<Task> TaskList::dependentsOf(const QString& parentId) const {
    QList<Task> dependents;
    for (const qsizetype position : m_dependents.value(parentId))
        dependents.append(m_tasks[position]);
    return dependents;
}

// Reads the list through a const reference: a list still shared with the load's result would otherwise be
// copied whole.
void TaskList::_index() {
    const QList<Task>& tasks = m_tasks;
    size_t capacity = 8;
    while (capacity * 2 < size_t(tasks.size()) * 3)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    m_dependents.clear();
    for (qsizetype position = 0; position < tasks.size(); ++position) {
        // The first of two tasks with one id is the one found, as a search from the front finds it.
        if (qint32& entry = m_slots[slotOf(tasks[position].id)]; entry == 0)
            entry = qint32(position + 1);
        for (const TaskDependency& dependency : tasks[position].dependencies) {
            QList<qsizetype>& positions = m_dependents[dependency.parentTaskId];
            if (positions.isEmpty() || positions.last() != position)
                positions.append(position);
        }
    }
}

QCoro::Task<> TaskList::load() {
    const quint64 generation = m_generation;
    QList<Task> loaded = co_await m_storage.loadTasks();
    // An equal list is let go whole: replacing the one in memory would leave its freed places scattered among
    // the new one's.
    if (generation != m_generation || unsaved() || loaded == m_tasks)
        co_return;
    m_tasks = std::move(loaded);
    _index();
}

// The storage writes one file's saves in the order they are handed in, each with the list as it was at its
// change, so the last save on disk holds every change.
QCoro::Task<> TaskList::change(Edit edit) {
    const bool changed = edit(m_tasks);
    _index();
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
