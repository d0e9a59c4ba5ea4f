#pragma once

#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "views/widgets/message_bar.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace orvale::test {

// The state holder over a data folder of its own, with the window whose message bar the log screens use.
class LogScreens : public ::testing::Test {
protected:
    struct NoTray : TrayService {
        QCoro::Task<> setTrayIcon(bool) override { co_return; }
    };

    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        qputenv("ORVALE_QUIET", "1");
        Settings settings;
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        saveSettings(settings);
        window.resize(1200, 800);
        new QVBoxLayout(&window);
        new MessageBar(&window);
    }
    void TearDown() override { qunsetenv("ORVALE_QUIET"); }

    void saveSettings(const Settings& settings) { awaitTask(storage.saveSettings(settings)); }
    void saveTasks(const QList<Task>& tasks) { awaitTask(storage.saveTasks(tasks)); }
    // Stores the runs, oldest first as they happen, and has the state holder read everything.
    void saveRuns(const QList<ExecutionLog>& runs) {
        for (const ExecutionLog& run : runs)
            awaitTask(storage.saveLog(run));
    }
    // What loading does for these screens, without the git repository: its history checks run on after a
    // test and would outlive the state holder.
    void load() {
        awaitTask(provider.updateSettings(awaitTask(storage.loadSettings())));
        awaitTask(provider.reloadTasks());
        awaitTask(provider.reloadLogs());
    }

    // A run of a task that started at the given minute of 2025-03-04 10:00 and took the given milliseconds.
    static ExecutionLog run(const QString& id, const QString& taskId, ExecutionStatus status, int minute,
                            std::optional<qint64> exitCode = 0, const QString& stdout = {},
                            const QString& stderr = {}, std::optional<qint64> milliseconds = 1500) {
        ExecutionLog log;
        log.id = id;
        log.taskId = taskId;
        log.startedAt = DateTime(2025, 3, 4, 10, minute, 5);
        if (milliseconds)
            log.finishedAt =
                DateTime::fromInstantMicros(log.startedAt.toInstantMicros() + *milliseconds * 1000);
        log.exitCode = exitCode;
        log.stdout = stdout;
        log.stderr = stderr;
        log.status = status;
        return log;
    }

    static Task task(const QString& id, const QString& name,
                     const QString& command = QStringLiteral("true")) {
        Task made = sampleTask(id, command);
        made.name = name;
        made.scheduleType = ScheduleType::once;
        made.enabled = false;
        return made;
    }

    static bool eventually(const std::function<bool()>& done, int milliseconds = 5000) {
        return QTest::qWaitFor(done, milliseconds);
    }

    QTemporaryDir dir;
    StorageService storage{dir.path() + QStringLiteral("/data")};
    NotificationService notifications{true, nullptr, nullptr};
    SleepPreventer sleepPreventer;
    SchedulerService scheduler{storage, notifications, sleepPreventer};
    NoTray tray;
    TaskProvider provider{storage, scheduler, tray};
    QWidget window;
};

} // namespace orvale::test
