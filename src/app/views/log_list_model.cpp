/*
 * Feeds the log page's list from two sources joined into one run of rows: live runs first, then
 * indexes into the stored logs. setRuns filters both and replaces the whole content in one model
 * reset. Row functions first decide which part a row falls in, then read that part. Stored output
 * is decoded only when a line needs it and is cached by its index in m_logs.
 */
#include "views/log_list_model.h"

#include "utils/console.h"
#include "utils/error.h"
#include "views/run_texts.h"

namespace orvale {

LogListModel::LogListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Compares the key with the enum member's name, so a key that is neither "all" nor such a name
// matches no run.
bool LogListModel::passes(ExecutionStatus status, const QString& statusKey) {
    return statusKey == u"all" || memberName(status) == statusKey;
}

// Only the id is real; the rest is filler, and both times are the moment of the call.
Task LogListModel::deletedTask(const QString& taskId) {
    Task task;
    task.id = taskId;
    task.name = QStringLiteral("削除されたタスク");
    task.scheduleType = ScheduleType::once;
    task.enabled = false;
    task.notifyMethod = NotifyMethod::none;
    task.createdAt = DateTime::now();
    task.updatedAt = task.createdAt;
    return task;
}

void LogListModel::setRuns(const LogList& logs, const QList<ExecutionLog>& live, const QList<Task>& tasks,
                           std::optional<qint64> retention, const Filter& filter) {
    const auto keeps = [&](const QString& taskId, ExecutionStatus status) {
        return (!filter.taskId || *filter.taskId == taskId) && passes(status, filter.status);
    };
    beginResetModel();
    m_logs = logs;
    // The keys are positions in m_logs, so after a new list is taken over the old texts would turn
    // up under the wrong runs.
    m_outputs.clear();
    m_live.clear();
    for (const ExecutionLog& run : live)
        if (keeps(run.taskId, run.status))
            m_live.append(run);
    m_stored.clear();
    QHash<QString, qint64> perTask; // counted only with a retention limit
    for (qsizetype i = 0; i < logs.size(); ++i) {
        const QString& taskId = logs.entry(i).taskId;
        // Counts before filtering, so the limit covers a task's newest runs whatever their status.
        // With a limit of 2 and the runs failed, success, failed, the "failed" filter lists just
        // the first: the third raises the count to 3 and is skipped.
        if (retention && ++perTask[taskId] > *retention)
            continue;
        if (keeps(taskId, logs.entry(i).status))
            m_stored.append(i);
    }
    m_tasks.clear();
    for (const Task& task : tasks)
        m_tasks.insert(task.id, task);
    endResetModel();
}

int LogListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_live.size() + m_stored.size());
}

qsizetype LogListModel::stored(int row) const {
    // Valid only for rows after the live ones. With 2 live runs, row 3 reads m_stored[1].
    return m_stored[row - m_live.size()];
}

ExecutionLog LogListModel::log(int row) const {
    return row < m_live.size() ? m_live[row] : m_logs.at(stored(row));
}

Task LogListModel::task(int row) const {
    const QString& taskId = row < m_live.size() ? m_live[row].taskId : m_logs.entry(stored(row)).taskId;
    const auto found = m_tasks.constFind(taskId);
    return found != m_tasks.cend() ? *found : deletedTask(taskId);
}

// The output a stored run's line quotes, decoded once for the rows on screen.
QString LogListModel::excerptSource(int row) const {
    const qsizetype index = stored(row);
    if (const QString* cached = m_outputs.object(index))
        return *cached;
    QString excerpt;
    try {
        excerpt = runtext::outputExcerpt(m_logs.at(index).stdout);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログを読み込めません: ") + errorText(error));
    }
    // The cache owns the new string and may drop it at any insert, so the local copy is returned.
    // A failed decode is stored as an empty text, which avoids a new attempt and message at each
    // repaint while it stays cached.
    m_outputs.insert(index, new QString(excerpt));
    return excerpt;
}

QString LogListModel::line(int row) const {
    // A live run's excerpt is made anew on each call and not cached.
    if (row < m_live.size()) {
        const ExecutionLog& run = m_live[row];
        return runtext::entryLine(run.status, run.exitCode, runtext::outputExcerpt(run.stdout),
                                  task(row).command);
    }
    const LogList::Entry& run = m_logs.entry(stored(row));
    // A stored run still marked as running is described by its task's command, without decoding
    // any output.
    if (run.status == ExecutionStatus::running)
        return runtext::entryLine(run.status, run.exitCode, {}, task(row).command);
    const QString entry = runtext::entryLine(run.status, run.exitCode, excerptSource(row), {});
    return run.missedFireTime ? runtext::catchUpText(*run.missedFireTime) + QStringLiteral(" · ") + entry
                              : entry;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    // Rejects stale rows here, because the helpers below index the lists unchecked.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const bool live = row < m_live.size();
    const DateTime startedAt = live ? m_live[row].startedAt : m_logs.entry(stored(row)).startedAt;
    const ExecutionStatus status = live ? m_live[row].status : m_logs.entry(stored(row)).status;
    switch (role) {
    case NameRole:
        return task(row).name;
    case TimeRole:
        return runtext::monthDayTime(startedAt);
    case LineRole:
        return line(row);
    case StatusRole:
        return int(status);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return task(row).name + u' ' + runtext::monthDayTime(startedAt) + u' ' + line(row);
    default:
        return {};
    }
}

} // namespace orvale
