#include "providers/task_provider.h"

#include "data/preset_recipes.h"
#include "data/recipe_platform.h"
#include "platform/platform_factory.h"
#include "providers/change_description.h"
#include "services/encryption_service.h"
#include "services/scheduler_service.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <random>

namespace orvale {

namespace {

// Makes the comparison of environments independent of their order; for a repeated key the last
// value counts.
QMap<QString, QString> asMap(const StringMap& pairs) {
    QMap<QString, QString> map;
    for (const auto& [key, value] : pairs)
        map.insert(key, value);
    return map;
}

// The Slack address is compared decrypted, so an edit that only encrypts the same address anew
// does not trip the edit lock.
QString plainSlackUrl(const Task& task) { return EncryptionService::decryptOrPlain(task.slackWebhookUrl.value_or(QString())); }

// The fields a task with a successful run keeps: what it runs, when, and how it reports.
bool lockedFieldsEqual(const Task& stored, const Task& edited) {
    // Fields not compared here, such as enabled and dependencies, can still be edited after a
    // successful run. The environment values are compared in their stored, encrypted form.
    return stored.name == edited.name && stored.command == edited.command && stored.workingDir == edited.workingDir &&
           stored.scheduleType == edited.scheduleType && stored.cronExpression == edited.cronExpression &&
           stored.runAt == edited.runAt && stored.notifyMethod == edited.notifyMethod &&
           plainSlackUrl(stored) == plainSlackUrl(edited) && stored.retryCount == edited.retryCount &&
           stored.retryInterval == edited.retryInterval &&
           stored.customNotificationTitle == edited.customNotificationTitle &&
           stored.customNotificationBody == edited.customNotificationBody && stored.tags == edited.tags &&
           asMap(stored.encryptedEnv) == asMap(edited.encryptedEnv);
}

QString quotedName(const QString& name) { return QStringLiteral("タスク \"") + name + u'"'; }

// Puts the task in the place of the stored one with its id, if there is one still.
TaskList::Edit replacing(Task task) {
    // The edit owns its copy of the task, so it stays valid after the caller's task is gone. It
    // returns false and leaves the list untouched when the id is no longer there, so a deleted
    // task is not brought back.
    return [task = std::move(task)](QList<Task>& tasks) {
        const auto found =
            std::find_if(tasks.begin(), tasks.end(), [&](const Task& stored) { return stored.id == task.id; });
        if (found == tasks.end())
            return false;
        *found = task;
        return true;
    };
}

} // namespace

TaskProvider::TaskProvider(StorageService& storage, SchedulerService& scheduler, TrayService& tray, Runs runs,
                           QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_scheduler(scheduler)
    , m_tray(tray)
    , m_notifications(NotificationService::quietRequested(), createSystemNotifier(), nullptr)
    , m_tasks(scheduler.taskList())
    , m_runs(runs) {
    // A run changes what the screens show through these two and the shared task list; nothing is read again.
    connect(&m_scheduler, &SchedulerService::taskEvent, this, &TaskProvider::onTaskEvent);
    connect(&m_scheduler, &SchedulerService::logStored, this, [this](const ExecutionLog& log) {
        endLiveRun(log.taskId);
        if (m_runs == Runs::listed)
            m_logs.prepend(log, log.toText());
        m_runSummary.addNewest(LogList::summaryOf(log));
        requestRunRefresh();
    });
    connect(&m_scheduler, &SchedulerService::attemptStarted, this, &TaskProvider::startLiveRun);
    connect(&m_scheduler, &SchedulerService::runOutput, this, &TaskProvider::addLiveOutput);
    connect(&m_scheduler, &SchedulerService::missedFireTimesChanged, this, &TaskProvider::changed);
}

TaskProvider::~TaskProvider() = default;

const QList<Task>& TaskProvider::tasks() const { return m_tasks.tasks(); }

const QMap<QString, DateTime>& TaskProvider::missedFireTimes() const {
    return m_scheduler.missedFireTimes();
}

bool TaskProvider::isTaskRunning(const QString& taskId) const { return m_scheduler.isTaskRunning(taskId); }

bool TaskProvider::hasSuccessfulExecution(const QString& taskId) const {
    const RunSummary::TaskRuns* runs = m_runSummary.task(taskId);
    return runs && runs->count(ExecutionStatus::success) > 0;
}

// ---- runs in progress

QList<ExecutionLog> TaskProvider::liveRuns() const {
    QList<ExecutionLog> runs = m_liveRuns.values();
    // The hash gives its values in no particular order, so the newest-first order is made here.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ExecutionLog& a, const ExecutionLog& b) { return a.startedAt > b.startedAt; });
    return runs;
}

// Returns a copy, which does not grow with later output; listeners follow liveOutput for that.
std::optional<ExecutionLog> TaskProvider::liveRun(const QString& taskId) const {
    const auto run = m_liveRuns.constFind(taskId);
    return run == m_liveRuns.cend() ? std::nullopt : std::optional(*run);
}

void TaskProvider::startLiveRun(const QString& taskId) {
    ExecutionLog run;
    run.taskId = taskId;
    run.startedAt = DateTime::now();
    run.status = ExecutionStatus::running;
    // Inserting replaces an entry left by an earlier attempt, so its output does not run on into
    // the new one.
    m_liveRuns.insert(taskId, run);
    requestRunRefresh();
}

void TaskProvider::addLiveOutput(const QString& taskId, const QString& chunk, bool isStderr) {
    // What is shown live is bounded like what is stored: a stream that never stops costs no more than this.
    static constexpr qsizetype kLiveCharacters = 1024 * 1024;
    const auto run = m_liveRuns.find(taskId);
    // Output for a task without a live entry is dropped and not announced, because liveOutput
    // promises that the entry already holds the chunk.
    if (run == m_liveRuns.end())
        return;
    QString& text = isStderr ? run->stderr : run->stdout;
    text.append(chunk);
    // The oldest characters go first, and each stream has its own limit of 1048576. With 1048500
    // held and a chunk of 100, the text reaches 1048600 and loses its first 24.
    if (text.size() > kLiveCharacters)
        text.remove(0, text.size() - kLiveCharacters);
    Q_EMIT liveOutput(taskId, chunk, isStderr);
}

void TaskProvider::endLiveRun(const QString& taskId) {
    m_liveRuns.remove(taskId);
}

// A run started or ended. An attempt whose log could not be stored leaves no log behind; its run has ended
// all the same.
void TaskProvider::onTaskEvent(const QString& taskId) {
    // The event does not say whether a run started or ended, so the scheduler is asked. While the
    // task still runs, its live entry and the output gathered so far stay.
    if (!isTaskRunning(taskId))
        endLiveRun(taskId);
    requestRunRefresh();
}

// ---- loading

// Runs that start and end together are shown by one refresh on the next turn of the loop.
void TaskProvider::requestRunRefresh() {
    if (m_runRefreshRequested)
        return;
    m_runRefreshRequested = true;
    // With this as the context object, the timer does not fire once the provider is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh starts, so a run that ends while the refresh is waiting gets
        // a refresh of its own.
        m_runRefreshRequested = false;
        refreshAfterRun();
    });
}

QCoro::Task<> TaskProvider::refreshAfterRun() {
    co_await _updateTrayIcon();
    Q_EMIT changed();
}

QCoro::Task<> TaskProvider::loadInitialData() {
    Q_EMIT changed();
    try {
        co_await m_tasks.load();
        co_await loadRuns();
        m_settings = co_await m_storage.loadSettings();
        m_sshProfiles = co_await m_storage.loadSshProfiles();
        m_git = std::make_unique<GitService>(m_storage.appSupportDirectory());
        if (co_await m_git->checkGitAvailability()) {
            co_await m_git->initRepository();
            if (m_settings.gitRemoteUrl && !m_settings.gitRemoteUrl->isEmpty())
                co_await m_git->setRemote(*m_settings.gitRemoteUrl);
            m_git->onSyncError = [this](const QString& message) { m_notifications.sendSystemNotification(message); };
        }
    } catch (const std::exception& error) {
        printOut(QStringLiteral("初期データのロードエラー: ") + errorText(error));
    }
    co_await _updateTrayIcon();
    Q_EMIT changed();
    checkTaskHistories(tasks());
}

// Brings the list, the icon and the history flags up to date but schedules nothing itself. A
// failure is printed and no changed() follows.
QCoro::Task<> TaskProvider::reloadTasks() {
    try {
        co_await m_tasks.load();
        co_await _updateTrayIcon();
        Q_EMIT changed();
        checkTaskHistories(tasks());
    } catch (const std::exception& error) {
        printOut(QStringLiteral("タスクのリロードに失敗しました: ") + errorText(error));
    }
}

// Both together, so that no screen sees the runs of one load beside the summary of another.
QCoro::Task<> TaskProvider::loadRuns() {
    LogList logs;
    if (m_runs == Runs::listed)
        logs = co_await m_storage.loadLogList();
    m_runSummary = co_await m_storage.loadRunSummary();
    m_logs = std::move(logs);
}

QCoro::Task<> TaskProvider::reloadLogs() {
    try {
        co_await loadRuns();
        Q_EMIT changed();
    } catch (const std::exception& error) {
        printOut(QStringLiteral("ログのリロードに失敗しました: ") + errorText(error));
    }
}

// ---- task operations

std::optional<Task> TaskProvider::storedTask(const QString& taskId) const { return m_tasks.find(taskId); }

// What every change of one task is followed by: store the list, reschedule the task, refresh the tray, tell
// the screens.
QCoro::Task<> TaskProvider::storeAndReschedule(Task task, TaskList::Edit edit) {
    // Storing comes first: if it throws, the scheduler keeps the schedule it had and no screen is
    // told. The callers already hold the turn of m_changes, so none is taken here.
    co_await m_tasks.change(std::move(edit));
    m_scheduler.scheduleTask(task);
    co_await _updateTrayIcon();
    Q_EMIT changed();
}

// Takes no turn of its own because createTasks does. With a single turn to give, taking it in both
// would make the second wait for the first forever.
QCoro::Task<> TaskProvider::createTask(Task task) {
    // Built before the task is moved into the list, while its name can still be read.
    const QString description = quotedName(task.name) + QStringLiteral(" の新規追加");
    QList<Task> one{std::move(task)};
    co_await createTasks(std::move(one), description);
}

QCoro::Task<> TaskProvider::createTasks(QList<Task> tasks, QString description) {
    // Held until the coroutine ends, past the commit, so that another change cannot slip into this
    // one's commit.
    const auto turn = co_await m_changes.acquire();
    const TaskList::Edit append = [tasks](QList<Task>& stored) {
        stored.append(tasks);
        return true;
    };
    co_await m_tasks.change(append);
    for (const Task& task : tasks)
        m_scheduler.scheduleTask(task);
    co_await _updateTrayIcon();
    Q_EMIT changed();
    co_await _triggerGitCommitAndPush(description);
    // Runs after the commit, since a new task's file has no history before it.
    for (const Task& task : tasks)
        co_await checkSingleTaskHistory(task.id);
}

// Throws before anything is changed. A task without a successful run passes freely, and so does
// one that is no longer stored, which updateTask then ignores.
void TaskProvider::checkEditLock(const Task& edited) const {
    if (!hasSuccessfulExecution(edited.id))
        return;
    const auto stored = storedTask(edited.id);
    if (stored && !lockedFieldsEqual(*stored, edited))
        throw Error(QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
}

QCoro::Task<> TaskProvider::updateTask(Task task) {
    const auto turn = co_await m_changes.acquire();
    // Checked inside the turn, so an edit that was waiting is compared with what the edit before
    // it stored.
    checkEditLock(task);
    const auto stored = storedTask(task.id);
    if (!stored)
        co_return;
    // The old version has to be taken before the replacement is stored, or the diff would compare
    // the task with itself.
    const Task old = *stored;
    const TaskList::Edit replace = replacing(task);
    co_await storeAndReschedule(task, replace);
    const QString diff = ChangeDescription::_generateTaskDiff(old, task);
    // Renaming A to B gives the new name in quotes, the fixed text, and then (名前: "A" -> "B").
    QString message = quotedName(task.name) + QStringLiteral(" の設定更新");
    if (!diff.isEmpty())
        message += QStringLiteral(" (") + diff + u')';
    co_await _triggerGitCommitAndPush(message);
    co_await checkSingleTaskHistory(task.id);
}

QCoro::Task<> TaskProvider::deleteTask(QString taskId) {
    const auto turn = co_await m_changes.acquire();
    const auto stored = storedTask(taskId);
    // The name is read before the removal because the commit message needs it afterwards. An
    // unknown id does not stop the method; it goes on under the placeholder name.
    const QString name = stored ? stored->name : QStringLiteral("不明なタスク");
    const TaskList::Edit remove = [taskId](QList<Task>& tasks) {
        tasks.removeIf([&](const Task& task) { return task.id == taskId; });
        return true;
    };
    co_await m_tasks.change(remove);
    m_scheduler.cancelSchedule(taskId);
    co_await _updateTrayIcon();
    Q_EMIT changed();
    co_await _triggerGitCommitAndPush(quotedName(name) + QStringLiteral(" の削除"));
    // Dropped last, so the flags do not pile up for ids that are gone.
    m_taskHistoryFlags.remove(taskId);
}

QCoro::Task<> TaskProvider::toggleTaskEnabled(QString taskId, bool enabled) {
    const auto turn = co_await m_changes.acquire();
    const auto stored = storedTask(taskId);
    if (!stored)
        co_return;
    // The edit lock is not asked here, so a task with successful runs can still be switched on and
    // off.
    const Task toggled = stored->copyWith({.enabled = enabled, .updatedAt = DateTime::now()});
    const TaskList::Edit replace = replacing(toggled);
    co_await storeAndReschedule(toggled, replace);
    co_await _triggerGitCommitAndPush(quotedName(toggled.name) + QStringLiteral(" の有効状態切り替え (") +
                                      (enabled ? QStringLiteral("true") : QStringLiteral("false")) + u')');
    co_await checkSingleTaskHistory(taskId);
}

// Returns as soon as the run has been started and takes no turn of m_changes, so a long run does
// not hold up edits. An unknown id does nothing.
QCoro::Task<> TaskProvider::runTaskNow(QString taskId) {
    const auto stored = storedTask(taskId);
    if (stored)
        runShown(*stored);
    co_return;
}

// The scheduler does not announce a run by hand; the screens are told here when it starts and ends, so its
// card shows it running and can stop it. Started without waiting; catches everything.
QCoro::Task<> TaskProvider::runShown(Task task) {
    // The coroutine begins running at this call, before it is awaited. That is why the refresh
    // requested next can already show the run in progress.
    auto run = m_scheduler._executeWithConcurrencyLock(std::move(task), true);
    requestRunRefresh();
    try {
        co_await std::move(run);
    } catch (...) {
        printOut(QStringLiteral("手動実行の制御エラー"));
    }
    // Placed after the catch, so the screens learn of the end even when the run threw.
    requestRunRefresh();
}

bool TaskProvider::stopTask(const QString& taskId) {
    return m_scheduler.stopRun(taskId, stopReason());
}

QCoro::Task<> TaskProvider::updateSettings(Settings settings) {
    const auto turn = co_await m_changes.acquire();
    // Compared before m_settings is overwritten; one line later both sides would be equal and a
    // new remote would never be set.
    const bool remoteChanged = m_settings.gitRemoteUrl != settings.gitRemoteUrl;
    m_settings = settings;
    co_await m_storage.saveSettings(settings);
    co_await m_scheduler.onSettingsChanged();
    Q_EMIT changed();
    // An absent address is not passed to setRemote. Pushing stops all the same, because
    // _triggerGitCommitAndPush looks at the address in the settings.
    if (gitReady() && settings.gitRemoteUrl && remoteChanged)
        co_await m_git->setRemote(*settings.gitRemoteUrl);
    co_await _triggerGitCommitAndPush(QStringLiteral("グローバル設定の更新"));
}

// Git errors are printed, not passed on, because the change itself is already stored by then. The
// commit needs only a ready repository; the push also needs sync switched on and a remote address
// that is not empty.
QCoro::Task<> TaskProvider::_triggerGitCommitAndPush(QString description) {
    if (!gitReady())
        co_return;
    try {
        co_await m_git->commitChanges(description);
        if (m_settings.gitSyncEnabled && m_settings.gitRemoteUrl && !m_settings.gitRemoteUrl->isEmpty())
            co_await m_git->pushChanges();
    } catch (const std::exception& error) {
        printOut(QStringLiteral("Git自動コミット同期中にエラーが発生しました: ") + errorText(error));
    }
}

// Runs refresh the icon every turn they start or end, so the logs are looked through only when no enabled
// cron task answers first.
QCoro::Task<> TaskProvider::_updateTrayIcon() {
    const auto enabledCron = [](const Task& task) { return task.enabled && task.scheduleType == ScheduleType::cron; };
    bool active = std::any_of(tasks().cbegin(), tasks().cend(), enabledCron);
    if (!active) {
        active = std::any_of(tasks().cbegin(), tasks().cend(),
                             [&](const Task& task) { return task.enabled && !m_runSummary.task(task.id); });
    }
    co_await m_tray.setTrayIcon(active);
}

// ---- history and rollback

QString TaskProvider::taskFilePath(const QString& taskId) { return QStringLiteral("tasks/") + taskId + QStringLiteral(".json"); }

QCoro::Task<QList<GitHistoryItem>> TaskProvider::getTaskHistory(QString taskId) {
    if (!gitReady())
        co_return QList<GitHistoryItem>();
    co_return co_await m_git->getHistory(taskFilePath(taskId));
}

// One pass over the history of the task folder answers for every task, and only when the repository's head
// moved since the last pass.
QCoro::Task<> TaskProvider::checkTaskHistories(QList<Task> tasks) {
    if (!showsHistory() || tasks.isEmpty())
        co_return;
    try {
        const QString head = m_git->headCommit();
        const bool allKnown = std::all_of(tasks.cbegin(), tasks.cend(),
                                          [this](const Task& task) { return m_taskHistoryFlags.contains(task.id); });
        if (head == m_historyHead && allKnown)
            co_return;
        // Started without waiting: the holder may be gone when git answers.
        QPointer<TaskProvider> self(this);
        const QSet<QString> withHistory = co_await m_git->filesWithHistory(QStringLiteral("tasks"));
        if (!self)
            co_return;
        m_historyHead = head;
        bool changedAny = false;
        // Read through a const reference: the list is shared with the one in memory and is not copied.
        for (const Task& task : std::as_const(tasks)) {
            const bool has = withHistory.contains(taskFilePath(task.id));
            const auto entry = m_taskHistoryFlags.constFind(task.id);
            if (entry == m_taskHistoryFlags.cend() || *entry != has) {
                m_taskHistoryFlags.insert(task.id, has);
                changedAny = true;
            }
        }
        if (changedAny)
            Q_EMIT changed();
    } catch (const std::exception& error) {
        printOut(QStringLiteral("履歴キャッシュの更新に失敗しました: ") + errorText(error));
    }
}

QCoro::Task<> TaskProvider::checkSingleTaskHistory(QString taskId) {
    if (!showsHistory())
        co_return;
    try {
        QPointer<TaskProvider> self(this);
        const bool has = !(co_await getTaskHistory(taskId)).isEmpty();
        if (!self)
            co_return;
        const auto entry = m_taskHistoryFlags.constFind(taskId);
        if (entry == m_taskHistoryFlags.cend() || *entry != has) {
            m_taskHistoryFlags.insert(taskId, has);
            Q_EMIT changed();
        }
    } catch (const std::exception& error) {
        printOut(QStringLiteral("履歴キャッシュの更新に失敗しました: ") + errorText(error));
    }
}

// Git first puts the old file back, then the task is read from it and takes the place of the one
// in the list. The file is read and checked in full before the list is touched, so unreadable data
// throws with the list as it was.
QCoro::Task<> TaskProvider::rollbackTask(QString taskId, QString hash) {
    const auto turn = co_await m_changes.acquire();
    if (!gitReady())
        co_return;
    co_await m_git->rollbackToCommit(taskFilePath(taskId), hash);
    std::optional<Task> restored;
    try {
        const QString path = m_storage.appSupportDirectory() + u'/' + taskFilePath(taskId);
        // No file after the rollback means there is nothing to restore, and the task in the list
        // stays as it is.
        if (!QFileInfo::exists(path))
            co_return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(file.errorString());
        const Json object = json::parse(file.readAll());
        if (!object.is_object())
            throw Error(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
        restored = Task::fromJson(object);
    } catch (const std::exception& error) {
        throw Error(QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ") + errorText(error));
    }
    // A task that has left the list is not added again by a rollback.
    if (!storedTask(taskId))
        co_return;
    try {
        const TaskList::Edit replace = replacing(*restored);
        co_await m_tasks.change(replace);
    } catch (const std::exception& error) {
        throw Error(QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ") + errorText(error));
    }
    m_scheduler.scheduleTask(*restored);
    co_await _updateTrayIcon();
    Q_EMIT changed();
    co_await checkSingleTaskHistory(taskId);
}

// ---- logs and export

QCoro::Task<QString> TaskProvider::exportLogs(QString taskId, ExportFormat format) {
    // The task must still be in the list, since the exporter is given the task along with its
    // logs.
    const auto task = storedTask(taskId);
    if (!task)
        throw Error(QStringLiteral("対象のタスクが見つかりません。"));
    co_return co_await LogExporter::exportToFile(format, m_logs.ofTask(taskId), *task);
}

QCoro::Task<> TaskProvider::clearLogs(std::optional<QString> taskId) {
    co_await m_storage.clearLogs(taskId);
    co_await loadRuns();
    Q_EMIT changed();
}

// ---- SSH profiles

QCoro::Task<> TaskProvider::createOrUpdateSshProfile(QString authType, QString host, QString id, QString name,
                                                     QString passphrase, QString password, qint64 port,
                                                     QString privateKey, QString username) {
    // An empty text becomes an absent secret instead of an encrypted empty one. As saveSshProfile
    // replaces the whole profile, passing an empty password for an existing id removes the stored
    // password.
    const auto secret = [](const QString& text) -> std::optional<QString> {
        if (text.isEmpty())
            return std::nullopt;
        return EncryptionService::encrypt(text);
    };
    SshProfile profile;
    // The parameters come in alphabetical order and all but the port are text, so the compiler
    // does not notice two swapped arguments.
    profile.id = id;
    profile.name = name;
    profile.host = host;
    profile.port = port;
    profile.username = username;
    profile.authType = authType;
    profile.encryptedPassword = secret(password);
    profile.encryptedPrivateKey = secret(privateKey);
    profile.encryptedPassphrase = secret(passphrase);
    co_await saveSshProfile(profile);
}

QCoro::Task<> TaskProvider::saveSshProfile(SshProfile profile) {
    // The id decides: a known one is overwritten in its place, a new one goes to the end.
    const auto stored = std::find_if(m_sshProfiles.begin(), m_sshProfiles.end(),
                                     [&](const SshProfile& p) { return p.id == profile.id; });
    if (stored != m_sshProfiles.end())
        *stored = profile;
    else
        m_sshProfiles.append(profile);
    co_await m_storage.saveSshProfiles(m_sshProfiles);
    Q_EMIT changed();
}

QCoro::Task<> TaskProvider::deleteSshProfile(QString profileId) {
    m_sshProfiles.removeIf([&](const SshProfile& profile) { return profile.id == profileId; });
    co_await m_storage.saveSshProfiles(m_sshProfiles);
    QList<Task> madeLocal;
    // Writes into madeLocal by reference, which holds because the coroutine keeps that list alive
    // while it waits for change().
    const TaskList::Edit makeLocal = [profileId, &madeLocal](QList<Task>& tasks) {
        for (Task& task : tasks) {
            // An absent profile id differs from any given id, so local tasks are passed over.
            if (task.sshProfileId != profileId)
                continue;
            // Fields not named in copyWith keep their value, so the profile id needs its own flag
            // to become absent.
            task = task.copyWith({.runTarget = QStringLiteral("local"), .clearSshProfileId = true});
            madeLocal.append(task);
        }
        return !madeLocal.isEmpty();
    };
    co_await m_tasks.change(makeLocal);
    // Rescheduled after storing, so the scheduler receives the local versions and no longer the
    // ones that name the deleted profile.
    for (const Task& task : std::as_const(madeLocal))
        m_scheduler.scheduleTask(task);
    Q_EMIT changed();
}

// ---- recipes

const QList<TaskRecipe>& TaskProvider::recommendedRecipes() const {
    if (!m_recommendedRecipes) {
        QList<TaskRecipe> catalogue = presetRecipesMacOS();
        if (catalogue.size() > 3) {
            std::shuffle(catalogue.begin(), catalogue.end(), std::mt19937(std::random_device{}()));
            catalogue = runnableHereFirst(std::move(catalogue));
            catalogue.resize(3);
        }
        m_recommendedRecipes = std::move(catalogue);
    }
    return *m_recommendedRecipes;
}

} // namespace orvale
