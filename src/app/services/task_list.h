#pragma once

#include "models/task.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orvale {

class StorageService;

// The task list the engine shares, kept in memory. Every change goes through change(): it is applied at once,
// on the event loop, and stored after the changes made before it, so two changes never overwrite each other
// and a load never puts back a list older than the one in memory.
class TaskList {
public:
    // Changes the list in place; answers whether it changed anything worth storing.
    using Edit = std::function<bool(QList<Task>&)>;

    explicit TaskList(StorageService& storage);
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;

    const QList<Task>& tasks() const { return m_tasks; }
    std::optional<Task> find(const QString& id) const;
    // The task in the list, found without looking through it; valid until the list next changes.
    const Task* lookup(const QString& id) const;
    // The tasks that name parentId among their dependencies, in the list's order; found without looking
    // through the list, as every run's end asks.
    QList<Task> dependentsOf(const QString& parentId) const;

    // Reads tasks.json into memory, unless a change came while it was being read. Fails as the read fails.
    QCoro::Task<> load();
    // Applies the edit now and stores the list as it then is. Fails as the store fails; memory keeps the edit.
    QCoro::Task<> change(Edit edit);
    // Memory holds a change whose store failed (a full disk). A load then keeps memory as it is.
    bool unsaved() const { return m_storedGeneration < m_generation; }
    // Stores the list as it is when it is unsaved. Fails as the store fails.
    QCoro::Task<> storeIfUnsaved();

private:
    void _index();
    size_t slotOf(const QString& id) const;
    QCoro::Task<> store();

    StorageService& m_storage;
    QList<Task> m_tasks;
    // The positions by id, kept as a table of positions (plus one; 0 is a free slot) probed by the id's hash:
    // the ids are the tasks' own, so the index takes a few bytes per task.
    std::vector<qint32> m_slots;
    QHash<QString, QList<qsizetype>> m_dependents; // parent id -> positions in m_tasks
    quint64 m_generation = 0; // counts the changes, so a load can tell it was overtaken
    quint64 m_storedGeneration = 0; // the newest change on disk
};

} // namespace orvale
