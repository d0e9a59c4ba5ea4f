#pragma once

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/task_recipe.h"
#include "services/git_service.h"
#include "services/log_list.h"
#include "services/notification_service.h"
#include "services/run_summary.h"
#include "services/task_list.h"
#include "utils/async_semaphore.h"
#include "utils/date_time.h"
#include "utils/log_exporter.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace orvale {

class SchedulerService;
class StorageService;
class TrayService;

// The application state holder: the lists every screen shows, and every change a person makes. After a change
// it stores, reschedules, refreshes the tray icon, tells the screens (changed()), and commits the data folder
// with a readable description.
class TaskProvider : public QObject {
    Q_OBJECT
public:
    // What is held of the stored runs: the list the screens show beside each task's newest run and counts,
    // or, in a program without screens, the newest runs and counts only (logs() then stays empty). Without
    // screens no task's git history is looked at either: only a task card shows whether it has one.
    enum class Runs { listed, summarized };

    TaskProvider(StorageService& storage, SchedulerService& scheduler, TrayService& tray,
                 Runs runs = Runs::listed, QObject* parent = nullptr);
    ~TaskProvider() override;

    const QList<Task>& tasks() const;
    // The stored runs, newest first; a run's outputs are decoded when it is opened (LogList::at).
    const LogList& logs() const { return m_logs; }
    // Each task's newest run and its runs counted by status.
    const RunSummary& runSummary() const { return m_runSummary; }
    // The attempts in progress, newest first, each as a running log with the output it printed so far (the
    // latest part of a long one). One leaves this list when its log is stored; none is ever written here.
    QList<ExecutionLog> liveRuns() const;
    std::optional<ExecutionLog> liveRun(const QString& taskId) const;
    const QList<SshProfile>& sshProfiles() const { return m_sshProfiles; }
    const Settings& settings() const { return m_settings; }
    // Three at random, from those that run on this system while there are enough of them; chosen on first
    // use, which only the window makes, and kept for the session.
    const QList<TaskRecipe>& recommendedRecipes() const;
    // Absent until loadInitialData has run.
    GitService* git() const { return m_git.get(); }

    bool isTaskRunning(const QString& taskId) const;
    bool hasSuccessfulExecution(const QString& taskId) const;
    bool hasHistory(const QString& taskId) const { return m_taskHistoryFlags.value(taskId, false); }
    // Per cron task whose catch-up is off: the fire time it last missed while the engine was not watching.
    const QMap<QString, DateTime>& missedFireTimes() const;

    QCoro::Task<> loadInitialData();
    QCoro::Task<> reloadTasks();
    QCoro::Task<> reloadLogs();
    QCoro::Task<> createTask(Task task);
    // Adds several tasks as one change: one store and one commit with the description.
    QCoro::Task<> createTasks(QList<Task> tasks, QString description);
    QCoro::Task<> updateTask(Task task);
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<> toggleTaskEnabled(QString taskId, bool enabled);
    QCoro::Task<> runTaskNow(QString taskId);
    // Ends the task's run in progress, recorded as failed with stopReason() as its last stderr line. False
    // when the task is not running.
    bool stopTask(const QString& taskId);
    static QString stopReason() { return QStringLiteral("ユーザーにより停止されました"); }
    QCoro::Task<> updateSettings(Settings settings);

    QCoro::Task<> checkTaskHistories(QList<Task> tasks);
    QCoro::Task<> checkSingleTaskHistory(QString taskId);
    QCoro::Task<QList<GitHistoryItem>> getTaskHistory(QString taskId);
    QCoro::Task<> rollbackTask(QString taskId, QString hash);
    QCoro::Task<QString> exportLogs(QString taskId, ExportFormat format);
    QCoro::Task<> clearLogs(std::optional<QString> taskId);
    QCoro::Task<> createOrUpdateSshProfile(QString authType, QString host, QString id, QString name,
                                           QString passphrase, QString password, qint64 port,
                                           QString privateKey, QString username);
    QCoro::Task<> saveSshProfile(SshProfile profile);
    QCoro::Task<> deleteSshProfile(QString profileId);

    QCoro::Task<> _updateTrayIcon();
    QCoro::Task<> _triggerGitCommitAndPush(QString description);

Q_SIGNALS:
    // Listeners redraw: something the screens show has changed.
    void changed();
    // A run in progress printed more; its entry of liveRuns() already holds the chunk.
    void liveOutput(const QString& taskId, const QString& chunk, bool isStderr);

private:
    QCoro::Task<> loadRuns();
    void requestRunRefresh();
    void startLiveRun(const QString& taskId);
    void addLiveOutput(const QString& taskId, const QString& chunk, bool isStderr);
    void endLiveRun(const QString& taskId);
    void onTaskEvent(const QString& taskId);
    QCoro::Task<> refreshAfterRun();
    QCoro::Task<> runShown(Task task);
    std::optional<Task> storedTask(const QString& taskId) const;
    QCoro::Task<> storeAndReschedule(Task task, TaskList::Edit edit);
    void checkEditLock(const Task& edited) const;
    bool gitReady() const { return m_git && m_git->isAvailable(); }
    bool showsHistory() const { return m_runs == Runs::listed && gitReady(); }
    static QString taskFilePath(const QString& taskId);

    StorageService& m_storage;
    SchedulerService& m_scheduler;
    TrayService& m_tray;
    NotificationService m_notifications;
    std::unique_ptr<GitService> m_git;

    TaskList& m_tasks; // the scheduler's, changed only through its change()
    Runs m_runs;
    // A person's changes run one after another, each to its commit, so every commit holds its own change.
    AsyncSemaphore m_changes{1};
    LogList m_logs;
    RunSummary m_runSummary;
    QHash<QString, ExecutionLog> m_liveRuns; // by task: a task has one run at a time
    QList<SshProfile> m_sshProfiles;
    Settings m_settings = Settings::defaultSettings();
    QHash<QString, bool> m_taskHistoryFlags;
    QString m_historyHead; // the head the flags were last computed at
    bool m_runRefreshRequested = false;
    mutable std::optional<QList<TaskRecipe>> m_recommendedRecipes;
};

} // namespace orvale
