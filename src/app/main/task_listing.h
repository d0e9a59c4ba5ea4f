#pragma once

#include "models/task.h"
#include "services/log_list.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace orvale {

// What `orvale list` tells about each task, like a timer list: when it fires next and how long until then,
// when its last run started and how it ended, whether it is enabled, its name and id. Soonest first; tasks
// that will not fire come last, in stored order.
class TaskListing {
public:
    struct Row {
        Task task;
        std::optional<DateTime> next;
        std::optional<LogList::Summary> last;
    };

    TaskListing(const QList<Task>& tasks, const LogList& logs, const DateTime& now);

    const QList<Row>& rows() const { return m_rows; }
    // A header and one aligned line per task.
    QStringList lines() const;
    // One object per task, for scripts.
    Json toJson() const;

    // When a task fires next by itself: none when it is disabled, its schedule cannot be read or never fires
    // again, or it is a once task without a time.
    static std::optional<DateTime> nextFire(const Task& task, const DateTime& now);

private:
    QList<Row> m_rows;
    DateTime m_now;
};

} // namespace orvale
