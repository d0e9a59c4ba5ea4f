#include "services/scheduler_service.h"

#include "platform/descriptor_limit.h"
#include "platform/platform_factory.h"
#include "services/cron_task_text.h"
#include "services/missed_fire.h"
#include "services/notification_service.h"
#include "services/run_record.h"
#include "services/run_stop.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "utils/console.h"
#include "utils/error.h"
#include "utils/file_strand.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

namespace orvale {

namespace {

constexpr int kHeartbeatMilliseconds = 10'000;
constexpr qint64 kWakeGapSeconds = 30;
// A QTimer counts in int milliseconds; a once task further ahead is re-armed in steps of a day.
constexpr qint64 kLongestTimerMilliseconds = 24LL * 3600 * 1000;
// A task list that could not be stored is tried again after this, twice as long after each failure, up to
// the longest pause.
constexpr int kFirstTasksRetryMilliseconds = 1000;
constexpr int kLongestTasksRetryMilliseconds = 60'000;
// The watch's tick; a wake shows at the first tick after it.
constexpr int kWatchMilliseconds = 10'000;
// Catch-up runs start this long after the start or the wake, and this far apart, so a wake does not start
// everything at once.
constexpr std::chrono::milliseconds kCatchUpSpacing = std::chrono::seconds(5);
// A start watched nothing of the minute the engine last recorded after that minute's end.
constexpr qint64 kWatchedMinuteMicros = 59LL * 1'000'000;
// Runs past the queue whose shell has not started yet: enough to keep the executor's starts busy, so a burst
// waits as queue entries rather than as suspended runs.
constexpr int kRunsPrepared = 8;

bool satisfies(DependencyRule rule, ExecutionStatus status) {
    switch (rule) {
    case DependencyRule::success:
        return status == ExecutionStatus::success;
    case DependencyRule::failed:
        return status == ExecutionStatus::failed;
    case DependencyRule::completed:
        return true;
    }
    return false;
}

bool dependsOn(const Task& task, const QString& parentId, ExecutionStatus status) {
    return std::any_of(task.dependencies.cbegin(), task.dependencies.cend(),
                       [&](const TaskDependency& dependency) {
                           return dependency.parentTaskId == parentId && satisfies(dependency.rule, status);
                       });
}

QString quoted(const Task& task) {
    return u'"' + task.name + u'"';
}

// As the wake rescue writes a time: local, a space between date and time, milliseconds.
QString spacedTime(const DateTime& time) {
    return time.toIsoString().replace(u'T', u' ');
}

DateTime minuteOf(const DateTime& time) {
    return DateTime(time.year(), time.month(), time.day(), time.hour(), time.minute());
}

QCoro::Task<> noRun() {
    co_return;
}

} // namespace

SchedulerService::SchedulerService(StorageService& storage, NotificationService& notifications,
                                   SleepPreventer& sleepPreventer, std::shared_ptr<const Clock> clock,
                                   QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_notifications(notifications)
    , m_sleepPreventer(sleepPreventer)
    , m_clock(std::move(clock))
    , m_cron(m_clock)
    , m_taskList(storage)
    , m_runLimit(runLimitFor(raiseDescriptorLimit()))
    , m_runSlots(m_runLimit)
    , m_wakeDetector(createWakeDetector(m_clock))
    , m_tasksRetry(new QTimer(this))
    , m_tasksRetryMilliseconds(kFirstTasksRetryMilliseconds)
    , m_catchUpSpacing(kCatchUpSpacing)
    , m_powerSource(createPowerSource())
    , m_networkSource(createNetworkSource()) {
    m_tasksRetry->setSingleShot(true);
    connect(m_tasksRetry, &QTimer::timeout, this, [this] { storeUnsavedTasks(); });
}

SchedulerService::~SchedulerService() = default;

// A local run holds about eight descriptors while it starts (three pipes, the start pipe, the process
// descriptor); some are kept for everything else the program opens.
int SchedulerService::runLimitFor(qint64 descriptors) {
    constexpr qint64 kReserved = 256;
    constexpr qint64 kPerRun = 8;
    return int(std::clamp<qint64>((descriptors - kReserved) / kPerRun, 1, std::numeric_limits<int>::max()));
}

void SchedulerService::setRunLimit(int limit) {
    m_runLimit = limit;
    m_runSlots.setSlots(limit);
}

// ---- schedules

QCoro::Task<> SchedulerService::initScheduler() {
    try {
        co_await m_taskList.load();
        m_watchState = co_await m_storage.loadWatchState();
        const DateTime now = m_clock->now();
        for (const Task& task : m_taskList.tasks())
            if (task.enabled)
                scheduleTask(task);
        m_watchState.missed.removeIf(
            [this](QMap<QString, DateTime>::iterator entry) { return !m_taskList.find(entry.key()); });
        if (m_watchState.lastWatched)
            _catchUpMissed(DateTime::fromInstantMicros(m_watchState.lastWatched->toInstantMicros() +
                                                       kWatchedMinuteMicros),
                           now);
        startWatching(now);
        co_await _updateSleepPrevention();
        co_await _updateHeartbeatTimer();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("スケジューラの初期化中にエラーが発生しました: ") + errorText(error));
    }
}

void SchedulerService::scheduleTask(const Task& task) {
    cancelSchedule(task.id);
    if (!task.enabled)
        return;
    if (task.scheduleType == ScheduleType::cron) {
        if (!task.cronExpression || task.cronExpression->isEmpty())
            return;
        try {
            const CronSchedule schedule = CronSchedule::parse(*task.cronExpression);
            if (const QString warning = cron_task_text::warning(task, schedule); !warning.isEmpty())
                printErr(warning);
            m_cronEntries.insert(
                task.id, m_cron.schedule(schedule, [this, id = task.id] { return fireCronEntry(id); }));
        } catch (const std::exception& error) {
            printErr(cron_task_text::parseError(task, errorText(error)));
            return;
        }
    } else {
        if (!task.runAt)
            return;
        const qint64 delay = m_clock->now().millisecondsTo(*task.runAt);
        if (delay < 0)
            return;
        armOnceTimer(task, delay);
    }
    requestSleepPreventionUpdate();
}

void SchedulerService::armOnceTimer(const Task& task, qint64 delayMilliseconds) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const bool partial = delayMilliseconds > kLongestTimerMilliseconds;
    timer->setInterval(int(std::min(delayMilliseconds, kLongestTimerMilliseconds)));
    // Like a cron entry, the timer holds the task's id and runs the task as the list has it.
    connect(timer, &QTimer::timeout, this, [this, id = task.id, partial, timer] {
        if (m_onceTimers.value(id) != timer)
            return; // replaced or cancelled meanwhile
        const Task* task = m_taskList.lookup(id);
        if (!partial) {
            if (task)
                runScheduled(*task);
            return;
        }
        m_onceTimers.remove(id);
        timer->deleteLater();
        if (task && task->runAt)
            armOnceTimer(*task, std::max<qint64>(0, m_clock->now().millisecondsTo(*task->runAt)));
    });
    m_onceTimers.insert(task.id, timer);
    timer->start();
}

// An entry holds its task's id, not a copy of the task: the list holds the one copy, and the run takes the
// task as the list has it when the entry fires. A task no longer in the list does not run.
QCoro::Task<> SchedulerService::fireCronEntry(const QString& taskId) {
    const Task* task = m_taskList.lookup(taskId);
    return task ? runScheduled(*task) : noRun();
}

// Not a coroutine itself: a run waiting for its turn then holds one small frame for its end and a queue
// entry.
QCoro::Task<> SchedulerService::runScheduled(const Task& task) {
    if (task.scheduleType == ScheduleType::cron)
        noteFired(task, m_clock->now());
    auto end = std::make_shared<RunEnd>();
    if (!enqueueRun(task, false, std::nullopt, end))
        end->finish(std::nullopt);
    return RunEnd::ended(std::move(end));
}

void SchedulerService::cancelSchedule(const QString& id) {
    bool cancelled = false;
    if (const auto entry = m_cronEntries.find(id); entry != m_cronEntries.end()) {
        m_cron.cancel(*entry);
        m_cronEntries.erase(entry);
        cancelled = true;
    }
    if (const auto timer = m_onceTimers.find(id); timer != m_onceTimers.end()) {
        if (*timer) {
            // Stopped now: a due timeout may otherwise still come before the deferred deletion.
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        m_onceTimers.erase(timer);
        cancelled = true;
    }
    if (cancelled)
        requestSleepPreventionUpdate();
}

void SchedulerService::cancelAllSchedules() {
    for (const QString& id : m_cronEntries.keys())
        cancelSchedule(id);
    for (const QString& id : m_onceTimers.keys())
        cancelSchedule(id);
}

void SchedulerService::runNow(Task task) {
    enqueueRun(std::move(task), true, std::nullopt, nullptr);
}

bool SchedulerService::stopRun(const QString& taskId, const QString& reason) {
    if (const auto stop = m_runStops.value(taskId)) {
        stop->request(reason);
        return true;
    }
    const auto queued = std::find_if(m_runQueue.begin(), m_runQueue.end(),
                                     [&](const QueuedRun& run) { return run.task.id == taskId; });
    if (queued == m_runQueue.end())
        return false;
    // First in the queue, and out of it with the next settings read, needing no slot: it ends without
    // starting, recorded like a run stopped before its shell started.
    QueuedRun run = std::move(*queued);
    m_runQueue.erase(queued);
    m_runQueue.push_front(std::move(run));
    const auto stop = std::make_shared<RunStop>();
    stop->request(reason);
    m_runStops.insert(taskId, stop);
    startWaitingRuns();
    return true;
}

QCoro::Task<> SchedulerService::stopAllRuns(QString reason) {
    m_stopped = true;
    cancelAllSchedules();
    // The queued runs end never started and without a log, as the runs still waiting for a slot do.
    for (const QueuedRun& run : std::exchange(m_runQueue, {}))
        endRun(run, std::nullopt, false);
    m_runSlots.cancelWaiting();
    m_processExecutor.dropWaitingStarts();
    for (const auto& stop : std::as_const(m_runStops))
        stop->request(reason);
    // Awaited once: a signal awaited in a loop would have a second queued delivery reach an awaiter gone.
    if (!m_runningIds.isEmpty())
        co_await qCoro(this, &SchedulerService::allRunsStopped);
}

QCoro::Task<> SchedulerService::onSettingsChanged() {
    co_await _updateSleepPrevention();
    co_await _updateHeartbeatTimer();
}

// ---- the run path

QCoro::Task<std::optional<ExecutionLog>>
SchedulerService::_executeWithConcurrencyLock(Task task, bool isManual,
                                              std::optional<DateTime> missedFireTime) {
    auto end = std::make_shared<RunEnd>();
    if (!enqueueRun(std::move(task), isManual, std::move(missedFireTime), end))
        end->finish(std::nullopt);
    return RunEnd::wait(std::move(end));
}

bool SchedulerService::enqueueRun(Task task, bool isManual, std::optional<DateTime> missedFireTime,
                                  std::shared_ptr<RunEnd> end) {
    if (m_stopped)
        return false;
    if (m_runningIds.contains(task.id)) {
        printErr(
            QStringLiteral("警告: タスク %1 (ID: %2) は現在実行中であるため、多重起動をスキップしました。")
                .arg(quoted(task), task.id));
        return false;
    }
    m_runningIds.insert(task.id);
    beginWork();
    if (!isManual)
        announce(task.id);
    m_runQueue.push_back(QueuedRun{std::move(task), isManual, std::move(missedFireTime), std::move(end)});
    startWaitingRuns();
    return true;
}

// Detached: catches everything. One at a time: the settings are read once for the runs it then starts, each
// in the order they came. Every run's attempt thus sees the settings as they were just before it.
QCoro::Task<> SchedulerService::startWaitingRuns() {
    if (std::exchange(m_startingWaitingRuns, true))
        co_return;
    // A quit may drop the queue during the read, and the scheduler go before it ends.
    const QPointer<SchedulerService> self(this);
    try {
        while (canStartWaitingRun()) {
            const auto settings =
                std::make_shared<const FileStrand::Outcome<Settings>>(co_await m_storage.settingsRead());
            if (!self)
                co_return;
            while (canStartWaitingRun())
                startFirstWaitingRun(settings);
        }
    } catch (const std::exception& error) {
        printErr(QStringLiteral("タスクの起動待ちを処理できません: ") + errorText(error));
    }
    m_startingWaitingRuns = false;
}

// A run stopped in the queue needs neither a slot nor a place among the runs being prepared.
bool SchedulerService::canStartWaitingRun() const {
    return !m_runQueue.empty() && (m_runStops.contains(m_runQueue.front().task.id) ||
                                   (m_preparing < kRunsPrepared && m_runSlots.available() > 0));
}

void SchedulerService::startFirstWaitingRun(std::shared_ptr<const FileStrand::Outcome<Settings>> settings) {
    QueuedRun run = std::move(m_runQueue.front());
    m_runQueue.pop_front();
    if (m_runStops.contains(run.task.id)) {
        runQueued(std::move(run), std::move(settings), AsyncSemaphore::Permit(), false);
        return;
    }
    ++m_preparing;
    m_runStops.insert(run.task.id, std::make_shared<RunStop>());
    runQueued(std::move(run), std::move(settings), m_runSlots.tryAcquire(), true);
}

// Once for the slots and starts freed in one turn of the loop, and never inside the step that freed them.
void SchedulerService::requestWaitingRunsStart() {
    if (std::exchange(m_waitingRunsStartRequested, true))
        return;
    // A queued call, not a zero timer: no timer is registered and woken per freed slot.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_waitingRunsStartRequested = false;
            startWaitingRuns();
        },
        Qt::QueuedConnection);
}

void SchedulerService::releaseSlot(AsyncSemaphore::Permit& slot) {
    if (!slot)
        return;
    slot = AsyncSemaphore::Permit();
    requestWaitingRunsStart();
}

void SchedulerService::endPreparing(bool& preparing) {
    if (!std::exchange(preparing, false))
        return;
    --m_preparing;
    requestWaitingRunsStart();
}

// Detached by whoever takes the run out of the queue: catches everything.
QCoro::Task<> SchedulerService::runQueued(QueuedRun run,
                                          std::shared_ptr<const FileStrand::Outcome<Settings>> settingsRead,
                                          AsyncSemaphore::Permit slot, bool preparing) {
    const Task& task = run.task;
    const std::shared_ptr<RunStop> stop = m_runStops.value(task.id);
    const std::function<void()> started = [this, &preparing] { endPreparing(preparing); };
    std::optional<ExecutionLog> log;
    std::optional<QString> unrecorded; // why the last attempt's log could not be stored
    bool chains = true;
    try {
        if (settingsRead->error)
            std::rethrow_exception(settingsRead->error);
        const Settings& settings = *settingsRead->value;
        std::optional<QString> unmet;
        if (!run.isManual)
            unmet = co_await unmetCondition(task);
        if (unmet) {
            // Not run: recorded and reported like a failure, but nothing is retried or chained.
            releaseSlot(slot);
            log = skippedLog(task, *unmet);
            log->missedFireTime = run.missedFireTime;
            chains = false;
            unrecorded = co_await storeLog(task, *log);
        }
        for (qint64 attempt = 0; !unmet;) {
            std::optional<ExecutionLog> outcome;
            if (attempt > 0)
                slot = co_await m_runSlots.acquire();
            if (slot && !stop->isRequested())
                outcome = co_await runAttempt(task, settings, stop, started);
            else if (attempt == 0 && stop->isRequested() && !m_stopped)
                outcome = unstartedLog(task, stop->reason());
            // Held for the attempt only: the slot is free again while the log is stored.
            releaseSlot(slot);
            endPreparing(preparing);
            if (!outcome)
                break; // dropped from the queue, or stopped while it waited
            log = std::move(outcome);
            log->missedFireTime = run.missedFireTime;
            unrecorded = co_await storeLog(task, *log);
            if (unrecorded || (log->exitCode == 0 && log->status == ExecutionStatus::success) ||
                attempt >= task.retryCount || stop->isRequested())
                break;
            ++attempt;
            printErr(QStringLiteral("タスク ") + quoted(task) + QStringLiteral(" (ID: ") + task.id +
                     QStringLiteral(") の実行が失敗しました。") + QString::number(task.retryInterval) +
                     QStringLiteral("秒後にリトライします (試行 %1/%2)").arg(attempt).arg(task.retryCount));
            // A precise timer: a coarse one may end the pause up to 5 % early.
            QTimer pause;
            pause.setSingleShot(true);
            pause.setTimerType(Qt::PreciseTimer);
            pause.start(std::chrono::seconds(
                std::clamp<qint64>(task.retryInterval, 0, std::numeric_limits<int>::max() / 1000)));
            // A stop ends the pause, and with it the run.
            connect(stop.get(), &RunStop::requested, &pause, [&pause] { pause.start(0); });
            co_await pause;
            if (stop->isRequested())
                break;
        }
        endPreparing(preparing);
        // No log: dropped while quitting before its first attempt started; nothing to report.
        if (log) {
            co_await notify(task, *log, settings, unrecorded);
            if (!run.isManual && task.scheduleType == ScheduleType::once)
                co_await _disableOnceTask(task.id);
        }
    } catch (const std::exception& error) {
        reportControlError(task, errorText(error));
    }
    releaseSlot(slot);
    endPreparing(preparing);
    endRun(run, std::move(log), chains);
}

void SchedulerService::endRun(const QueuedRun& run, std::optional<ExecutionLog> log, bool chains) {
    const QString& id = run.task.id;
    m_runningIds.remove(id);
    m_runStops.remove(id);
    if (m_stopped && m_runningIds.isEmpty())
        Q_EMIT allRunsStopped();
    if (!run.isManual)
        announce(id);
    if (log && chains)
        _triggerDependentTasks(id, log->status);
    endWork();
    if (run.end)
        run.end->finish(std::move(log));
}

// As the executor records a run stopped before its shell started.
ExecutionLog SchedulerService::unstartedLog(const Task& task, const QString& reason) const {
    RunRecord record(task.id, [](const QString&, bool) {});
    record.appendLine(reason, true);
    return record.close(ExecutionStatus::failed);
}

// The first condition of the task that does not hold, as its skipped log says it.
QCoro::Task<std::optional<QString>> SchedulerService::unmetCondition(const Task& task) {
    if (task.requireAcPower) {
        const bool mains = co_await m_powerSource->onMainsPower();
        if (!mains)
            co_return QStringLiteral(
                "実行条件を満たしていないため、実行しませんでした: AC電源に接続されていません。");
    }
    if (task.requireNetwork && !m_networkSource->isReachable())
        co_return QStringLiteral(
            "実行条件を満たしていないため、実行しませんでした: ネットワークに接続されていません。");
    co_return std::nullopt;
}

ExecutionLog SchedulerService::skippedLog(const Task& task, const QString& reason) const {
    ExecutionLog log;
    log.id = RunRecord::newLogId();
    log.taskId = task.id;
    log.startedAt = m_clock->now();
    log.finishedAt = log.startedAt;
    log.stderr = reason + u'\n';
    log.status = ExecutionStatus::skipped;
    return log;
}

void SchedulerService::setPowerSource(std::unique_ptr<PowerSource> source) {
    m_powerSource = std::move(source);
}

void SchedulerService::setNetworkSource(std::unique_ptr<NetworkSource> source) {
    m_networkSource = std::move(source);
}

// A log that cannot be stored ends the run's attempts with the control-error line; the run still reports,
// disables a finished once task and starts its chain, since it did run. Gives the store's error, if any.
QCoro::Task<std::optional<QString>> SchedulerService::storeLog(const Task& task, const ExecutionLog& log) {
    try {
        co_await m_storage.saveLog(log);
        Q_EMIT logStored(log);
        co_return std::nullopt;
    } catch (const std::exception& error) {
        const QString failure = errorText(error);
        reportControlError(task, failure);
        co_return failure;
    }
}

void SchedulerService::reportControlError(const Task& task, const QString& error) {
    printErr(QStringLiteral("タスク %1 の実行制御エラー: %2").arg(quoted(task), error));
    Q_EMIT runControlFailed(task.id, error);
}

// The notice of a run that could not be recorded says so in every channel: in the text the person wrote for
// the notice and in the run's error output.
QCoro::Task<> SchedulerService::notify(const Task& task, const ExecutionLog& log, const Settings& settings,
                                       std::optional<QString> unrecorded) {
    if (task.notifyMethod == NotifyMethod::none)
        co_return; // nothing is sent: no copies of the task and the log for it
    Task noticeTask = task;
    ExecutionLog noticeLog = log;
    if (unrecorded) {
        const QString line = QStringLiteral("実行ログを保存できませんでした: ") + *unrecorded;
        noticeTask.customNotificationBody =
            task.customNotificationBody && !task.customNotificationBody->isEmpty()
                ? *task.customNotificationBody + u'\n' + line
                : line;
        if (!noticeLog.stderr.isEmpty() && !noticeLog.stderr.endsWith(u'\n'))
            noticeLog.stderr += u'\n';
        noticeLog.stderr += line + u'\n';
    }
    co_await m_notifications.sendNotification(
        std::move(noticeTask), std::move(noticeLog), settings.globalSlackWebhookUrl,
        settings.globalDiscordWebhookUrl, settings.globalLineNotifyToken, settings.globalCustomWebhookUrl);
}

// Not a coroutine: the copies of the task and the settings that the executor takes would otherwise stay in
// one more frame for as long as the attempt waits for its start and runs.
QCoro::Task<std::optional<ExecutionLog>> SchedulerService::runAttempt(const Task& task,
                                                                      const Settings& settings,
                                                                      std::shared_ptr<RunStop> stop,
                                                                      const std::function<void()>& started) {
    Q_EMIT attemptStarted(task.id);
    if (task.runTarget == u"ssh") {
        started(); // a session of its own, nothing to wait for
        return runOverSsh(task, settings.defaultTimeout, std::move(stop));
    }
    return m_processExecutor.execute(task, settings.customExecutionPaths, settings.encryptedEnv,
                                     outputOf(task.id), settings.defaultTimeout, std::move(stop), started);
}

// Hands a running attempt's output on to whoever shows it; the stored log is built by the executor alone.
ProcessExecutor::OutputCallback SchedulerService::outputOf(const QString& taskId) {
    return [this, taskId](const QString& chunk, bool isStderr) { Q_EMIT runOutput(taskId, chunk, isStderr); };
}

QCoro::Task<std::optional<ExecutionLog>> SchedulerService::runOverSsh(const Task& task, qint64 timeout,
                                                                      std::shared_ptr<RunStop> stop) {
    QString failure;
    try {
        const QList<SshProfile> profiles = co_await m_storage.loadSshProfiles();
        const auto profile = std::find_if(profiles.cbegin(), profiles.cend(),
                                          [&](const SshProfile& p) { return task.sshProfileId == p.id; });
        if (profile == profiles.cend())
            throw Error(QStringLiteral("Exception: 指定されたSSH接続プロファイル (ID: %1) が見つかりません。")
                            .arg(task.sshProfileId.value_or(QStringLiteral("null"))));
        co_return co_await m_sshExecutor.execute(task, *profile, outputOf(task.id), timeout, std::move(stop));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    ExecutionLog log;
    log.taskId = task.id;
    log.startedAt = m_clock->now();
    log.finishedAt = log.startedAt;
    log.exitCode = -1;
    log.stderr = QStringLiteral("SSHリモート実行エラー: ") + failure;
    log.status = ExecutionStatus::failed;
    co_return log;
}

QCoro::Task<> SchedulerService::_disableOnceTask(QString id) {
    try {
        if (!m_taskList.find(id))
            co_return;
        const DateTime now = m_clock->now();
        const TaskList::Edit disable = [id, now](QList<Task>& tasks) {
            const auto found =
                std::find_if(tasks.begin(), tasks.end(), [&](const Task& task) { return task.id == id; });
            if (found == tasks.end())
                return false;
            *found = found->copyWith({.enabled = false, .updatedAt = now});
            return true;
        };
        cancelSchedule(id);
        co_await m_taskList.change(disable);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("Onceタスクの自動無効化処理に失敗しました: ") + errorText(error));
        // The list in memory holds the change: it must reach the disk, or a restart would run the task again.
        if (m_taskList.unsaved())
            storeTasksLater();
    }
}

void SchedulerService::storeTasksLater() {
    if (!m_tasksRetry->isActive())
        m_tasksRetry->start(m_tasksRetryMilliseconds);
}

// Detached from the retry timer: catches everything.
QCoro::Task<> SchedulerService::storeUnsavedTasks() {
    try {
        co_await m_taskList.storeIfUnsaved();
        m_tasksRetryMilliseconds = kFirstTasksRetryMilliseconds;
    } catch (const std::exception& error) {
        printErr(QStringLiteral("タスク定義を保存できません。後で再試行します: ") + errorText(error));
        m_tasksRetryMilliseconds = std::min(2 * m_tasksRetryMilliseconds, kLongestTasksRetryMilliseconds);
        storeTasksLater();
    }
}

// The events of one turn of the loop are delivered together, in order, by one queued call.
void SchedulerService::announce(const QString& taskId) {
    m_announcements.append(taskId);
    if (m_announcements.size() > 1)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (const QString& id : std::exchange(m_announcements, {}))
                Q_EMIT taskEvent(id);
        },
        Qt::QueuedConnection);
}

void SchedulerService::endWork() {
    if (--m_pendingWork == 0)
        Q_EMIT idle();
}

// ---- chains

QCoro::Task<> SchedulerService::_triggerDependentTasks(QString parentId, ExecutionStatus status) {
    if (m_stopped)
        co_return; // nothing starts any more: a quit does not look through every task for each run it ends
    beginWork();
    try {
        QList<Task> dependents = m_taskList.dependentsOf(parentId);
        dependents.removeIf(
            [&](const Task& task) { return !task.enabled || !dependsOn(task, parentId, status); });
        for (const Task& task : dependents) {
            printOut(QStringLiteral(
                         "チェーン実行条件充足: 先行タスク %1 (%2) -> 後続タスク %3 (%4) を起動します。")
                         .arg(parentId, textForm(status), quoted(task), task.id));
            enqueueRun(task, false, std::nullopt, nullptr);
        }
    } catch (const std::exception& error) {
        printErr(QStringLiteral("チェーン実行処理中にエラーが発生しました: ") + errorText(error));
    }
    endWork();
    co_return;
}

bool SchedulerService::hasCircularDependency(const QList<Task>& tasks) {
    QHash<QString, QStringList> parents;
    for (const Task& task : tasks) {
        QStringList ids;
        for (const TaskDependency& dependency : task.dependencies)
            ids.append(dependency.parentTaskId);
        parents.insert(task.id, ids);
    }
    QSet<QString> visited;
    QSet<QString> onPath;
    const std::function<bool(const QString&)> visit = [&](const QString& id) {
        if (onPath.contains(id))
            return true;
        if (visited.contains(id))
            return false;
        visited.insert(id);
        onPath.insert(id);
        for (const QString& parent : parents.value(id))
            if (visit(parent))
                return true;
        onPath.remove(id);
        return false;
    };
    return std::any_of(tasks.cbegin(), tasks.cend(), [&](const Task& task) { return visit(task.id); });
}

// ---- sleep and wake

// Scheduling or cancelling each of many tasks asks for an update; each would read both files again, one
// after the other, and start-up would wait behind all of them. A burst of requests is served by one update on
// the next turn of the loop, which reads the files as they are then.
void SchedulerService::requestSleepPreventionUpdate() {
    if (m_sleepUpdateRequested)
        return;
    m_sleepUpdateRequested = true;
    QTimer::singleShot(0, this, [this] {
        m_sleepUpdateRequested = false;
        _updateSleepPrevention();
    });
}

QCoro::Task<> SchedulerService::_updateSleepPrevention() {
    // Also started without being awaited: the scheduler may be gone when the settings are read.
    const QPointer<SchedulerService> self(this);
    try {
        const Settings settings = co_await m_storage.loadSettings();
        if (!self)
            co_return;
        const QList<Task>& tasks = m_taskList.tasks();
        const bool anyEnabled =
            std::any_of(tasks.cbegin(), tasks.cend(), [](const Task& task) { return task.enabled; });
        if (settings.preventSleep && anyEnabled)
            co_await m_sleepPreventer.enable();
        else
            m_sleepPreventer.disable();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("スリープ防止状態の更新中にエラーが発生しました: ") + errorText(error));
    }
}

QCoro::Task<> SchedulerService::_updateHeartbeatTimer() {
    try {
        const Settings settings = co_await m_storage.loadSettings();
        if (settings.executeMissedTasksOnWake)
            _startHeartbeatTimer();
        else
            _stopHeartbeatTimer();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("ハートビートタイマーの状態更新エラー: ") + errorText(error));
    }
}

void SchedulerService::setWakeDetector(std::unique_ptr<WakeDetector> detector) {
    m_wakeDetector = std::move(detector);
    m_unseenSleep = {};
}

qint64 SchedulerService::sleptFor(WakeReader reader) {
    const qint64 slept = m_wakeDetector->check();
    for (qint64& unseen : m_unseenSleep)
        unseen += slept;
    return std::exchange(m_unseenSleep[std::size_t(reader)], 0);
}

void SchedulerService::_startHeartbeatTimer() {
    if (m_heartbeatTimer)
        return;
    m_lastHeartbeat = m_clock->now();
    sleptFor(WakeReader::heartbeat); // sleep counts from now
    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(kHeartbeatMilliseconds);
    connect(m_heartbeatTimer, &QTimer::timeout, this, [this] { _checkHeartbeat(); });
    m_heartbeatTimer->start();
    printOut(QStringLiteral("スリープ復帰監視用ハートビートタイマーを開始しました。"));
}

void SchedulerService::_stopHeartbeatTimer() {
    if (!m_heartbeatTimer)
        return;
    delete m_heartbeatTimer;
    m_lastHeartbeat.reset();
    printOut(QStringLiteral("スリープ復帰監視用ハートビートタイマーを停止しました。"));
}

// A wake is told by the detector (on Linux the kernel's count of time suspended, so a loop too busy to tick
// on time is never taken for sleep); the line still reports the wall-clock gap between the heartbeats.
QCoro::Task<> SchedulerService::_checkHeartbeat() {
    const DateTime now = m_clock->now();
    const qint64 slept = sleptFor(WakeReader::heartbeat);
    if (m_lastHeartbeat) {
        const qint64 gap = m_lastHeartbeat->millisecondsTo(now) / 1000;
        if (slept >= kWakeGapSeconds) {
            printOut(QStringLiteral(
                         "スリープからの復帰を検知しました (経過時間: %1秒)。再スケジュールを開始します。")
                         .arg(gap));
            co_await _handleWakeup();
        }
    }
    if (m_heartbeatTimer)
        m_lastHeartbeat = now;
}

QCoro::Task<> SchedulerService::_handleWakeup() {
    try {
        const Settings settings = co_await m_storage.loadSettings();
        if (!settings.executeMissedTasksOnWake)
            co_return;
        const QList<Task> tasks = m_taskList.tasks();
        const DateTime now = m_clock->now();
        const std::optional<DateTime> last = m_lastHeartbeat;
        QSet<QString> missed;
        for (const Task& task : tasks) {
            if (!task.enabled || task.scheduleType != ScheduleType::once || !task.runAt)
                continue;
            if ((last && !(*task.runAt > *last)) || !(*task.runAt < now))
                continue;
            missed.insert(task.id);
            printOut(QStringLiteral("スリープ中に期限超過したOnceタスクを救済起動します: %1 (予定日時: %2)")
                         .arg(quoted(task), spacedTime(*task.runAt)));
            enqueueRun(task, false, std::nullopt, nullptr);
        }
        cancelAllSchedules();
        for (const Task& task : tasks)
            if (task.enabled && !missed.contains(task.id))
                scheduleTask(task);
        printOut(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。"));
    } catch (const std::exception& error) {
        printErr(QStringLiteral("スリープ復帰処理中にエラーが発生しました: ") + errorText(error));
    }
}

// ---- catch-up of cron fire times passed unwatched

void SchedulerService::startWatching(const DateTime& now) {
    if (m_watchTimer)
        return;
    m_lastWatch = now;
    sleptFor(WakeReader::watch); // sleep counts from now
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(kWatchMilliseconds);
    connect(m_watchTimer, &QTimer::timeout, this, &SchedulerService::_checkWatch);
    m_watchTimer->start();
    recordWatchedMinute(now);
}

void SchedulerService::_checkWatch() {
    const DateTime now = m_clock->now();
    if (sleptFor(WakeReader::watch) >= kWakeGapSeconds && m_lastWatch)
        _catchUpMissed(*m_lastWatch, now);
    m_lastWatch = now;
    m_firedSinceWatch.clear();
    recordWatchedMinute(now);
}

void SchedulerService::_catchUpMissed(const DateTime& from, const DateTime& to) {
    int place = 0;
    bool marked = false;
    for (const Task& task : m_taskList.tasks()) {
        const std::optional<DateTime> missed = missedFireTimeOf(task, from, to);
        if (!missed)
            continue;
        if (task.catchUpMissed) {
            queueCatchUp(task.id, *missed, ++place);
            continue;
        }
        printOut(QStringLiteral("実行されなかった予定時刻があります: %1 (予定日時: %2)")
                     .arg(quoted(task), spacedTime(*missed)));
        m_watchState.missed.insert(task.id, *missed);
        marked = true;
    }
    if (!marked)
        return;
    requestWatchStateStore();
    Q_EMIT missedFireTimesChanged();
}

// The latest fire time in the window other than those the entry made since the watch's last tick.
std::optional<DateTime> SchedulerService::missedFireTimeOf(const Task& task, const DateTime& from,
                                                           const DateTime& to) const {
    if (!task.enabled || task.scheduleType != ScheduleType::cron || !task.cronExpression)
        return std::nullopt;
    try {
        const CronSchedule schedule = CronSchedule::parse(*task.cronExpression);
        QSet<qint64> fired;
        for (const DateTime& at : m_firedSinceWatch.value(task.id))
            fired.insert(schedule.slotOf(at).toInstantMicros());
        std::optional<DateTime> missed = missed_fire::latestBetween(schedule, from, to);
        while (missed && fired.contains(schedule.slotOf(*missed).toInstantMicros()))
            missed = missed_fire::latestBetween(schedule, from, *missed);
        return missed;
    } catch (const std::exception&) {
        return std::nullopt; // told when it was scheduled
    }
}

void SchedulerService::queueCatchUp(const QString& taskId, const DateTime& missedFireTime, int place) {
    if (m_catchUpsDue.contains(taskId))
        return;
    m_catchUpsDue.insert(taskId);
    QTimer::singleShot(m_catchUpSpacing * place, this, [this, taskId, missedFireTime] {
        m_catchUpsDue.remove(taskId);
        runCatchUp(taskId, missedFireTime);
    });
}

// Runs the task as it is by then: one edited, disabled or deleted meanwhile is not run as it was.
void SchedulerService::runCatchUp(const QString& taskId, const DateTime& missedFireTime) {
    std::optional<Task> task = m_taskList.find(taskId);
    if (!task || !task->enabled || !task->catchUpMissed || task->scheduleType != ScheduleType::cron)
        return;
    printOut(QStringLiteral("見逃した実行予定を遅延実行します: %1 (予定日時: %2)")
                 .arg(quoted(*task), spacedTime(missedFireTime)));
    enqueueRun(std::move(*task), false, missedFireTime, nullptr);
}

void SchedulerService::noteFired(const Task& task, const DateTime& at) {
    m_firedSinceWatch[task.id].append(at);
    recordWatchedMinute(at);
    if (m_watchState.missed.remove(task.id) == 0)
        return;
    requestWatchStateStore();
    Q_EMIT missedFireTimesChanged();
}

// At most one write a minute: the minute changes once a minute.
void SchedulerService::recordWatchedMinute(const DateTime& now) {
    const DateTime minute = minuteOf(now);
    if (m_watchState.lastWatched == minute)
        return;
    m_watchState.lastWatched = minute;
    requestWatchStateStore();
}

// Once for the changes of one turn of the event loop: after a downtime every task that fires at second 0
// clears its missed fire time, and a store per task, each with a copy of the whole state, grew with the
// square of the tasks.
void SchedulerService::requestWatchStateStore() {
    if (std::exchange(m_watchStoreRequested, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_watchStoreRequested = false;
        storeWatchState();
    });
}

// Detached: catches everything. A failed write only costs the next start its view of this minute.
QCoro::Task<> SchedulerService::storeWatchState() {
    try {
        co_await m_storage.saveWatchState(m_watchState);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("監視状態を保存できませんでした: ") + errorText(error));
    }
}

} // namespace orvale
