#pragma once

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/task.h"
#include "models/watch_state.h"
#include "platform/network_source.h"
#include "platform/power_source.h"
#include "platform/wake_detector.h"
#include "services/cron_scheduler.h"
#include "services/process_executor.h"
#include "services/queued_run.h"
#include "services/ssh_executor.h"
#include "services/task_list.h"
#include "utils/async_semaphore.h"
#include "utils/clock.h"
#include "utils/file_strand.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orvale {

class NotificationService;
class RunStop;
class SleepPreventer;
class StorageService;

// Decides when tasks run and carries every run through one path: the per-task lock, the settings of the
// moment, the executor, retries, a stored log per attempt, one notification, disabling a finished once task,
// the start and end events, and the dependent tasks. Also watches for sleep and keeps the machine awake.
class SchedulerService : public QObject {
    Q_OBJECT
public:
    SchedulerService(StorageService& storage, NotificationService& notifications,
                     SleepPreventer& sleepPreventer,
                     std::shared_ptr<const Clock> clock = std::make_shared<Clock>(),
                     QObject* parent = nullptr);
    ~SchedulerService() override;

    // The task list in memory, shared with the state holder; every change of it goes through its change().
    TaskList& taskList() { return m_taskList; }

    QCoro::Task<> initScheduler();
    void scheduleTask(const Task& task);
    void cancelSchedule(const QString& id);
    void cancelAllSchedules();
    void runNow(Task task);
    bool isTaskRunning(const QString& id) const { return m_runningIds.contains(id); }
    // Ends the task's run in progress early (recorded as failed with the reason as the last stderr line; no
    // retry follows). False when the task is not running.
    bool stopRun(const QString& taskId, const QString& reason);
    // Ends every run in progress the same way, starts no run from now on, and returns once every run is
    // recorded. For quitting.
    QCoro::Task<> stopAllRuns(QString reason);
    QCoro::Task<> onSettingsChanged();

    // The run path. Gives the run's last log, or none when the run was skipped or broke off before one. A
    // catch-up run carries the latest fire time it stands in for, and its logs are marked with it. The lock
    // is taken at once; the run then waits for its turn as a queue entry.
    QCoro::Task<std::optional<ExecutionLog>>
    _executeWithConcurrencyLock(Task task, bool isManual = false,
                                std::optional<DateTime> missedFireTime = std::nullopt);
    QCoro::Task<> _disableOnceTask(QString id);

    QCoro::Task<> _triggerDependentTasks(QString parentId, ExecutionStatus status);
    static bool hasCircularDependency(const QList<Task>& tasks);

    QCoro::Task<> _updateSleepPrevention();
    QCoro::Task<> _updateHeartbeatTimer();
    void _startHeartbeatTimer();
    void _stopHeartbeatTimer();
    QCoro::Task<> _checkHeartbeat();
    QCoro::Task<> _handleWakeup();
    // Replaces how sleep is told from time passing (the platform's way by default).
    void setWakeDetector(std::unique_ptr<WakeDetector> detector);

    // Catch-up of cron fire times that passed unwatched. The watch ticks while the engine runs: it records
    // the minute it watched (for the next start) and, after a sleep, looks at the fire times the sleep
    // covered.
    void _checkWatch();
    // The action of a schedule: a cron firing is noted, so a wake does not catch up a fire time that fired.
    QCoro::Task<> runScheduled(const Task& task);
    // For each enabled cron task with a fire time after from and before to at which it did not fire: one
    // catch-up run when it asks for one (spaced apart across tasks), else the fire time is kept as missed.
    void _catchUpMissed(const DateTime& from, const DateTime& to);
    // The pause before the first catch-up and between two of them.
    void setCatchUpSpacing(std::chrono::milliseconds spacing) { m_catchUpSpacing = spacing; }
    // Per cron task whose catch-up is off: the latest fire time it missed, until it fires again.
    const QMap<QString, DateTime>& missedFireTimes() const { return m_watchState.missed; }

    // Replace where the run conditions are read from (the platform's sources by default).
    void setPowerSource(std::unique_ptr<PowerSource> source);
    void setNetworkSource(std::unique_ptr<NetworkSource> source);

    // How many attempts may run at once; more wait in a queue and start in order as slots free. Set from the
    // descriptor limit, which construction raises to its hard limit. Whatever the limit, only a few runs are
    // prepared for their start at a time; the others wait as queue entries.
    int runLimit() const { return m_runLimit; }
    void setRunLimit(int limit);
    static int runLimitFor(qint64 descriptors);

    // Runs and chain triggers still in progress; zero when everything started has ended.
    int pendingWork() const { return m_pendingWork; }

Q_SIGNALS:
    // The task-id stream: the start and the end of every run that is not manual. Delivered queued, so a
    // listener runs after the emitting code has moved on.
    void taskEvent(const QString& taskId);
    // pendingWork() fell to zero.
    void idle();
    // An attempt starts on its executor; its output follows through runOutput, its log through logStored.
    void attemptStarted(const QString& taskId);
    // A piece of a running attempt's output, as the executor reads it.
    void runOutput(const QString& taskId, const QString& chunk, bool isStderr);
    // An attempt's log was stored.
    void logStored(const orvale::ExecutionLog& log);
    // The run machinery failed (the settings could not be read, a log could not be stored); the run ends
    // with the control-error line, which error completes.
    void runControlFailed(const QString& taskId, const QString& error);
    // The last run in progress ended after stopAllRuns.
    void allRunsStopped();
    // missedFireTimes() changed.
    void missedFireTimesChanged();

private:
    // Each reader of the wake detector sees every second of sleep once.
    enum class WakeReader { heartbeat, watch };

    // Takes the lock and queues the run; false when it does not run (already running, or stopping).
    bool enqueueRun(Task task, bool isManual, std::optional<DateTime> missedFireTime,
                    std::shared_ptr<RunEnd> end);
    // Starts the run path of queued runs, in order, while a slot is free and few are being prepared.
    QCoro::Task<> startWaitingRuns();
    void requestWaitingRunsStart();
    bool canStartWaitingRun() const;
    void startFirstWaitingRun(std::shared_ptr<const FileStrand::Outcome<Settings>> settings);
    // The run path from the run's turn on, with the settings read for it. The slot is held for its first
    // attempt (none for a run stopped while it waited); preparing tells that the run counts among those being
    // prepared until its shell starts.
    QCoro::Task<> runQueued(QueuedRun run, std::shared_ptr<const FileStrand::Outcome<Settings>> settingsRead,
                            AsyncSemaphore::Permit slot, bool preparing);
    void releaseSlot(AsyncSemaphore::Permit& slot);
    void endPreparing(bool& preparing);
    // The last step of every run that took the lock, whether it ran or was dropped from the queue.
    void endRun(const QueuedRun& run, std::optional<ExecutionLog> log, bool chains);
    ExecutionLog unstartedLog(const Task& task, const QString& reason) const;
    // The steps of the run path take the run's task, settings and log by reference: each is awaited at once
    // by runQueued, whose frame holds them.
    // None when the executor dropped the run before it started.
    QCoro::Task<std::optional<ExecutionLog>> runAttempt(const Task& task, const Settings& settings,
                                                        std::shared_ptr<RunStop> stop,
                                                        const std::function<void()>& started);
    QCoro::Task<std::optional<QString>> storeLog(const Task& task, const ExecutionLog& log);
    void reportControlError(const Task& task, const QString& error);
    QCoro::Task<> notify(const Task& task, const ExecutionLog& log, const Settings& settings,
                         std::optional<QString> unrecorded);
    void storeTasksLater();
    QCoro::Task<> storeUnsavedTasks();
    ProcessExecutor::OutputCallback outputOf(const QString& taskId);
    QCoro::Task<std::optional<ExecutionLog>> runOverSsh(const Task& task, qint64 timeout,
                                                        std::shared_ptr<RunStop> stop);
    QCoro::Task<std::optional<QString>> unmetCondition(const Task& task);
    ExecutionLog skippedLog(const Task& task, const QString& reason) const;
    qint64 sleptFor(WakeReader reader);
    void startWatching(const DateTime& now);
    std::optional<DateTime> missedFireTimeOf(const Task& task, const DateTime& from,
                                             const DateTime& to) const;
    void queueCatchUp(const QString& taskId, const DateTime& missedFireTime, int place);
    void runCatchUp(const QString& taskId, const DateTime& missedFireTime);
    void noteFired(const Task& task, const DateTime& at);
    void recordWatchedMinute(const DateTime& now);
    QCoro::Task<> storeWatchState();
    void requestWatchStateStore();
    QCoro::Task<> fireCronEntry(const QString& taskId);
    void armOnceTimer(const Task& task, qint64 delayMilliseconds);
    void announce(const QString& taskId);
    void beginWork() { ++m_pendingWork; }
    void endWork();
    void requestSleepPreventionUpdate();

    StorageService& m_storage;
    NotificationService& m_notifications;
    SleepPreventer& m_sleepPreventer;
    std::shared_ptr<const Clock> m_clock;
    ProcessExecutor m_processExecutor;
    SshExecutor m_sshExecutor;
    CronScheduler m_cron;
    TaskList m_taskList;
    int m_runLimit;
    AsyncSemaphore m_runSlots;

    QHash<QString, CronScheduler::EntryId> m_cronEntries;
    QHash<QString, QPointer<QTimer>> m_onceTimers;
    QSet<QString> m_runningIds;
    std::deque<QueuedRun> m_runQueue;                    // locked, waiting for their turn
    QHash<QString, std::shared_ptr<RunStop>> m_runStops; // of the runs past the queue
    int m_preparing = 0;                                 // runs past the queue whose shell has not started
    bool m_waitingRunsStartRequested = false;
    bool m_startingWaitingRuns = false;
    bool m_stopped = false;
    std::unique_ptr<WakeDetector> m_wakeDetector;
    QPointer<QTimer> m_heartbeatTimer;
    std::optional<DateTime> m_lastHeartbeat;
    int m_pendingWork = 0;
    QTimer* m_tasksRetry;         // stores a task list whose last store failed
    int m_tasksRetryMilliseconds; // grows while the store keeps failing
    bool m_sleepUpdateRequested = false;
    QStringList m_announcements; // taskEvent ids waiting for their queued delivery

    std::array<qint64, 2> m_unseenSleep{}; // per WakeReader
    QPointer<QTimer> m_watchTimer;
    std::optional<DateTime> m_lastWatch; // the watch's last tick
    WatchState m_watchState;             // as last stored, or being stored
    bool m_watchStoreRequested = false;
    // Per cron task, the times its entry fired since the watch's last tick: a wake does not catch up those.
    QHash<QString, QList<DateTime>> m_firedSinceWatch;
    QSet<QString> m_catchUpsDue; // waiting for their start
    std::chrono::milliseconds m_catchUpSpacing;
    std::unique_ptr<PowerSource> m_powerSource;
    std::unique_ptr<NetworkSource> m_networkSource;
};

} // namespace orvale
