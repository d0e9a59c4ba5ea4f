#pragma once

#include "models/task.h"
#include "services/log_list.h"
#include "services/run_summary.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

namespace orvale {

// What `orvale list` tells about each task, like a timer list: when it fires next and how long until then,
// when its last run started and how it ended (and whether it was a catch-up), the fire time it last missed
// while no engine watched, its run conditions, whether it is enabled, its name and id. Soonest first; tasks
// that will not fire come last, in stored order; a cron task known never to fire says "never" and why.
class TaskListing {
public:
    // When a task fires next by itself; without a time, why it never will, when that is known.
    struct NextFire {
        std::optional<DateTime> at;
        QString whyNever;
    };

    struct Row {
        Task task;
        NextFire next;
        std::optional<LogList::Summary> last;
        std::optional<DateTime> missed; // catch-up off: the fire time last missed
    };

    // runs: each task's newest run; missed: per task, the fire time it last missed, as the engine recorded
    // it.
    TaskListing(const QList<Task>& tasks, const RunSummary& runs, const QMap<QString, DateTime>& missed,
                const DateTime& now);

    const QList<Row>& rows() const { return m_rows; }
    // A header and one aligned line per task.
    QStringList lines() const;
    // One object per task, for scripts.
    Json toJson() const;

    // No time when the task is disabled, is a once task without a time, or its cron expression never fires
    // again; only the last says why: the parse error, or the reason the expression can never fire.
    static NextFire nextFire(const Task& task, const DateTime& now);

private:
    QList<Row> m_rows;
    DateTime m_now;
};

} // namespace orvale
