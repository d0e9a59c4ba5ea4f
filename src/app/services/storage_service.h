#pragma once

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/watch_state.h"
#include "platform/file_watch.h"
#include "services/durable_file.h"
#include "services/log_list.h"
#include "services/log_store.h"
#include "services/run_summary.h"
#include "utils/file_strand.h"
#include "utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvale {

// The only reader and writer of the data folder. Every file is read whole and replaced whole through a
// durable atomic write; operations on one file run in order, off the event loop.
class StorageService {
public:
    explicit StorageService(QString dataDirectory);
    // Folds the journal when this storage saved runs, so a clean exit leaves every run in logs.json.
    ~StorageService();

    // The data folder, created with its parents on first use.
    QString appSupportDirectory();
    // Removes the unique temporary files of writes that a crash cut short. Only for the process that holds
    // the folder: another's may be writing one at this moment.
    void removeLeftoverTemporaryFiles();

    QCoro::Task<QList<Task>> loadTasks();
    QCoro::Task<> saveTasks(QList<Task> tasks);

    QCoro::Task<Settings> loadSettings();
    // The read loadSettings() awaits, for a caller that awaits it in its own frame (FileStrand::valueOf
    // gives its result): thousands of runs starting at once then hold no frames of their own for it.
    FileStrand::Pending<Settings> settingsRead();
    QCoro::Task<> saveSettings(Settings settings);

    // Every run of logs.json and its journal, each decoded whole.
    QCoro::Task<QList<ExecutionLog>> loadLogs();
    // The same runs in their compact form: outputs are decoded when a run is opened.
    QCoro::Task<LogList> loadLogList();
    // How many runs loadLogList() gives, each read as it reads them, without holding them all; a file that
    // does not load sets loadFailure() as that load does.
    QCoro::Task<qsizetype> checkLogs();
    // Hands the runs of one task, decoded, newest first, to add one at a time as they are read, without
    // holding the history; begin comes first and again whenever the reading starts over. Both are called on
    // the storage's thread for the logs.
    QCoro::Task<> readLogsOf(QString taskId, std::function<void()> begin,
                             std::function<void(const ExecutionLog&)> add);
    // Each task's newest run and counts by status, from the derived summary file without reading the history
    // (made anew from the files when it is missing or stale).
    QCoro::Task<RunSummary> loadRunSummary();
    // Durable when it returns: the run is appended to the journal, which is folded into logs.json now and
    // then. Runs saved while none of them is being written yet are written together (during a burst of ends
    // after gathering for a few milliseconds); their saves resume together, on the thread that made the
    // store, while it lives. A clear or fold asked for later takes them along.
    QCoro::Task<> saveLog(ExecutionLog log);
    QCoro::Task<> clearLogs(std::optional<QString> taskId);
    // Folds the journal into logs.json, so other programs see every run; for a clean exit. Fails (and leaves
    // both files as they are) when logs.json cannot be read or written.
    QCoro::Task<> foldLogJournal();

    QCoro::Task<QList<SshProfile>> loadSshProfiles();
    QCoro::Task<> saveSshProfiles(QList<SshProfile> profiles);

    // The engine's derived record of what it watched; empty when the file is missing or unreadable.
    QCoro::Task<WatchState> loadWatchState();
    QCoro::Task<> saveWatchState(WatchState state);

    // Why the last load of the file (logs.json, ssh_profiles.json) failed, or none when it loaded. Those loads
    // never fail to their callers; this tells a checker that the file did not load.
    std::optional<QString> loadFailure(const QString& name) const;

    // One element of the tasks array.
    static void _validateTask(const Json& element);
    static void _validateSettings(const Json& root);
    static void _validateSshProfiles(const Json& root);

private:
    static QList<Task> tasksOfFile(QByteArrayView text);
    QString _getFile(const QString& name);
    void _writeAtomic(const QString& name, QByteArrayView text);
    void _writeAtomic(const QString& name, const QList<QByteArrayView>& pieces);

    QList<Task> readTasks();
    void writeTasks(const QList<Task>& tasks);
    void writeTaskMirrors(const QList<Task>& tasks);
    bool writeMirror(const QString& path, const QByteArray& content);
    void reportUnusableId(const QString& failureLine, const QString& id);
    Settings readSettings();
    void writeSettings(const Settings& settings);
    LogStore& logStore(); // made on first use, when the data folder is known
    struct LogBatch;
    std::shared_ptr<LogBatch> joinLogBatch(ExecutionLog log);
    void postLogBatch(const std::shared_ptr<LogBatch>& batch);
    void postGatheringLogBatch();
    void storeLogBatch(const std::shared_ptr<LogBatch>& batch);
    LogList readLogs();
    void foldJournalOrSay();
    QList<SshProfile> readSshProfiles();
    static QList<SshProfile> decodeSshProfiles(const QByteArray& bytes);
    void writeSshProfiles(const QList<SshProfile>& profiles);

    // A damaged file is kept under another name before anything replaces it, and its owner is told.
    void keepAsideWhenDamaged(const QString& name, const std::function<void(const QByteArray&)>& decode);
    void recordLoad(const QString& name, const std::optional<QString>& failure);

    QString m_dataDirectory;
    QMutex m_directoryMutex;
    bool m_directoryReady = false;

    std::optional<LogStore> m_logStore; // touched only by jobs of m_logsStrand
    std::shared_ptr<LogBatch> m_openLogBatch; // the last batch saved into; touched only by the savers' thread
    // Lives in the savers' thread: the batches' savers resume there.
    std::unique_ptr<QObject> m_savedLogsReceiver;
    struct ParsedSettings {
        durable::Stamp stamp;
        Settings settings;
    };
    struct SettingsLoad {
        FileStrand::Pending<Settings> pending;
        std::atomic_bool begun = false;
        // Set by the job when it read the file with its changes watched from before.
        std::atomic_bool watched = false;
        quint64 changesBefore = 0; // the changes seen when it was asked for
    };
    bool isCurrent(const SettingsLoad& load) const;
    struct {
        // settings.json as last parsed, while its stamp holds; touched only by jobs of m_settingsStrand.
        std::optional<ParsedSettings> parsed;
        // The last read: the callers share it until it begins, and after it ends while the file is unchanged;
        // touched only by the callers' thread.
        std::shared_ptr<SettingsLoad> last;
        quint64 changes = 0; // the changes of the file seen so far; the callers' thread only
    } m_settingsRead;
    FileWatch m_settingsWatch; // armed by the reads, looked at by the callers
    // The runs kept per task, as settings.json was last read or written here; 0 keeps all.
    std::atomic<qint64> m_logRetention{0};
    QSet<QString> m_reportedIds;        // touched only by jobs of m_tasksStrand
    mutable QMutex m_failuresMutex;
    QHash<QString, QString> m_loadFailures; // file name -> why its last load failed

    // Last, so they are destroyed first: each waits for its pending jobs, which use the members above.
    FileStrand m_tasksStrand;
    FileStrand m_settingsStrand;
    FileStrand m_logsStrand;
    FileStrand m_profilesStrand;
    FileStrand m_watchStrand;
};

} // namespace orvale
