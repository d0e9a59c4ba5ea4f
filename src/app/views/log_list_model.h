#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "services/log_list.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvale {

// The runs the log page lists: those in progress, then the stored ones, newest first, narrowed by a task and
// a status. A row holds only where its run is; its texts are made when the row is drawn, and a stored run's
// output is decoded only then (the latest few are kept).
class LogListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, TimeRole, LineRole, StatusRole };

    // A status filter key: "all", "success", "failed" or "running".
    struct Filter {
        std::optional<QString> taskId;
        QString status = QStringLiteral("all");
    };

    explicit LogListModel(QObject* parent = nullptr);

    // Lists the runs again from the state holder's lists. retention: the runs a task keeps, none for all.
    void setRuns(const LogList& logs, const QList<ExecutionLog>& live, const QList<Task>& tasks,
                 std::optional<qint64> retention, const Filter& filter);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The run of a row, its outputs decoded; fails when the stored text can no longer be read.
    ExecutionLog log(int row) const;
    // The task of a row's run, or the placeholder of a deleted task.
    Task task(int row) const;

    // What stands for a task that was deleted after its runs.
    static Task deletedTask(const QString& taskId);
    static bool passes(ExecutionStatus status, const QString& statusKey);

private:
    // The index in m_logs of a stored run's row.
    qsizetype stored(int row) const;
    QString line(int row) const;
    QString excerptSource(int row) const;

    LogList m_logs;
    QList<ExecutionLog> m_live; // the runs in progress that pass, first rows
    QList<qsizetype> m_stored;  // then these runs of m_logs
    QHash<QString, Task> m_tasks;
    mutable QCache<qsizetype, QString> m_outputs{512}; // stored run -> its first output line
};

} // namespace orvale
