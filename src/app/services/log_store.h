#pragma once

#include "services/durable_file.h"
#include "services/log_journal.h"
#include "services/log_list.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

namespace orvale {

// The execution logs on disk: logs.json (the file every reader sees, a JSON array newest first) plus the
// journal of the runs saved since it was last rewritten. A save appends to the journal; the journal is folded
// into logs.json now and then. Not thread-safe: its owner runs every call on one file strand.
class LogStore {
public:
    LogStore(QString logsPath, QString journalPath);

    // The runs of logs.json and the journal together, newest first. Never fails: a file that cannot be read
    // or is damaged yields what could be read, with the load's line on standard error and loadFailure() set.
    LogList load();
    std::optional<QString> loadFailure() const { return m_loadFailure; }

    // Durable when it returns, all with one sync. The first append of a store first folds a journal left by an
    // earlier process.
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
        std::optional<QString> damage;         // why logs.json is damaged
        bool baseCompact = true;               // logs.json is one line: its runs can be copied as they stand
        QList<QByteArray> records;             // the journal's records that decode, oldest first
        LogList logs;                          // the journal's runs, then those of logs.json
        QList<QByteArray> damagedRecords;      // the journal's lines that do not decode; kept aside by a fold
    };

    const State& current();
    State readState() const;
    State readFiles() const;
    bool isCurrent() const;
    bool alreadyFolded(const State& state) const;
    void writeBase(int fd, const State& state) const;
    // Replaces logs.json with the runs, their texts copied as they stand when the file was compact.
    void writeRuns(const LogList& runs, bool compact) const;
    void recover();
    void noteJournalGone();
    void noteFolded();

    QString m_logsPath;
    LogJournal m_journal;
    std::optional<State> m_state;
    std::optional<QString> m_loadFailure;
    std::optional<qint64> m_retention;
    bool m_recovered = false;
    qint64 m_journalBytes = 0;  // appended since the last fold
    QElapsedTimer m_journalAge; // since the first append after the last fold
};

} // namespace orvale
