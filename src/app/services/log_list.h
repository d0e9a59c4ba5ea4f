#pragma once

#include "models/execution_log.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvale {

// The stored runs, newest first, in a compact form: what a list of runs shows (times, status, exit code) is
// at hand, while each run's id and outputs stay as stored text until they are asked for.
// A value: copies share their data, and a copy never sees later changes of the original.
class LogList {
public:
    // One run as a list shows it.
    struct Summary {
        QString id;
        QString taskId;
        DateTime startedAt;
        std::optional<DateTime> finishedAt;
        std::optional<qint64> exitCode;
        ExecutionStatus status = ExecutionStatus::running;
        std::optional<DateTime> missedFireTime; // set on a catch-up run
        bool operator==(const Summary&) const = default;
    };

    // Where the stored text of runs lives: bytes in memory, or a file read again when a run is opened.
    class Source;

    // What is held of every run: its summary but the id, which would be a string of its own per run and is
    // read from the run's text when asked for.
    struct Entry {
        QString taskId; // shared by the runs of a task
        DateTime startedAt;
        std::optional<DateTime> finishedAt;
        std::optional<qint64> exitCode;
        std::optional<DateTime> missedFireTime;
        ExecutionStatus status = ExecutionStatus::running;
        bool idEscaped = false; // the id's text has escapes and is decoded as JSON
        quint32 idStart = 0;    // of the id's text (without its quotes) in the record's text
        quint32 idLength = 0;
        const Source* source = nullptr; // kept alive by the chunk or list holding the entry
        qint64 offset = 0;              // of the record's text in its source
        qint64 length = 0;
    };

    qsizetype size() const { return m_newer.size() + m_olderSize; }
    bool isEmpty() const { return size() == 0; }
    // What a list shows of the run; its id is read from the stored text.
    Summary summary(qsizetype index) const;
    QString id(qsizetype index) const;
    // What is held of the run: its summary but the id.
    const Entry& entry(qsizetype index) const;

    // The run's text as stored: one JSON object.
    QByteArray text(qsizetype index) const;
    // The whole run, its outputs decoded from the stored text; fails when that text can no longer be read.
    ExecutionLog at(qsizetype index) const;
    // Every run decoded, newest first.
    QList<ExecutionLog> toList() const;
    // The ids of the tasks that have runs.
    QSet<QString> taskIds() const;
    // The runs of one task decoded, in stored order.
    QList<ExecutionLog> ofTask(const QString& taskId) const;

    // The room the parser reads past the end of a text.
    static constexpr qsizetype kParserPadding = 64;

    // What reading a file's text found: its runs, and whether the text is compact (no whitespace between its
    // tokens), so that its runs may be copied as they stand when the file is rewritten.
    struct FileText;

    // Reads the runs of a logs.json text: a JSON array of log objects. Fails with the validation's or the
    // building's message when the text is damaged. The text must have kParserPadding readable bytes behind
    // it; it is not kept: outputs are read from the file when needed, the text standing at sourceOffset in it.
    static FileText fromFile(QByteArrayView paddedText, std::shared_ptr<const Source> file,
                             qint64 sourceOffset = 0);
    // The same for a text in memory, which the list keeps.
    static LogList fromArray(QByteArray bytes);
    // Reads a logs.json file a stretch of runs at a time, each stretch read as fromFile reads a file and
    // handed to stretch in file order: the text read is dropped after each stretch. The runs keep their texts
    // in memory, or, given the file's source, read them from the file when needed. False when the file is
    // not a plain array of objects or a stretch does not read (some stretches may have been handed over by
    // then); fromFile then tells why. compact: as FileText's. Throws FileReadError when the file cannot be read.
    static bool readByStretches(int fd, const QString& path, const std::shared_ptr<const Source>& file,
                                const std::function<void(const LogList&)>& stretch, bool* compact = nullptr);
    // A file source: the opened file the text was read from.
    static std::shared_ptr<const Source> fileSource(int fd);

    // What a list shows of a run.
    static Summary summaryOf(const ExecutionLog& log);
    // The index of this run (its id, task and start), searched from the newest; none when there is no such run.
    std::optional<qsizetype> indexOf(const Summary& run) const;

    // The run, stored as its text (json::dump of its toJson()), in front of the others.
    void prepend(const ExecutionLog& log, QByteArray text);
    // The other list's runs, newer than these, in front of them.
    void prependAll(const LogList& newer);
    void removeTask(const QString& taskId);
    // Keeps each task's newest runs up to the limit (in list order) and drops its older ones. False when
    // nothing was beyond the limit; the list is then left as it was.
    bool keepNewestPerTask(qint64 limit);

private:
    // Runs that no longer change, shared by every copy of a list: a copy costs the few newest runs only.
    struct Chunk {
        QList<Entry> entries;
        QList<std::shared_ptr<const Source>> sources;
    };
    // The runs of a file are read into chunks of this size.
    static constexpr qsizetype kChunkSize = 16384;

    static Entry entryOf(const Summary& summary);
    // Notes where the id stands in the run's text.
    static void locateId(const ExecutionLog& log, const QByteArray& text, Entry& entry);
    void freezeNewer();
    void addChunk(std::shared_ptr<const Chunk> chunk); // behind the others
    // Keeps the runs keep accepts, in order, in one chunk.
    void keepOnly(const std::function<bool(qsizetype)>& keep);

    QList<Entry> m_newer; // the newest runs, newest first
    QList<std::shared_ptr<const Source>> m_newerSources;
    QList<std::shared_ptr<const Chunk>> m_older; // then these, newer chunks first
    QList<qsizetype> m_olderStarts;              // where each chunk starts among the older runs
    qsizetype m_olderSize = 0;
};

struct LogList::FileText {
    LogList runs;
    bool compact = false;
};

} // namespace orvale
