/*
 * Supplies the run list with one task's stored runs, latest first, and a run in progress above
 * them. A row keeps the few values that are painted plus either a position in the log list or the
 * run itself, so log() fetches a stored run only when it is asked for. updateLive and finishLive
 * work on row 0, where the live run sits.
 */
#include "views/dialogs/log_run_list_model.h"

#include "views/run_texts.h"

#include <algorithm>

namespace orvale {

LogRunListModel::LogRunListModel(const LogList& logs, const QString& taskId, std::optional<ExecutionLog> live,
                                 std::optional<qint64> retention, QObject* parent)
    : QAbstractListModel(parent)
    , m_logs(logs) {
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (logs.entry(i).taskId != taskId)
            continue;
        // The limit counts stored runs only: with a limit of 3, five stored runs and a live one,
        // the list has 4 rows.
        if (retention && m_rows.size() >= *retention)
            break;
        const LogList::Entry& run = logs.entry(i);
        m_rows.append({{run.startedAt, run.finishedAt, run.status}, i, std::nullopt, false});
    }
    // Runs with equal starts keep their order from the log list. The live run is prepended after
    // the sort, which guarantees it row 0.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Row& a, const Row& b) { return a.shown.startedAt > b.shown.startedAt; });
    if (live)
        m_rows.prepend(rowFor(*live, true));
}

// The position -1 is never used, as log() and idOf() look at the run held in the row first.
LogRunListModel::Row LogRunListModel::rowFor(const ExecutionLog& log, bool live) {
    return {{log.startedAt, log.finishedAt, log.status}, -1, log, live};
}

int LogRunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LogRunListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Shown& run = m_rows[index.row()].shown;
    switch (role) {
    case TimeRole:
        return runtext::monthDayTime(run.startedAt);
    case StatusRole:
        return int(run.status);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return runtext::monthDayTime(run.startedAt) + u' ' + runtext::statusName(run.status);
    default:
        return {};
    }
}

// row must be between 0 and rowCount() - 1.
ExecutionLog LogRunListModel::log(int row) const {
    const Row& found = m_rows[row];
    return found.run ? *found.run : m_logs.at(found.index);
}

int LogRunListModel::rowOf(const QString& id) const {
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        const Row& found = m_rows[row];
        if (!found.live && idOf(found) == id)
            return int(row);
    }
    return -1;
}

// A stored run's id is read from its text, which another program may have changed since the load: such a
// run is no longer the one asked for.
std::optional<QString> LogRunListModel::idOf(const Row& row) const {
    if (row.run)
        return row.run->id;
    try {
        return m_logs.id(row.index);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Emits nothing, because the painted time and status stay as they were.
void LogRunListModel::updateLive(const ExecutionLog& run) {
    if (hasLiveRun())
        m_rows.first().run = run;
}

// The row is replaced in place, so the view keeps its selection and only repaints.
void LogRunListModel::finishLive(const ExecutionLog& log) {
    if (!hasLiveRun())
        return;
    m_rows.first() = rowFor(log, false);
    Q_EMIT dataChanged(index(0), index(0));
}

} // namespace orvale
