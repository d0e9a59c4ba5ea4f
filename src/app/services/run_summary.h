#pragma once

#include "services/durable_file.h"
#include "services/log_list.h"
#include "utils/json.h"

#include <QHash>
#include <QString>
#include <array>
#include <optional>

namespace orvale {

// What `list` and the task page tell of each task's runs: its newest run and its runs counted by status.
// Kept in the derived file run_summary.json together with what it was made from, so that a reader knows
// whether it still tells the stored files: logs.json's stamp (inode, size, modification time), and the
// journal's inode and how many of its bytes were counted. The journal only grows between folds, so a summary
// whose logs.json is unchanged catches up by counting the journal's lines past those bytes; anything else
// (logs.json rewritten, the journal shorter or another file) makes it stale, and it is made anew from the
// stored files. Never the source of truth.
class RunSummary {
public:
    struct TaskRuns {
        LogList::Summary newest;
        std::array<qint64, 5> counts{}; // by ExecutionStatus

        qint64 count(ExecutionStatus status) const { return counts[size_t(status)]; }
        bool operator==(const TaskRuns&) const = default;
    };

    // The stored files a summary tells.
    struct Origin {
        std::optional<durable::Stamp> logs; // none when there was no logs.json
        quint64 journalInode = 0;           // 0 when no journal was counted
        qint64 journalBytes = 0;            // complete lines counted from the journal's start
        bool operator==(const Origin&) const = default;
    };

    // The summary of runs listed newest first.
    static RunSummary of(const LogList& runs, const Origin& origin);

    // Counts a run newer than every run counted so far.
    void addNewest(const LogList::Summary& run);
    // Counts runs listed newest first, older than every run counted so far.
    void addOlder(const LogList& runs);

    const TaskRuns* task(const QString& taskId) const;
    const QHash<QString, TaskRuns>& tasks() const { return m_tasks; }
    const Origin& origin() const { return m_origin; }
    Origin& origin() { return m_origin; }

    // The file's text, and the summary read from it; throws Error when it is not a summary's text.
    QByteArray toText() const;
    static RunSummary fromText(QByteArrayView text);

    bool operator==(const RunSummary&) const = default;

private:
    QHash<QString, TaskRuns> m_tasks;
    Origin m_origin;
};

} // namespace orvale
