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
        if (retention && m_rows.size() >= *retention)
            break;
        m_rows.append({logs.summary(i), i, std::nullopt, false});
    }
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Row& a, const Row& b) { return a.summary.startedAt > b.summary.startedAt; });
    if (live)
        m_rows.prepend({summaryOf(*live), -1, live, true});
}

LogList::Summary LogRunListModel::summaryOf(const ExecutionLog& log) {
    return {log.id, log.taskId, log.startedAt, log.finishedAt, log.exitCode, log.status};
}

int LogRunListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LogRunListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LogList::Summary& run = m_rows[index.row()].summary;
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

ExecutionLog LogRunListModel::log(int row) const {
    const Row& found = m_rows[row];
    return found.run ? *found.run : m_logs.at(found.index);
}

int LogRunListModel::rowOf(const QString& id) const {
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (!m_rows[row].live && m_rows[row].summary.id == id)
            return int(row);
    return -1;
}

void LogRunListModel::updateLive(const ExecutionLog& run) {
    if (hasLiveRun())
        m_rows.first().run = run;
}

void LogRunListModel::finishLive(const ExecutionLog& log) {
    if (!hasLiveRun())
        return;
    m_rows.first() = {summaryOf(log), -1, log, false};
    Q_EMIT dataChanged(index(0), index(0));
}

} // namespace orvale
