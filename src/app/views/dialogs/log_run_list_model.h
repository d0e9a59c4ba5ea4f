#pragma once

#include "models/execution_log.h"
#include "services/log_list.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace orvale {

// The runs of one task in its detail dialog, latest start first: taken once when the dialog opens, with the
// task's run in progress (if any) at the top. Rows know a run's times and status; its id and outputs are read
// when asked.
class LogRunListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TimeRole = Qt::UserRole + 1, StatusRole };

    // retention: the runs a task keeps, none for all.
    LogRunListModel(const LogList& logs, const QString& taskId, std::optional<ExecutionLog> live,
                    std::optional<qint64> retention, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // What a row shows. A stored run's id is not read when the list is made: only rowOf reads ids.
    struct Shown {
        DateTime startedAt;
        std::optional<DateTime> finishedAt;
        ExecutionStatus status = ExecutionStatus::running;
    };
    const Shown& shown(int row) const { return m_rows[row].shown; }
    // The run with its outputs; fails when its stored text can no longer be read.
    ExecutionLog log(int row) const;
    // The row of the run with that id, or -1 (also when the stored runs can no longer be read).
    int rowOf(const QString& id) const;

    // The top row is the run in progress.
    bool hasLiveRun() const { return !m_rows.isEmpty() && m_rows.first().live; }
    // The run in progress as it stands now.
    void updateLive(const ExecutionLog& run);
    // The run in progress ended with this log: the top row shows it from now on.
    void finishLive(const ExecutionLog& log);

private:
    struct Row {
        Shown shown;
        qsizetype index = -1;            // in m_logs, when the run is read from there
        std::optional<ExecutionLog> run; // the run itself otherwise
        bool live = false;
    };
    static Row rowFor(const ExecutionLog& log, bool live);
    std::optional<QString> idOf(const Row& row) const;

    LogList m_logs;
    QList<Row> m_rows;
};

} // namespace orvale
