#pragma once

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "utils/file_strand.h"
#include "utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMutex>
#include <QString>
#include <optional>

namespace simdjson::dom {
class array;
}

namespace orvale {

// The only reader and writer of the data folder. Every file is read whole and replaced whole through a
// durable atomic write; operations on one file run in order, off the event loop.
class StorageService {
public:
    explicit StorageService(QString dataDirectory);

    // The data folder, created with its parents on first use.
    QString appSupportDirectory();

    QCoro::Task<QList<Task>> loadTasks();
    QCoro::Task<> saveTasks(QList<Task> tasks);

    QCoro::Task<Settings> loadSettings();
    QCoro::Task<> saveSettings(Settings settings);

    QCoro::Task<QList<ExecutionLog>> loadLogs();
    QCoro::Task<> saveLog(ExecutionLog log);
    QCoro::Task<> clearLogs(std::optional<QString> taskId);

    QCoro::Task<QList<SshProfile>> loadSshProfiles();
    QCoro::Task<> saveSshProfiles(QList<SshProfile> profiles);

    static void _validateTasks(const Json& root);
    static void _validateSettings(const Json& root);
    static void _validateLogs(const simdjson::dom::array& array);
    static void _validateSshProfiles(const Json& root);

private:
    // What the file held when it was last read or written here; valid while the file's identity is unchanged.
    struct FileStamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // The text of logs.json as last read or written, so a save writes the old text behind the new entry
    // instead of encoding every log again.
    struct LogText {
        QByteArray base;         // a compact JSON array
        QList<QByteArray> newer; // entries saved since, newest first
        QList<QByteArrayView> pieces() const;
    };
    struct LogCache {
        FileStamp stamp;
        QList<ExecutionLog> logs;
        std::optional<LogText> text; // none when the file was not compact
    };

    static std::optional<FileStamp> stampOf(const QString& path);

    QString _getFile(const QString& name);
    void _writeAtomic(const QString& name, QByteArrayView text);
    void _writeAtomic(const QString& name, const QList<QByteArrayView>& pieces);

    QList<Task> readTasks();
    void writeTasks(const QList<Task>& tasks);
    void writeTaskMirrors(const QList<Task>& tasks);
    Settings readSettings();
    void writeSettings(const Settings& settings);
    QList<ExecutionLog> readLogs();
    void writeLogs(QList<ExecutionLog> logs, LogText text);
    void prependLog(const ExecutionLog& log);
    void removeLogs(const std::optional<QString>& taskId);
    QList<SshProfile> readSshProfiles();
    void writeSshProfiles(const QList<SshProfile>& profiles);

    QString m_dataDirectory;
    QMutex m_directoryMutex;
    bool m_directoryReady = false;

    std::optional<LogCache> m_logCache; // touched only by jobs of m_logsStrand

    // Last, so they are destroyed first: each waits for its pending jobs, which use the members above.
    FileStrand m_tasksStrand;
    FileStrand m_settingsStrand;
    FileStrand m_logsStrand;
    FileStrand m_profilesStrand;
};

} // namespace orvale
