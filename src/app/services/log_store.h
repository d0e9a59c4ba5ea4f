#pragma once

#include "services/durable_file.h"
#include "services/log_journal.h"
#include "services/log_list.h"
#include "services/run_summary.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

namespace orvale {

// The execution logs on disk: logs.json (the file every reader sees, a JSON array newest first) plus the
// journal of the runs saved since it was last rewritten. A save appends to the journal; the journal is folded
// into logs.json now and then. Beside them it keeps the derived run summary, so that what each task's runs
// come to is known without reading the history. Not thread-safe: its owner runs every call on one file
// strand.
class LogStore {
public:
    LogStore(QString logsPath, QString journalPath, QString summaryPath);

    // The runs of logs.json and the journal together, newest first. Never fails: a file that cannot be read
    // or is damaged yields what could be read, with the load's line on standard error and loadFailure() set.
    LogList load();
    std::optional<QString> loadFailure() const { return m_loadFailure; }
    // How many runs load() gives, every one of them read as load() reads it, without holding them all: a
    // stretch of logs.json at a time. A damaged or unreadable file is read whole as load() reads it, for its
    // line and loadFailure().
    qsizetype checkedCount();
    // Hands the runs of one task to add, decoded, newest first, as load() gives them, a stretch of logs.json
    // at a time: memory does not grow with the history. begin is called first, and again when the reading
    // starts over from a whole load (a damaged file, or another process replaced the files meanwhile).
    void forEachRunOf(const QString& taskId, const std::function<void()>& begin,
                      const std::function<void(const ExecutionLog&)>& add);

    // Each task's newest run and counts, as the files hold them now: read from the summary file and caught
    // up with the journal's newer lines, or made anew from the files when it is missing or stale. Never
    // fails, as load().
    RunSummary summary();

    // Durable when it returns, all with one sync. The first append of a store first folds a journal left by
    // an earlier process.
    void append(const QList<ExecutionLog>& logs);
    // Runs were appended since the last fold.
    bool hasAppended() const { return m_journalBytes > 0; }
    // The journal has grown big or old enough to be folded.
    bool foldDue() const;
    // Rewrites logs.json with the journal's runs in front and deletes the journal. A read error fails it and
    // leaves both files as they are; a damaged logs.json is kept aside first.
    void fold();
    // Removes the runs of one task, or all runs.
    void clear(const std::optional<QString>& taskId);
    // Runs kept per task whenever logs.json is rewritten (by a fold or a clear); none keeps all.
    void setRetention(std::optional<qint64> perTask) { m_retention = perTask; }

private:
    struct State {
        std::optional<durable::Stamp> base;    // logs.json as read; none when there is none
        std::optional<durable::Stamp> journal; // the journal as read; none when there is none
        qint64 journalEnd = 0;                 // the end of its last complete line as read
        std::optional<QString> damage;         // why logs.json is damaged
        bool baseCompact = true;               // logs.json is one line: its runs can be copied as they stand
        QList<QByteArray> records;             // the journal's records that decode, oldest first
        LogList logs;                          // the journal's runs, then those of logs.json
        QList<QByteArray> damagedRecords;      // the journal's lines that do not decode; kept aside by a fold
    };

    const State& current();
    State readState() const;
    State readFiles() const;
    bool readBaseByStretches(int fd, const std::shared_ptr<const LogList::Source>& file, State& state) const;
    State readJournal(State state) const;
    bool isCurrent() const;
    static bool alreadyFolded(const LogList& journal, const LogList& base);
    // journalEnd: where the journal's last complete line ended as read.
    bool readByStretches(const std::function<void(const LogList&)>& stretch,
                         qint64* journalEnd = nullptr) const;
    std::optional<RunSummary> summaryByStretches() const;
    void writeBase(int fd, const State& state) const;
    // Replaces logs.json with the runs, their texts copied as they stand when the file was compact.
    void writeRuns(const LogList& runs, bool compact) const;
    void recover();
    void noteJournalGone();
    void noteFolded();
    std::optional<RunSummary> readSummaryFile();
    bool catchUp(RunSummary& summary) const;
    void countAppended(const QList<ExecutionLog>& logs, const LogJournal::Appended& appended);
    void summarizeState();
    void dropUnreadState();
    void writeSummaryWhenDue();

    QString m_logsPath;
    LogJournal m_journal;
    QString m_summaryPath;
    std::optional<RunSummary> m_summary;               // as the files were when last looked at
    std::optional<RunSummary::Origin> m_summaryOnDisk; // what the summary file tells, as last read or written
    qint64 m_summaryFileSize = 0;
    std::optional<State> m_state;
    std::optional<QString> m_loadFailure;
    std::optional<qint64> m_retention;
    bool m_recovered = false;
    bool m_runsRead = false;    // load() gave runs: they are kept, and the runs appended after them
    qint64 m_journalBytes = 0;  // appended since the last fold
    QElapsedTimer m_journalAge; // since the first append after the last fold
};

} // namespace orvale
