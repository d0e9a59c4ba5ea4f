#include "services/log_store.h"

#include "services/mapped_file.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace orvale {

namespace {

// A journal is folded once it holds this much, or once its first run is this old.
constexpr qint64 kFoldBytes = 8 * 1024 * 1024;
constexpr qint64 kFoldAgeMilliseconds = 60 * 60 * 1000;
// The summary file is rewritten once the journal has grown this much past it, or by as much as the file
// holds, whichever is more: a reader catches up at most that much, and an append never costs a rewrite of a
// summary of many tasks.
constexpr qint64 kSummaryLagBytes = 256 * 1024;

const QString kLoadFailureLine = QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ");

// The records of the journal as a JSON array, newest first.
QByteArray newestFirstArray(const QList<QByteArray>& records) {
    QByteArray array("[");
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (array.size() > 1)
            array.append(',');
        array.append(*it);
    }
    array.append(']');
    return array;
}

// The journal's runs, newest first. Each line stands on its own: one that does not decode moves from records
// to damaged, and the lines around it still load.
LogList decodeJournal(QList<QByteArray>& records, QList<QByteArray>& damaged) {
    const auto decodes = [](const QByteArray& array) {
        try {
            LogList::fromArray(array);
            return true;
        } catch (const std::bad_alloc&) {
            throw; // too little memory says nothing about the line
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!decodes(newestFirstArray(records))) {
        QList<QByteArray> good;
        for (const QByteArray& record : std::as_const(records))
            (decodes('[' + record + ']') ? good : damaged).append(record);
        records = std::move(good);
    }
    return LogList::fromArray(newestFirstArray(records));
}

// Copies length bytes from offset of one file to the end of another, a chunk at a time.
void copyRange(int from, qint64 offset, qint64 length, int to, const QString& path) {
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (length > 0) {
        const ssize_t count =
            ::pread(from, chunk.data(), size_t(std::min<qint64>(length, chunk.size())), off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), path));
        durable::writeAll(to, {QByteArrayView(chunk.constData(), count)}, path);
        offset += count;
        length -= count;
    }
}

} // namespace

LogStore::LogStore(QString logsPath, QString journalPath, QString summaryPath)
    : m_logsPath(std::move(logsPath))
    , m_journal(std::move(journalPath))
    , m_summaryPath(std::move(summaryPath)) {}

LogList LogStore::load() {
    m_runsRead = true;
    try {
        const State& state = current();
        m_loadFailure = state.damage;
        if (state.damage)
            printErr(kLoadFailureLine + *state.damage);
        return state.logs;
    } catch (const std::exception& error) {
        m_state.reset();
        m_loadFailure = errorText(error);
        printErr(kLoadFailureLine + errorText(error));
        return {};
    }
}

bool LogStore::isCurrent() const {
    return m_state && m_state->base == durable::stampOf(m_logsPath) &&
           m_state->journal == durable::stampOf(m_journal.path());
}

const LogStore::State& LogStore::current() {
    if (!isCurrent()) {
        m_state.reset();
        m_state = readState();
        if (!m_state->damagedRecords.isEmpty())
            printErr(QStringLiteral("実行ログのジャーナルの読み込めない %1 行を読み飛ばしました: %2")
                         .arg(m_state->damagedRecords.size())
                         .arg(m_journal.path()));
    }
    return *m_state;
}

LogStore::State LogStore::readState() const {
    // A fold by another process between reading the two files would show its runs twice or not at all:
    // read again until logs.json stayed the same.
    for (int attempt = 1;; ++attempt) {
        State state = readFiles();
        if (state.base == durable::stampOf(m_logsPath) || attempt == 3)
            return state;
    }
}

LogStore::State LogStore::readFiles() const {
    State state;
    if (QFileInfo::exists(m_logsPath)) {
        const int fd = ::open(QFile::encodeName(m_logsPath).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), m_logsPath));
        auto file = LogList::fileSource(fd); // owns the descriptor from here on
        state.base = durable::stampOf(fd);
        if (readBaseByStretches(fd, file, state))
            return readJournal(std::move(state));
        const MappedFile mapped(fd, m_logsPath, LogList::kParserPadding);
        try {
            LogList::FileText read = LogList::fromFile(mapped.bytes(), std::move(file));
            state.logs = std::move(read.runs);
            state.baseCompact = read.compact;
        } catch (const FileReadError&) {
            throw;
        } catch (const std::bad_alloc&) {
            // Too little memory says nothing about the file either.
            throw FileReadError(QStringLiteral("メモリが足りないため実行ログを読み込めません: ") + m_logsPath);
        } catch (const std::exception& error) {
            state.damage = errorText(error);
        }
    }
    return readJournal(std::move(state));
}

// Most of a file is read a stretch at a time, so that no more than its runs are held at any moment; a file
// that is not a plain array of runs that read is left to the whole read, which says what is wrong with it.
bool LogStore::readBaseByStretches(int fd, const std::shared_ptr<const LogList::Source>& file, State& state) const {
    LogList runs;
    bool compact = false;
    const auto append = [&](const LogList& stretch) {
        LogList older = stretch;
        older.prependAll(runs);
        runs = std::move(older);
    };
    try {
        if (!LogList::readByStretches(fd, m_logsPath, file, append, &compact))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    state.logs = std::move(runs);
    state.baseCompact = compact;
    return true;
}

LogStore::State LogStore::readJournal(State state) const {
    state.journal = durable::stampOf(m_journal.path());
    LogJournal::Records read = m_journal.read();
    state.records = std::move(read.lines);
    state.journalEnd = read.end;
    if (state.records.isEmpty())
        return state;
    const LogList journal = decodeJournal(state.records, state.damagedRecords);
    if (!state.damage && alreadyFolded(journal, state.logs))
        state.records.clear(); // the journal is only deleted by the next fold
    else
        state.logs.prependAll(journal);
    return state;
}

void LogStore::append(const QList<ExecutionLog>& logs) {
    if (!m_recovered) {
        recover();
        m_recovered = true;
    }
    const bool known = isCurrent();
    QList<QByteArray> records;
    for (const ExecutionLog& log : logs)
        records.append(log.toText());
    const LogJournal::Appended appended = m_journal.append(records);
    for (const QByteArray& record : records)
        m_journalBytes += record.size() + 1;
    if (!m_journalAge.isValid())
        m_journalAge.start();
    if (known) {
        for (qsizetype i = 0; i < logs.size(); ++i) {
            m_state->logs.prepend(logs[i], records[i]);
            m_state->records.append(records[i]);
        }
        m_state->journal = durable::stampOf(m_journal.path());
        m_state->journalEnd = m_state->journal->size;
    } else {
        m_state.reset();
    }
    countAppended(logs, appended);
}

// A summary that counted the journal up to where these runs went is caught up with them as they stand,
// without reading them back; any other is caught up from the files.
void LogStore::countAppended(const QList<ExecutionLog>& logs, const LogJournal::Appended& appended) {
    const bool inStep = m_summary && appended.start >= 0 &&
                        m_summary->origin().journalBytes == appended.start &&
                        (appended.start == 0 || m_summary->origin().journalInode == appended.inode) &&
                        m_summary->origin().logs == durable::stampOf(m_logsPath);
    if (!inStep) {
        summary();
        return;
    }
    for (const ExecutionLog& log : logs)
        m_summary->addNewest(LogList::summaryOf(log));
    m_summary->origin().journalInode = appended.inode;
    m_summary->origin().journalBytes = appended.end;
    writeSummaryWhenDue();
}

// A journal found on the first append was left by a process that ended without folding it.
void LogStore::recover() {
    if (!QFileInfo::exists(m_journal.path()))
        return;
    try {
        fold();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログのジャーナルを logs.json に反映できませんでした: ") +
                 errorText(error));
        m_journal.dropTornTail();
        m_journalAge.start();
    }
}

bool LogStore::foldDue() const {
    return m_journalBytes >= kFoldBytes ||
           (m_journalAge.isValid() && m_journalAge.elapsed() >= kFoldAgeMilliseconds);
}

void LogStore::fold() {
    const State& state = current();
    if (!state.damagedRecords.isEmpty())
        durable::keepLinesAside(m_journal.path(), state.damagedRecords);
    if (state.records.isEmpty()) {
        if (state.journal)
            m_journal.remove(); // empty, only a torn line, or already in logs.json
        noteJournalGone();
        summarizeState();
        dropUnreadState();
        return;
    }
    if (state.damage)
        durable::keepAside(m_logsPath, *state.damage);
    LogList kept = state.logs;
    const bool trimmed = m_retention && kept.keepNewestPerTask(*m_retention);
    if (trimmed)
        writeRuns(kept, state.baseCompact);
    else
        durable::replace(m_logsPath, [&](int fd) { writeBase(fd, state); });
    m_journal.remove();
    noteFolded();
    if (trimmed)
        m_state->logs = kept;
    summarizeState();
    dropUnreadState();
}

void LogStore::noteJournalGone() {
    m_journalBytes = 0;
    m_journalAge.invalidate();
    if (!m_state)
        return;
    m_state->journal.reset();
    m_state->journalEnd = 0;
    m_state->records.clear();
}

void LogStore::noteFolded() {
    noteJournalGone();
    if (!m_state)
        return;
    m_state->base = durable::stampOf(m_logsPath);
    m_state->damage.reset();
    m_state->baseCompact = true;
}

// A crash between writing logs.json and deleting the journal leaves a journal whose runs logs.json already
// starts with; folding it again would store them twice.
bool LogStore::alreadyFolded(const LogList& journal, const LogList& base) {
    const qsizetype count = journal.size();
    if (count == 0 || base.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const LogList::Summary& newer = journal.summary(i);
        const LogList::Summary& older = base.summary(i);
        if (newer.id != older.id || newer.taskId != older.taskId || newer.startedAt != older.startedAt ||
            newer.finishedAt != older.finishedAt || newer.status != older.status ||
            newer.exitCode != older.exitCode)
            return false;
    }
    for (qsizetype i = 0; i < count; ++i)
        if (journal.at(i) != base.at(i))
            return false;
    return true;
}

qsizetype LogStore::checkedCount() {
    qsizetype count = 0;
    try {
        if (readByStretches([&](const LogList& runs) { count += runs.size(); })) {
            m_loadFailure.reset();
            return count;
        }
    } catch (const std::bad_alloc&) {
        // The whole load below says what too little memory means for the file.
    } catch (const FileReadError&) {
    }
    return load().size();
}

void LogStore::forEachRunOf(const QString& taskId, const std::function<void()>& begin,
                            const std::function<void(const ExecutionLog&)>& add) {
    const auto addRunsOf = [&](const LogList& runs) {
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (runs.entry(i).taskId == taskId)
                add(runs.at(i));
    };
    begin();
    try {
        if (readByStretches(addRunsOf)) {
            m_loadFailure.reset();
            return;
        }
    } catch (const std::bad_alloc&) {
    } catch (const FileReadError&) {
    }
    begin();
    addRunsOf(load());
}

// The runs as load() gives them, newest first, handed over a stretch at a time. False when load() has more
// to say: logs.json is damaged, a journal line does not decode, or another process replaced logs.json.
bool LogStore::readByStretches(const std::function<void(const LogList&)>& stretch, qint64* journalEnd) const {
    const std::optional<durable::Stamp> base = durable::stampOf(m_logsPath);
    LogJournal::Records read = m_journal.read();
    if (journalEnd)
        *journalEnd = read.end;
    QList<QByteArray> records = std::move(read.lines);
    QList<QByteArray> damaged;
    const LogList journal = decodeJournal(records, damaged);
    if (!damaged.isEmpty())
        return false;
    if (!base) {
        stretch(journal);
        return true;
    }
    const int fd = ::open(QFile::encodeName(m_logsPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Whether the journal is already at the start of logs.json (a fold cut short) is known once as many runs
    // of the file were read as the journal holds; until then they wait.
    LogList first;
    bool decided = false;
    const auto decide = [&] {
        if (!alreadyFolded(journal, first))
            stretch(journal);
        stretch(first);
        first = {};
        decided = true;
    };
    bool done = false;
    try {
        done = durable::stampOf(fd) == base &&
               LogList::readByStretches(fd, m_logsPath, nullptr, [&](const LogList& runs) {
                   if (decided)
                       return stretch(runs);
                   LogList older = runs;
                   older.prependAll(first);
                   first = std::move(older);
                   if (first.size() >= journal.size())
                       decide();
               });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (!done || durable::stampOf(m_logsPath) != base)
        return false;
    if (!decided)
        decide();
    return true;
}

// The new logs.json: the journal's runs, newest first, in front of the runs of the old file.
void LogStore::writeBase(int fd, const State& state) const {
    const QByteArray newer = newestFirstArray(state.records);
    durable::writeAll(fd, {QByteArrayView(newer).chopped(1)}, m_logsPath);
    const qsizetype older = state.logs.size() - state.records.size();
    if (older > 0 && state.baseCompact) {
        // The old file is the array that was read: its runs are copied as they stand, without decoding them.
        const int from = ::open(QFile::encodeName(m_logsPath).constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            throw FileReadError(durable::systemError(QStringLiteral("ファイルを読み込めません"), m_logsPath));
        const auto stamp = durable::stampOf(from);
        try {
            if (stamp != state.base)
                throw FileReadError(QStringLiteral("logs.json が書き込み中に外部で変更されました。"));
            durable::writeAll(fd, {","}, m_logsPath);
            copyRange(from, 1, stamp->size - 2, fd, m_logsPath);
        } catch (...) {
            ::close(from);
            throw;
        }
        ::close(from);
    } else {
        for (qsizetype i = state.records.size(); i < state.logs.size(); ++i) {
            const QByteArray text = state.logs.at(i).toText();
            durable::writeAll(fd, {",", text}, m_logsPath);
        }
    }
    durable::writeAll(fd, {"]"}, m_logsPath);
}

void LogStore::writeRuns(const LogList& runs, bool compact) const {
    durable::replace(m_logsPath, [&](int fd) {
        durable::writeAll(fd, {"["}, m_logsPath);
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const QByteArray text = compact ? runs.text(i) : runs.at(i).toText();
            durable::writeAll(fd, {i == 0 ? "" : ",", text}, m_logsPath);
        }
        durable::writeAll(fd, {"]"}, m_logsPath);
    });
}

void LogStore::clear(const std::optional<QString>& taskId) {
    fold();
    const State& state = current();
    if (state.damage)
        durable::keepAside(m_logsPath, *state.damage);
    LogList kept;
    if (taskId && !state.damage) {
        kept = state.logs;
        kept.removeTask(*taskId);
        if (m_retention)
            kept.keepNewestPerTask(*m_retention);
    }
    writeRuns(kept, state.baseCompact);
    m_state = State{durable::stampOf(m_logsPath), std::nullopt, 0, std::nullopt, true, {}, kept};
    summarizeState();
    dropUnreadState();
}

// The runs read for a fold or a clear, and the text of every run appended after it, would otherwise stay
// held until the next fold; a store whose runs nobody reads (the engine without screens) reads them again
// then.
void LogStore::dropUnreadState() {
    if (!m_runsRead)
        m_state.reset();
}

RunSummary LogStore::summary() {
    try {
        if (!m_summary)
            m_summary = readSummaryFile();
        if (!m_summary || !catchUp(*m_summary)) {
            m_summary.reset();
            if (isCurrent()) {
                summarizeState();
                return *m_summary;
            }
            m_summary = summaryByStretches();
            if (!m_summary) {
                const LogList runs = load();
                if (!m_state)
                    return RunSummary::of(runs, {}); // the files did not read: nothing to be current against
                summarizeState();
                return *m_summary;
            }
            m_summaryOnDisk.reset();
        }
        writeSummaryWhenDue();
        return *m_summary;
    } catch (const std::exception& error) {
        // Only the journal's newer lines were read here; load() says for itself why the files do not read.
        m_summary.reset();
        return RunSummary::of(load(), {});
    }
}

// The summary made from the files a stretch at a time, so that a process that holds no history need not read
// it all; none when a whole load has more to say.
std::optional<RunSummary> LogStore::summaryByStretches() const {
    RunSummary summary;
    RunSummary::Origin& origin = summary.origin();
    origin.logs = durable::stampOf(m_logsPath);
    const std::optional<durable::Stamp> journal = durable::stampOf(m_journal.path());
    const auto count = [&](const LogList& runs) { summary.addOlder(runs); };
    try {
        if (!readByStretches(count, &origin.journalBytes) || durable::stampOf(m_logsPath) != origin.logs)
            return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    // The journal's end is only trusted for the file that was looked at.
    const std::optional<durable::Stamp> after = durable::stampOf(m_journal.path());
    if (origin.journalBytes > 0 && (!journal || !after || journal->inode != after->inode))
        return std::nullopt;
    origin.journalInode = origin.journalBytes > 0 ? journal->inode : 0;
    return summary;
}

// A summary file that does not read is as good as none: it is made anew.
std::optional<RunSummary> LogStore::readSummaryFile() {
    m_summaryOnDisk.reset();
    if (!QFileInfo::exists(m_summaryPath))
        return std::nullopt;
    try {
        const QByteArray text = durable::readAll(m_summaryPath);
        RunSummary summary = RunSummary::fromText(text);
        m_summaryOnDisk = summary.origin();
        m_summaryFileSize = text.size();
        return summary;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Counts the journal's lines past those the summary counted. False when the summary no longer tells the
// files: logs.json was rewritten, or the journal is another file or shorter than what was counted.
bool LogStore::catchUp(RunSummary& summary) const {
    RunSummary::Origin& origin = summary.origin();
    if (origin.logs != durable::stampOf(m_logsPath))
        return false;
    const std::optional<durable::Stamp> journal = durable::stampOf(m_journal.path());
    if (!journal)
        return origin.journalBytes == 0;
    if ((origin.journalBytes > 0 && journal->inode != origin.journalInode) ||
        journal->size < origin.journalBytes)
        return false;
    if (journal->size > origin.journalBytes) {
        LogJournal::Records newer = m_journal.read(origin.journalBytes);
        // A fold by another process meanwhile replaced both files.
        if (origin.logs != durable::stampOf(m_logsPath))
            return false;
        QList<QByteArray> damaged;
        const LogList runs = decodeJournal(newer.lines, damaged);
        for (qsizetype i = runs.size() - 1; i >= 0; --i)
            summary.addNewest(runs.summary(i));
        origin.journalBytes = newer.end;
    }
    origin.journalInode = journal->inode;
    return true;
}

// The summary of the runs as just read or written, and the file with it.
void LogStore::summarizeState() {
    m_summary = RunSummary::of(m_state->logs, {m_state->base, m_state->journal ? m_state->journal->inode : 0,
                                               m_state->journal ? m_state->journalEnd : 0});
    m_summaryOnDisk.reset();
    writeSummaryWhenDue();
}

void LogStore::writeSummaryWhenDue() {
    const RunSummary::Origin& origin = m_summary->origin();
    if (m_summaryOnDisk && m_summaryOnDisk->logs == origin.logs &&
        (m_summaryOnDisk->journalBytes == 0 || m_summaryOnDisk->journalInode == origin.journalInode) &&
        origin.journalBytes - m_summaryOnDisk->journalBytes < std::max(kSummaryLagBytes, m_summaryFileSize))
        return;
    const QByteArray text = m_summary->toText();
    try {
        // Derived and checked against the files on every read: a crash may leave it old or torn, never wrong.
        durable::replaceUnsynced(m_summaryPath, {QByteArrayView(text)});
        m_summaryOnDisk = origin;
        m_summaryFileSize = text.size();
    } catch (const std::exception&) {
        // A folder this program may not write still has its answer; the next reader counts again.
    }
}

} // namespace orvale
