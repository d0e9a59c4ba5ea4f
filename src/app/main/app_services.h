#pragma once

#include "platform/command_output.h"
#include "platform/local_notifier.h"
#include "providers/task_provider.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace orvale {

// The services of one running program, created in start-up order and wired as the program wires them:
// the scheduler gets the storage, the notifications and the process-wide sleep preventer; the state holder
// gets the storage, the scheduler and the tray (none without a desktop). With a desktop, the tray's messages
// stand in for system notifications that cannot be shown.
class AppServices {
public:
    // runs: what the state holder keeps of the stored runs; a program without screens needs no list of them.
    AppServices(const QString& dataDirectory, TrayService& tray, LocalNotifier* localNotifier = nullptr,
                TaskProvider::Runs runs = TaskProvider::Runs::summarized);
    ~AppServices();

    NotificationService& notifications() { return m_notifications; }
    StorageService& storage() { return m_storage; }
    SleepPreventer& sleepPreventer() { return m_sleepPreventer; }
    SchedulerService& scheduler() { return m_scheduler; }
    TaskProvider& provider() { return m_provider; }

    // One run by hand of a task (id or exact name) through the scheduler's run path, and what the run command
    // prints for it. When a requester is given and goes away before the run has ended, the run is ended.
    QCoro::Task<CommandOutput> runByHand(QString idOrName, QPointer<QObject> requester = {});

    // Stops the run in progress of a task (id or exact name) as its stop button does, and gives what the stop
    // command prints once the run is recorded; fails the command when the task is not running.
    QCoro::Task<CommandOutput> stopByHand(QString idOrName);

    // For quitting: ends every run in progress, each recorded as failed with the reason, and returns once the
    // storage holds everything.
    QCoro::Task<> endRuns();

    static QString quitReason() { return QStringLiteral("アプリケーションの終了により中断されました"); }

private:
    NotificationService m_notifications;
    StorageService m_storage;
    SleepPreventer m_sleepPreventer;
    SchedulerService m_scheduler;
    TaskProvider m_provider;
    QTimer m_handBack; // from the end of a burst until its saves and updates have settled
};

} // namespace orvale
