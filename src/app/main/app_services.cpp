#include "main/app_services.h"

#include "main/task_lookup.h"
#include "platform/freed_memory.h"
#include "platform/platform_factory.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QCoroTimer>
#include <QTimer>

namespace orvale {

namespace {

// Long enough for the saves of a burst's last runs to be written, short beside the minute between bursts.
constexpr std::chrono::milliseconds kHandBackDelay{5000};

QString resultLine(const ExecutionLog& log) {
    const auto duration = log.durationMilliseconds();
    return QStringLiteral("%1 %2 %3")
        .arg(memberName(log.status), log.exitCode ? QString::number(*log.exitCode) : QStringLiteral("none"),
             duration ? QString::number(*duration) : QStringLiteral("none"));
}

} // namespace

AppServices::AppServices(const QString& dataDirectory, TrayService& tray, LocalNotifier* localNotifier,
                         TaskProvider::Runs runs)
    : m_notifications(NotificationService::quietRequested(), createSystemNotifier(), localNotifier)
    , m_storage(dataDirectory)
    , m_scheduler(m_storage, m_notifications, m_sleepPreventer)
    , m_provider(m_storage, m_scheduler, tray, runs) {
    // Made only by the process that holds the folder.
    m_storage.removeLeftoverTemporaryFiles();
    // Between bursts of runs the engine holds only what it keeps. The last runs' saves, summary writes and
    // list updates go on for a while after the scheduler is idle; the memory they free is handed back too.
    m_handBack.setSingleShot(true);
    m_handBack.setInterval(kHandBackDelay);
    QObject::connect(&m_scheduler, &SchedulerService::idle, &m_handBack, [this] { m_handBack.start(); });
    QObject::connect(&m_handBack, &QTimer::timeout, &m_handBack, [] { releaseFreedMemory(); });
}

// The sleep inhibitor must not outlive the program.
AppServices::~AppServices() {
    m_sleepPreventer.disable();
}

QCoro::Task<CommandOutput> AppServices::runByHand(QString idOrName, QPointer<QObject> requester) {
    const QList<Task> tasks = co_await m_storage.loadTasks();
    const std::optional<Task> task = findTaskByIdOrName(tasks, idOrName);
    if (!task)
        co_return CommandOutput{1, {}, QStringLiteral("No task has the id or name: ") + idOrName};
    const bool forACommand = requester;
    QMetaObject::Connection endWhenGone;
    if (forACommand)
        endWhenGone = QObject::connect(requester, &QObject::destroyed, &m_scheduler,
                                       [this, id = task->id] { m_scheduler.stopRun(id, quitReason()); });
    std::optional<QString> controlError;
    const QMetaObject::Connection noteControlError =
        QObject::connect(&m_scheduler, &SchedulerService::runControlFailed, &m_scheduler,
                         [&controlError, id = task->id](const QString& taskId, const QString& error) {
                             if (taskId == id)
                                 controlError = error;
                         });
    const std::optional<ExecutionLog> log = co_await m_scheduler._executeWithConcurrencyLock(*task, true);
    QObject::disconnect(endWhenGone);
    QObject::disconnect(noteControlError);
    // Run here, the scheduler has said it on this program's standard error already.
    const QString failure =
        controlError && forACommand
            ? QStringLiteral("タスク \"%1\" の実行制御エラー: %2").arg(task->name, *controlError)
            : QString();
    if (!log)
        co_return CommandOutput{
            1,
            {},
            controlError
                ? failure
                : QStringLiteral("No run was recorded: the task is already running, or Orvale is stopping.")};
    // The screens of an engine show the run a command asked for.
    if (forACommand)
        co_await m_provider.reloadLogs();
    // A run that could not be recorded is no success, whatever it did.
    co_return CommandOutput{log->status == ExecutionStatus::success && !controlError ? 0 : 1,
                            resultLine(*log), failure};
}

QCoro::Task<CommandOutput> AppServices::stopByHand(QString idOrName) {
    const std::optional<Task> task = findTaskByIdOrName(m_scheduler.taskList().tasks(), idOrName);
    if (!task)
        co_return CommandOutput{1, {}, QStringLiteral("No task has the id or name: ") + idOrName};
    const QString named = QStringLiteral("%1 (%2)").arg(task->name, task->id);
    if (!m_provider.stopTask(task->id))
        co_return CommandOutput{1, {}, QStringLiteral("Task %1 is not running.").arg(named)};
    // The run ends within the executor's grace period; the answer waits until it is recorded.
    while (m_scheduler.isTaskRunning(task->id)) {
        QTimer pause;
        pause.start(std::chrono::milliseconds(20));
        co_await pause;
    }
    co_return CommandOutput{0, QStringLiteral("Stopped ") + named, {}};
}

QCoro::Task<> AppServices::endRuns() {
    co_await m_scheduler.stopAllRuns(quitReason());
    // Every run is in the journal now; readers of logs.json alone see them after this fold. One that fails
    // leaves them in the journal for the next start, and never holds up the end.
    try {
        co_await m_storage.foldLogJournal();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログのジャーナルを logs.json に反映できないまま終了します（実行の記録は "
                                "logs.journal に残り、次回の起動時に反映されます）: ") +
                 errorText(error));
    }
}

} // namespace orvale
