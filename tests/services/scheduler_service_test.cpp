/*
 * Drives a SchedulerService with real shells, a temporary data folder and a clock that tests can
 * hold, and judges it by stored logs, signals, console text and the stored tasks. A test saves
 * tasks, which also loads them into the scheduler's list, then starts runs directly or through
 * initScheduler() and its timers. Runs are coroutines: awaitTask() waits for one of them, while
 * waitUntilIdle() also covers chained and detached ones and so belongs before reading the logs.
 * Later parts swap in simulated wake, power and network sources, and the last test fills a small
 * disk.
 */
#include "services/scheduler_service.h"

#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/sample_task.h"
#include "fixtures/session_bus.h"
#include "fixtures/small_disk.h"
#include "fixtures/stand_in_upower.h"
#include "fixtures/test_files.h"
#include "platform/linux/suspend_time_wake_detector.h"
#include "platform/linux/upower_power_source.h"
#include "platform/macos/wall_clock_wake_detector.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <sys/resource.h>

using namespace orvale;
using namespace std::chrono_literals;
using orvale::test::awaitTask;
using orvale::test::sampleTask;

namespace {

// The real time, or a fixed one while a test holds it.
class TestClock : public Clock {
public:
    // Once set, the clock stands still until the next set() and does not return to real time. Qt
    // timers and shells go on in real time meanwhile, so a test with a held clock still has to
    // wait for them.
    DateTime now() const override { return m_now ? *m_now : DateTime::now(); }
    void set(const DateTime& time) { m_now = time; }

private:
    std::optional<DateTime> m_now;
};

// The network as a test sets it.
class StandInNetwork : public NetworkSource {
public:
    // Keeps a reference and not a copy, so a test that flips its flag changes the answer of the
    // next isReachable() without installing a new source.
    explicit StandInNetwork(bool& reachable)
        : m_reachable(reachable) {}
    bool isReachable() override { return m_reachable; }

private:
    bool& m_reachable;
};

// The arrow points backwards: the new task lists the tasks it waits for, and those know nothing of
// it. The command ends at once with success, so a log of this task means that its chain fired.
Task dependent(const QString& id, std::initializer_list<TaskDependency> dependencies) {
    Task task = sampleTask(id, QStringLiteral("true"));
    task.dependencies = dependencies;
    return task;
}

class SchedulerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The key has to be set before a test encrypts settings values or a run decrypts them.
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        // A stand-in sleep inhibitor first on PATH records every start.
        const QString bin = m_dir.path() + QStringLiteral("/bin");
        // Every start appends one line with its process id. The exec keeps that id for the sleep,
        // so ending the process that was started also ends the sleep and leaves no child behind.
        orvale::test::writeFile(bin + QStringLiteral("/systemd-inhibit"),
                                "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/starts\"\nexec sleep 1000\n");
        // A script needs both rights: execution to be started, and reading because the shell named
        // in its first line opens it as a file.
        QFile::setPermissions(bin + QStringLiteral("/systemd-inhibit"), QFile::ReadOwner | QFile::ExeOwner);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + m_oldPath);
        setSettings([](Settings&) {});
    }
    void TearDown() override {
        // Runs in flight use the storage and the scheduler, which are members, so they must end
        // before the fixture is taken down. PATH belongs to the whole test process and outlives
        // the fixture; left as it is, the next test would search a deleted folder first.
        waitUntilIdle();
        m_sleepPreventer.disable();
        qputenv("PATH", m_oldPath);
    }

    void setSettings(const std::function<void(Settings&)>& change) {
        // Each call starts from the defaults and not from the stored settings, so a change made by
        // an earlier call is gone unless it is made again. The two switches go off before the
        // change runs, which lets a test turn them on.
        Settings settings = Settings::defaultSettings();
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        change(settings);
        awaitTask(m_storage.saveSettings(settings));
    }
    // Stores the tasks and loads them into the scheduler's list, as a start does.
    void save(const QList<Task>& tasks) {
        awaitTask(m_storage.saveTasks(tasks));
        awaitTask(m_scheduler.taskList().load());
    }
    void waitUntilIdle() {
        // The check comes first because a signal emitted earlier is not seen by a later wait. With
        // nothing pending, waiting for idle could go on for ever.
        if (m_scheduler.pendingWork() > 0)
            awaitTask(qCoro(&m_scheduler, &SchedulerService::idle));
    }
    QList<ExecutionLog> logsOf(const QString& taskId) {
        QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
        logs.removeIf([&](const ExecutionLog& log) { return log.taskId != taskId; });
        return logs;
    }
    // Waits with the event loop running, so timers fire and queued signals are delivered
    // meanwhile. A plain thread sleep would hold both back.
    void pause(std::chrono::milliseconds duration) { awaitTask(QCoro::sleepFor(duration)); }
    // How many inhibitors were started, once they had time to say so.
    int inhibitorStarts() {
        // Counts the starts since the test began, not the inhibitors alive now: an ended one keeps
        // its line. The file does not exist before the first start, which reads as 0.
        pause(300ms);
        QFile file(m_dir.path() + QStringLiteral("/bin/starts"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // The order of the members matters. The storage path is built from m_dir, and the scheduler
    // takes the services declared before it; destruction goes the other way round, so the
    // scheduler goes before what it uses.
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    StorageService m_storage{m_dir.path() + QStringLiteral("/data")};
    NotificationService m_notifications{true, nullptr, nullptr};
    SleepPreventer m_sleepPreventer;
    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
    SchedulerService m_scheduler{m_storage, m_notifications, m_sleepPreventer, m_clock};
};

TEST_F(SchedulerServiceTest, aScheduledRunIsLockedLoggedAndAnnounced) {
    const Task task = sampleTask(QStringLiteral("a"), QStringLiteral("sleep 0.3; echo done"));
    QSignalSpy events(&m_scheduler, &SchedulerService::taskEvent);

    testing::internal::CaptureStderr();
    // The coroutine runs at the call up to its first wait, so the lock is held as soon as this
    // line returns. The second call is a manual one and is turned away all the same, with an empty
    // result and a warning.
    auto first = m_scheduler._executeWithConcurrencyLock(task);
    EXPECT_TRUE(m_scheduler.isTaskRunning(QStringLiteral("a")));
    const auto skipped = awaitTask(m_scheduler._executeWithConcurrencyLock(task, true));
    const auto log = awaitTask(std::move(first));
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_FALSE(skipped);
    EXPECT_EQ(err,
              QStringLiteral(
                  "警告: タスク \"task a\" (ID: a) は現在実行中であるため、多重起動をスキップしました。\n"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, ExecutionStatus::success);
    EXPECT_EQ(log->stdout, u"done\n");
    EXPECT_FALSE(m_scheduler.isTaskRunning(QStringLiteral("a")));
    EXPECT_EQ(logsOf(QStringLiteral("a")), QList<ExecutionLog>({*log}));
    pause(10ms); // the stream is delivered queued
    // The start and the end of the one run. The call that was turned away announces nothing.
    EXPECT_EQ(events.size(), 2);
}

// Runs that start in one turn of the loop announce themselves after it, together and in order, and every
// later start and end is still announced.
TEST_F(SchedulerServiceTest, theTaskIdStreamIsDeliveredQueuedInOrderForRunsStartedTogether) {
    QSignalSpy events(&m_scheduler, &SchedulerService::taskEvent);
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    std::vector<QCoro::Task<std::optional<ExecutionLog>>> runs;
    for (const QString& id : ids)
        runs.push_back(m_scheduler._executeWithConcurrencyLock(sampleTask(id, QStringLiteral("true"))));
    // The calls above have already taken their locks, but no event loop has run since, so a signal
    // counted here would have been delivered from inside the starting code.
    EXPECT_EQ(events.size(), 0) << "delivered while the starting code ran";
    for (auto& run : runs)
        EXPECT_TRUE(awaitTask(std::move(run)));
    pause(10ms);
    ASSERT_EQ(events.size(), 2 * ids.size());
    QStringList seen;
    for (const QList<QVariant>& event : std::as_const(events))
        seen.append(event.at(0).toString());
    // Just the first three events have a fixed order, the starts. The runs may end in any order,
    // so for the rest it is enough that each id comes twice.
    EXPECT_EQ(seen.mid(0, ids.size()), ids);
    for (const QString& id : ids)
        EXPECT_EQ(seen.count(id), 2) << id.toStdString();

    awaitTask(
        m_scheduler._executeWithConcurrencyLock(sampleTask(QStringLiteral("d"), QStringLiteral("true"))));
    pause(10ms);
    EXPECT_EQ(events.size(), 2 * ids.size() + 2);
}

TEST_F(SchedulerServiceTest, aFailingRunIsRetriedAndChainsOnTheLastAttempt) {
    Task task = sampleTask(QStringLiteral("a"), QStringLiteral("exit 4"));
    // Two retries make three attempts, with a pause of one second before the second and the third.
    // That gives the lower bound of 2000 ms below and the three stored logs.
    task.retryCount = 2;
    task.retryInterval = 1;
    save({task, dependent(QStringLiteral("onFailure"), {{QStringLiteral("a"), DependencyRule::failed}}),
          dependent(QStringLiteral("onSuccess"), {{QStringLiteral("a"), DependencyRule::success}})});

    QElapsedTimer timer;
    timer.start();
    testing::internal::CaptureStderr();
    const auto log = awaitTask(m_scheduler._executeWithConcurrencyLock(task));
    waitUntilIdle();
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_GE(timer.elapsed(), 2000);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->exitCode, 4);
    EXPECT_EQ(logsOf(QStringLiteral("a")).size(), 3);
    EXPECT_EQ(err, QStringLiteral(
                       "タスク \"task a\" (ID: a) の実行が失敗しました。1秒後にリトライします (試行 1/2)\n"
                       "タスク \"task a\" (ID: a) の実行が失敗しました。1秒後にリトライします (試行 2/2)\n"));
    // All three attempts failed, yet the follower ran once: the chain starts after the last
    // attempt and not after each failure.
    EXPECT_EQ(logsOf(QStringLiteral("onFailure")).size(), 1);
    EXPECT_TRUE(logsOf(QStringLiteral("onSuccess")).isEmpty());
}

TEST_F(SchedulerServiceTest, chainsStartTheDependentsWhoseRuleTheStatusSatisfies) {
    const QString a = QStringLiteral("a");
    Task disabled = dependent(QStringLiteral("disabled"), {{a, DependencyRule::completed}});
    disabled.enabled = false;
    // F has two rules on the same task and starts when one of them holds: a failed run meets
    // completed but not success. When both hold it still starts once. X waits for nothing, so no
    // chain starts it, and the disabled task stays out although its rule holds in each case.
    save({dependent(QStringLiteral("B"), {{a, DependencyRule::success}}),
          dependent(QStringLiteral("C"), {{a, DependencyRule::failed}}),
          dependent(QStringLiteral("D"), {{a, DependencyRule::completed}}), disabled,
          dependent(QStringLiteral("F"), {{a, DependencyRule::success}, {a, DependencyRule::completed}}),
          dependent(QStringLiteral("X"), {})});
    // A timeout counts as completed but not as failed, which is why C is absent from the third
    // row.
    const struct {
        ExecutionStatus status;
        QStringList started;
    } cases[] = {
        {ExecutionStatus::success, {QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("F")}},
        {ExecutionStatus::failed, {QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("F")}},
        {ExecutionStatus::timeout, {QStringLiteral("D"), QStringLiteral("F")}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the logs read afterwards belong to this status alone.
        awaitTask(m_storage.clearLogs(std::nullopt));
        testing::internal::CaptureStdout();
        awaitTask(m_scheduler._triggerDependentTasks(a, c.status));
        waitUntilIdle();
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        QStringList started;
        for (const ExecutionLog& log : awaitTask(m_storage.loadLogs()))
            started.append(log.taskId);
        // Dependents run side by side and may finish in any order, so the ids are sorted before
        // they are compared with the sorted lists of the table.
        started.sort();
        EXPECT_EQ(started, c.started) << textForm(c.status).toStdString();
        // D is the one checked for its message because its rule, completed, holds in all three
        // cases.
        EXPECT_TRUE(out.contains(QStringLiteral("チェーン実行条件充足: 先行タスク a (") + textForm(c.status) +
                                 QStringLiteral(") -> 後続タスク \"task D\" (D) を起動します。")))
            << out.toStdString();
    }

    // A change to the list counts from the next run's end: D is gone, and G now waits for a.
    const TaskList::Edit rewire = [&](QList<Task>& tasks) {
        tasks.removeIf([](const Task& task) { return task.id == u"D"; });
        tasks.append(dependent(QStringLiteral("G"), {{a, DependencyRule::completed}}));
        return true;
    };
    awaitTask(m_scheduler.taskList().change(rewire));
    awaitTask(m_storage.clearLogs(std::nullopt));
    testing::internal::CaptureStdout();
    awaitTask(m_scheduler._triggerDependentTasks(a, ExecutionStatus::success));
    waitUntilIdle();
    testing::internal::GetCapturedStdout();
    QStringList started;
    for (const ExecutionLog& log : awaitTask(m_storage.loadLogs()))
        started.append(log.taskId);
    started.sort();
    EXPECT_EQ(started, QStringList({QStringLiteral("B"), QStringLiteral("F"), QStringLiteral("G")}));
}

TEST_F(SchedulerServiceTest, cyclesAreFoundByDepthFirstSearch) {
    const auto task = [](const char* id, std::initializer_list<const char*> parents) {
        // A parent is named by id alone, so a case may point to a task that is not in its list.
        Task t = sampleTask(QString::fromLatin1(id), QStringLiteral("true"));
        for (const char* parent : parents)
            t.dependencies.append({QString::fromLatin1(parent), DependencyRule::success});
        return t;
    };
    EXPECT_TRUE(SchedulerService::hasCircularDependency({task("a", {"a"})}));
    EXPECT_TRUE(SchedulerService::hasCircularDependency({task("a", {"b"}), task("b", {"a"})}));
    // The first task has no parents and takes no part in the cycle. A search that began there and
    // went no further would miss a, b and c.
    EXPECT_TRUE(SchedulerService::hasCircularDependency(
        {task("x", {}), task("a", {"b"}), task("b", {"c"}), task("c", {"a"})}));
    // c is reached twice, from a directly and by way of b, but no path leads back to a. Meeting a
    // task a second time is no cycle unless it lies on the path being followed.
    EXPECT_FALSE(
        SchedulerService::hasCircularDependency({task("a", {"b", "c"}), task("b", {"c"}), task("c", {})}));
    // A dependency on a task that is not in the list leads nowhere and closes no circle.
    EXPECT_FALSE(SchedulerService::hasCircularDependency({task("a", {"gone"})}));
    EXPECT_FALSE(SchedulerService::hasCircularDependency({}));
}

TEST_F(SchedulerServiceTest, anUnreadableSettingsFileStopsTheRunWithTheControlErrorOnly) {
    // Overwrites the settings that SetUp stored, so it has to come after SetUp and before the run.
    // An empty JSON object parses but is not accepted as settings.
    orvale::test::writeFile(m_storage.appSupportDirectory() + QStringLiteral("/settings.json"), "{}");
    const Task task = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
    save({task, dependent(QStringLiteral("next"), {{QStringLiteral("a"), DependencyRule::completed}})});
    QSignalSpy events(&m_scheduler, &SchedulerService::taskEvent);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(awaitTask(m_scheduler._executeWithConcurrencyLock(task)));
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    waitUntilIdle();

    EXPECT_TRUE(err.startsWith(QStringLiteral(
        "タスク \"task a\" の実行制御エラー: 設定ファイルの読み込みまたは解析に失敗しました: ")))
        << err.toStdString();
    // Neither the task nor its follower left a log, although the follower waits for completed: a
    // run stopped by a control error is not an end that a chain reacts to.
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    pause(10ms);
    // The start and the end are announced even though no shell ran, so a listener that shows the
    // task as running is told that it is over.
    EXPECT_EQ(events.size(), 2);
}

// Settings are parsed again only when the file changed; whoever changed it, the next run sees the change.
TEST_F(SchedulerServiceTest, aSettingsChangeWrittenByAnotherProcessIsSeenByTheNextRun) {
    const QString settingsFile = m_storage.appSupportDirectory() + QStringLiteral("/settings.json");
    const auto settingsGreeting = [](const char* greeting) {
        Settings settings = Settings::defaultSettings();
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        // The greeting travels encrypted in the settings and reaches the shell as an environment
        // variable, so the output of a run tells which settings that run used.
        settings.encryptedEnv = {
            {QStringLiteral("GREETING"), EncryptionService::encrypt(QString::fromLatin1(greeting))}};
        return settings;
    };
    // printf adds no newline, so the output is the greeting itself and can be compared as it
    // stands.
    const Task task = sampleTask(QStringLiteral("a"), QStringLiteral("printf %s \"$GREETING\""));
    const auto greeted = [&] {
        return awaitTask(m_scheduler._executeWithConcurrencyLock(task, true))->stdout;
    };
    // Another program writes the file (the same size each time, so only its stamp can tell).
    struct Case {
        const char* name;
        const char* prepare; // before the runs that read it; $2 the settings file, $3 a folder elsewhere
        const char* write;   // $1 the new content
    };
    // In the first case size, inode and modification time end up as before, and of the usual file
    // times the change time alone moves on. A rename brings another inode. In the third case the
    // link itself does not change, so a stamp has to describe the file it leads to.
    const Case cases[] = {
        {"rewritten in place, its modification time put back", "",
         "cp -p \"$2\" \"$2.was\"; cat \"$1\" > \"$2\"; "
         "touch -m -r \"$2.was\" \"$2\"; rm \"$2.was\""},
        {"replaced by a rename", "", "cp \"$1\" \"$2.new\" && mv \"$2.new\" \"$2\""},
        {"a link to a file elsewhere, that file rewritten in place",
         "mv \"$2\" \"$3/settings.json\" && ln -s \"$3/settings.json\" \"$2\"",
         "cat \"$1\" > \"$3/settings.json\""},
    };
    const char* greetings[] = {"hello", "howdy", "salut", "ciao"};
    awaitTask(m_storage.saveSettings(settingsGreeting(greetings[0])));
    const QTemporaryDir elsewhere;
    const auto runShell = [&](const char* script, const QString& content) {
        // After -c and the script, sh takes the next argument as $0, hence the extra "sh"; the
        // content, the settings file and the other folder then become $1, $2 and $3. An empty
        // prepare script does nothing and exits with 0.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), content,
                     settingsFile, elsewhere.path()});
        ASSERT_TRUE(shell.waitForFinished(10000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    };
    int current = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runShell(c.prepare, QString());
        // Old enough for its stamp to be trusted; a run reads it and keeps it.
        pause(2100ms);
        // The first run may have to parse the file, while the second can use what was kept. Both
        // come before the change, so what is kept is known to be the old greeting when the file is
        // rewritten.
        EXPECT_EQ(greeted(), QString::fromLatin1(greetings[current]));
        EXPECT_EQ(greeted(), QString::fromLatin1(greetings[current]));

        ++current;
        QTemporaryDir other;
        // The new content is made by a storage of its own in another folder, so m_storage is not
        // told of the change and has to find it on disk.
        StorageService otherStorage(other.path());
        awaitTask(otherStorage.saveSettings(settingsGreeting(greetings[current])));
        const QString content = other.filePath(QStringLiteral("settings.json"));
        // The greetings are not all of one length, so this confirms that the whole files still
        // are. With a different size the case would pass without testing the stamp.
        ASSERT_EQ(QFileInfo(content).size(), QFileInfo(settingsFile).size());
        runShell(c.write, content);

        EXPECT_EQ(greeted(), QString::fromLatin1(greetings[current]));
    }
}

TEST_F(SchedulerServiceTest, anSshTaskWithoutItsProfileFailsEachAttempt) {
    Task task = sampleTask(QStringLiteral("a"), QStringLiteral("uptime"));
    task.runTarget = QStringLiteral("ssh");
    task.sshProfileId = QStringLiteral("missing");
    // The profile is looked up as part of an attempt, so its absence counts as a failed attempt
    // and is retried: one retry makes two logs, each with exit code -1 and an empty id.
    task.retryCount = 1;
    testing::internal::CaptureStderr();
    awaitTask(m_scheduler._executeWithConcurrencyLock(task));
    testing::internal::GetCapturedStderr();
    const auto logs = logsOf(QStringLiteral("a"));
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0].exitCode, -1);
    EXPECT_EQ(logs[0].status, ExecutionStatus::failed);
    EXPECT_TRUE(logs[0].id.isEmpty());
    EXPECT_EQ(logs[0].stderr,
              QStringLiteral("SSHリモート実行エラー: Exception: 指定されたSSH接続プロファイル (ID: missing) "
                             "が見つかりません。"));
}

TEST_F(SchedulerServiceTest, aOnceTaskRunsAtItsTimeAndIsDisabledAfterwards) {
    Task once = sampleTask(QStringLiteral("once"), QStringLiteral("echo once"));
    once.scheduleType = ScheduleType::once;
    // 300'000 microseconds put the run 0.3 s ahead, enough for the tasks to be saved and scheduled
    // first. The pause of 800 ms below then reaches past it.
    once.runAt = DateTime::fromInstantMicros(DateTime::now().toInstantMicros() + 300'000);
    Task past = sampleTask(QStringLiteral("past"), QStringLiteral("echo past"));
    past.scheduleType = ScheduleType::once;
    past.runAt = DateTime(2020, 1, 1);
    save({once, past});

    awaitTask(m_scheduler.initScheduler());
    pause(800ms);
    waitUntilIdle();

    EXPECT_EQ(logsOf(QStringLiteral("once")).size(), 1);
    // A time that had passed before the start is not made up for, and the task stays enabled since
    // it did not run.
    EXPECT_TRUE(logsOf(QStringLiteral("past")).isEmpty());
    const QList<Task> stored = awaitTask(m_storage.loadTasks());
    EXPECT_FALSE(stored[0].enabled);
    EXPECT_GT(stored[0].updatedAt, once.updatedAt);
    EXPECT_TRUE(stored[1].enabled);

    // By hand it runs again and stays as it is.
    awaitTask(m_scheduler._executeWithConcurrencyLock(stored[1], true));
    EXPECT_EQ(logsOf(QStringLiteral("past")).size(), 1);
    // Disabling belongs to a firing of the schedule. A manual run, marked by the second argument,
    // leaves the task as it was.
    EXPECT_TRUE(awaitTask(m_storage.loadTasks())[1].enabled);
}

TEST_F(SchedulerServiceTest, onceTasksDueInTheSameSecondAllEndDisabled) {
    QList<Task> tasks;
    // Taken once before the loop so that all ten tasks share the same instant and their runs end
    // close together.
    const DateTime runAt = DateTime::fromInstantMicros(DateTime::now().toInstantMicros() + 300'000);
    for (int i = 0; i < 10; ++i) {
        Task once = sampleTask(QStringLiteral("once%1").arg(i), QStringLiteral("true"));
        once.scheduleType = ScheduleType::once;
        once.runAt = runAt;
        tasks.append(once);
    }
    save(tasks);

    awaitTask(m_scheduler.initScheduler());
    pause(600ms);
    waitUntilIdle();

    // Each run disables its own task in the one stored list. If two ends both started from the
    // same old list and wrote it back, one of the changes would be lost and that task would still
    // be enabled here.
    for (const Task& task : awaitTask(m_storage.loadTasks())) {
        EXPECT_EQ(logsOf(task.id).size(), 1) << task.id.toStdString();
        EXPECT_FALSE(task.enabled) << task.id.toStdString();
    }
}

TEST_F(SchedulerServiceTest, theRunLimitComesFromTheRaisedDescriptorLimit) {
    const struct {
        qint64 descriptors;
        int limit;
    } cases[] = {{100, 1}, {264, 1}, {1024, 96}, {1'048'576, 131'040}};
    // The four rows fit (descriptors - 256) / 8, but not less than 1: 1024 gives 768 / 8 = 96, and
    // 100, which would fall below zero, gives 1.
    for (const auto& c : cases)
        EXPECT_EQ(SchedulerService::runLimitFor(c.descriptors), c.limit) << c.descriptors;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The soft limit of this process equals the hard one by now, and the scheduler's own limit is
    // worked out from the raised value, not from the one the process began with.
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
    EXPECT_EQ(m_scheduler.runLimit(), SchedulerService::runLimitFor(qint64(limit.rlim_cur)));
}

TEST_F(SchedulerServiceTest, runsBeyondTheLimitWaitInOrderAndStartAsSlotsFree) {
    // Set before the first run, so two runs start and the other four have to wait for a slot.
    m_scheduler.setRunLimit(2);
    std::vector<QCoro::Task<std::optional<ExecutionLog>>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(m_scheduler._executeWithConcurrencyLock(
            sampleTask(QStringLiteral("r%1").arg(i), QStringLiteral("sleep 0.2"))));
    QList<ExecutionLog> logs;
    for (auto& run : runs) {
        const auto log = awaitTask(std::move(run));
        ASSERT_TRUE(log);
        EXPECT_EQ(log->status, ExecutionStatus::success);
        logs.append(*log);
    }
    for (qsizetype i = 0; i < logs.size(); ++i) {
        // Counts the runs under way at the moment run i started, itself included. The end is
        // exclusive, so a run that ended at that very instant has given up its slot and is not
        // counted.
        const auto inFlight = std::count_if(logs.cbegin(), logs.cend(), [&](const ExecutionLog& other) {
            return other.startedAt <= logs[i].startedAt && logs[i].startedAt < other.finishedAt;
        });
        EXPECT_LE(inFlight, 2) << i;
        if (i >= 1) {
            EXPECT_GE(logs[i].startedAt, logs[i - 1].startedAt) << i; // in order
        }
        if (i >= 2) {
            // in the first slot to free up: the (i-1)th end among the runs ahead of it, which need not be the
            // run two places ahead (that one may end after the run just ahead)
            QList<DateTime> endsAhead;
            for (qsizetype j = 0; j < i; ++j)
                endsAhead.append(*logs[j].finishedAt);
            std::sort(endsAhead.begin(), endsAhead.end());
            // With two slots, run i can start once all but one of the i runs ahead have ended. For
            // i = 4 that is the third of four ends, endsAhead[2].
            const DateTime slotFreed = endsAhead[i - 2];
            EXPECT_GE(logs[i].startedAt, slotFreed) << i;
            EXPECT_LT(slotFreed.millisecondsTo(logs[i].startedAt), 100) << i;
        }
    }
}

TEST_F(SchedulerServiceTest, stoppingAllRunsDropsTheQueueAndEndsRetryPauses) {
    m_scheduler.setRunLimit(1);
    Task retrying = sampleTask(QStringLiteral("retrying"), QStringLiteral("exit 1"));
    // Three retries a minute apart would take three minutes, so a test that ends within two
    // seconds shows that the pause was cut short.
    retrying.retryCount = 3;
    retrying.retryInterval = 60;
    testing::internal::CaptureStderr();
    // The returned task is dropped on purpose: a QCoro coroutine starts at the call and goes on
    // without its handle, and waitUntilIdle() covers it. Its retry pause takes no slot, so s0 can
    // start although the limit is 1.
    m_scheduler._executeWithConcurrencyLock(retrying); // fails at once, then waits a minute to retry
    for (int i = 0; i < 3; ++i) // the first runs for a second, the other two wait for its slot
        m_scheduler._executeWithConcurrencyLock(
            sampleTask(QStringLiteral("s%1").arg(i), QStringLiteral("sleep 1")));
    pause(200ms);
    QElapsedTimer timer;
    timer.start();
    awaitTask(m_scheduler.stopAllRuns(QStringLiteral("quitting")));
    waitUntilIdle();
    testing::internal::GetCapturedStderr();

    EXPECT_LT(timer.elapsed(), 2000);
    // The one log is that of the first attempt. A pause that is ended early leads to no further
    // attempt.
    EXPECT_EQ(logsOf(QStringLiteral("retrying")).size(), 1);
    EXPECT_EQ(logsOf(QStringLiteral("s0")).size(), 1);
    for (const char* queued : {"s1", "s2"}) {
        EXPECT_TRUE(logsOf(QString::fromLatin1(queued)).isEmpty()) << queued;
        EXPECT_FALSE(m_scheduler.isTaskRunning(QString::fromLatin1(queued))) << queued;
    }
}

// Runs that still wait for their turn to start are dropped. A log is left by each run whose shell started,
// and by the few whose start was under way and is called off.
TEST_F(SchedulerServiceTest, stoppingAllRunsDropsTheRunsWaitingForTheirStart) {
    constexpr int kRuns = 200;
    // Counts the runs that got as far as an attempt, which shows how many left the queue before
    // the stop, whether or not they left a log.
    QSignalSpy attempts(&m_scheduler, &SchedulerService::attemptStarted);
    QSignalSpy output(&m_scheduler, &SchedulerService::runOutput);
    for (int i = 0; i < kRuns; ++i)
        m_scheduler._executeWithConcurrencyLock(
            sampleTask(QStringLiteral("s%1").arg(i), QStringLiteral("echo up; sleep 5")));
    // Every run holds its lock at once and at least one shell runs; the shells start a few at a time.
    while (output.isEmpty())
        pause(1ms);
    awaitTask(m_scheduler.stopAllRuns(QStringLiteral("quitting")));
    waitUntilIdle();

    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    EXPECT_LT(attempts.size(), kRuns / 2); // the others never left the queue
    EXPECT_LT(logs.size(), kRuns / 2);
    // Two kinds of log are possible here. A start that was called off has no exit code, while a
    // started shell ended by SIGTERM, signal 15, has -15; both carry the reason as their error
    // output.
    const auto calledOff = std::count_if(logs.cbegin(), logs.cend(), [](const ExecutionLog& log) {
        return !log.exitCode && log.stderr == QStringLiteral("quitting\n");
    });
    const auto ended = std::count_if(logs.cbegin(), logs.cend(), [](const ExecutionLog& log) {
        return log.exitCode == -15 && log.stderr == QStringLiteral("quitting\n");
    });
    EXPECT_GT(ended, 0);
    EXPECT_LE(calledOff, 4);
    // No log falls outside the two kinds. The shells sleep for 5 s, so none of them could end by
    // itself before the stop.
    EXPECT_EQ(calledOff + ended, logs.size());
}

// A burst waits as queue entries, started in the order the runs came, whatever the order their shells end in.
TEST_F(SchedulerServiceTest, queuedRunsStartInTheOrderTheyCame) {
    constexpr int kRuns = 40; // several times the runs prepared at once
    QStringList started;
    // Notes the ids as the attempts begin. The ends of the runs play no part in this list, though
    // they come in nearly the opposite order.
    QObject::connect(&m_scheduler, &SchedulerService::attemptStarted, &m_scheduler,
                     [&started](const QString& taskId) { started.append(taskId); });
    QStringList expected;
    std::vector<QCoro::Task<std::optional<ExecutionLog>>> runs;
    for (int i = 0; i < kRuns; ++i) {
        expected.append(QStringLiteral("q%1").arg(i));
        // Later runs end sooner, so a slot or a start freed never goes by the order of the ends.
        runs.push_back(m_scheduler._executeWithConcurrencyLock(sampleTask(
            expected.last(), QStringLiteral("sleep 0.%1").arg(kRuns - i, 2, 10, QLatin1Char('0')))));
    }
    for (auto& run : runs) {
        const auto log = awaitTask(std::move(run));
        ASSERT_TRUE(log);
        EXPECT_EQ(log->status, ExecutionStatus::success);
    }
    // The whole list is compared, so a run that started twice, not at all or out of turn would
    // show.
    EXPECT_EQ(started, expected);
}

// The queue paces the starts, not the runs: once a shell has started, the next run leaves the queue, so many
// more runs than are prepared at a time run together.
TEST_F(SchedulerServiceTest, queuedRunsLeaveTheQueueAsShellsStartNotAsRunsEnd) {
    constexpr int kRuns = 30;
    std::vector<QCoro::Task<std::optional<ExecutionLog>>> runs;
    // Each run lasts 2 s, far longer than a start takes. If a place in the queue opened just when
    // a run ended, the later runs could not start before the first ones were over.
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(m_scheduler._executeWithConcurrencyLock(
            sampleTask(QStringLiteral("p%1").arg(i), QStringLiteral("sleep 2"))));
    QList<ExecutionLog> logs;
    for (auto& run : runs) {
        const auto log = awaitTask(std::move(run));
        ASSERT_TRUE(log);
        logs.append(*log);
    }
    const auto lastStart = std::max_element(
        logs.cbegin(), logs.cend(), [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
    const auto firstEnd = std::min_element(logs.cbegin(), logs.cend(), [](const auto& a, const auto& b) {
        return *a.finishedAt < *b.finishedAt;
    });
    EXPECT_LT(lastStart->startedAt, *firstEnd->finishedAt); // all of them were running at one moment
}

// A run stopped while it waits in the queue ends at once without starting: recorded as failed with the
// reason, reported and chained like a run stopped before its shell started. The run ahead of it is not
// touched.
TEST_F(SchedulerServiceTest, aRunStoppedInTheQueueIsRecordedAsStoppedBeforeItsStart) {
    // With one slot the second run is sure to be still in the queue when it is stopped, because
    // the one ahead of it takes half a second.
    m_scheduler.setRunLimit(1);
    Task follower = dependent(QStringLiteral("follower"),
                              {TaskDependency{QStringLiteral("queued"), DependencyRule::failed}});
    save({follower});
    QSignalSpy attempts(&m_scheduler, &SchedulerService::attemptStarted);
    QSignalSpy events(&m_scheduler, &SchedulerService::taskEvent);
    auto ahead = m_scheduler._executeWithConcurrencyLock(
        sampleTask(QStringLiteral("ahead"), QStringLiteral("sleep 0.5; echo done")));
    auto queued = m_scheduler._executeWithConcurrencyLock(
        sampleTask(QStringLiteral("queued"), QStringLiteral("echo never")));
    // A waiting run already holds its task's lock and counts as running, which is also what lets
    // stopRun() find it.
    EXPECT_TRUE(m_scheduler.isTaskRunning(QStringLiteral("queued")));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_scheduler.stopRun(QStringLiteral("queued"), QStringLiteral("stopped by hand")));
    // Awaited before the run ahead, which must still be running afterwards: the stopped run ends
    // at once and does not wait for its turn.
    const auto stopped = awaitTask(std::move(queued));
    EXPECT_FALSE(m_scheduler.isTaskRunning(QStringLiteral("queued")));
    EXPECT_TRUE(m_scheduler.isTaskRunning(QStringLiteral("ahead")));
    const auto log = awaitTask(std::move(ahead));
    waitUntilIdle();
    testing::internal::GetCapturedStdout();

    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, ExecutionStatus::failed);
    // No exit code, as there was no shell to give one. This tells it from a run whose command
    // failed.
    EXPECT_FALSE(stopped->exitCode);
    EXPECT_EQ(stopped->stdout, QString());
    EXPECT_EQ(stopped->stderr, QStringLiteral("stopped by hand\n"));
    EXPECT_EQ(logsOf(QStringLiteral("queued")), QList<ExecutionLog>({*stopped}));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->stdout, u"done\n");
    EXPECT_EQ(logsOf(QStringLiteral("follower")).size(), 1);
    // The lock went with the end of the run, so there is nothing left to stop and the call says
    // so.
    EXPECT_FALSE(m_scheduler.stopRun(QStringLiteral("queued"), QStringLiteral("again")));
    QStringList attempted;
    for (const QList<QVariant>& attempt : attempts)
        attempted.append(attempt.at(0).toString());
    // The stopped run is absent, so it was stored and chained without an attempt. The follower ran
    // because the stopped run counts as failed.
    EXPECT_EQ(attempted, QStringList({QStringLiteral("ahead"), QStringLiteral("follower")}));
    pause(10ms);                 // the stream is delivered queued
    EXPECT_EQ(events.size(), 6); // start and end of each of the three runs
}

// Quitting drops the queue: each queued run ends never started, without a log, its end announced and its
// caller answered with none; the runs that started are recorded.
TEST_F(SchedulerServiceTest, quittingWithQueuedRunsEndsThemWithoutALog) {
    m_scheduler.setRunLimit(2);
    QSignalSpy events(&m_scheduler, &SchedulerService::taskEvent);
    std::vector<QCoro::Task<std::optional<ExecutionLog>>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(m_scheduler._executeWithConcurrencyLock(
            sampleTask(QStringLiteral("w%1").arg(i), QStringLiteral("echo up; sleep 5"))));
    QSignalSpy output(&m_scheduler, &SchedulerService::runOutput);
    // Waits until both running shells have printed, so the first two runs have surely started and
    // the other four are surely queued when the stop comes.
    while (output.size() < 2)
        pause(1ms);
    awaitTask(m_scheduler.stopAllRuns(QStringLiteral("quitting")));
    QList<std::optional<ExecutionLog>> ends;
    for (auto& run : runs)
        ends.append(awaitTask(std::move(run)));
    waitUntilIdle();

    for (int i = 0; i < 6; ++i) {
        const QString id = QStringLiteral("w%1").arg(i);
        EXPECT_FALSE(m_scheduler.isTaskRunning(id)) << i;
        // The limit of 2 divides the runs: w0 and w1 were running and are recorded with the
        // reason, while w2 to w5 answer with nothing and leave no log.
        if (i < 2) {
            ASSERT_TRUE(ends[i]) << i;
            EXPECT_EQ(ends[i]->stderr, QStringLiteral("quitting\n")) << i;
            EXPECT_EQ(logsOf(id), QList<ExecutionLog>({*ends[i]})) << i;
        } else {
            EXPECT_FALSE(ends[i]) << i;
            EXPECT_TRUE(logsOf(id).isEmpty()) << i;
        }
    }
    EXPECT_EQ(m_scheduler.pendingWork(), 0);
    pause(10ms); // the stream is delivered queued
    // Two for each of the six runs. The four dropped ones are announced with a start and an end
    // like the others.
    EXPECT_EQ(events.size(), 12);
    // Stopping all runs is final for this scheduler: a run asked for afterwards is answered with
    // nothing.
    EXPECT_FALSE(awaitTask(
        m_scheduler._executeWithConcurrencyLock(sampleTask(QStringLiteral("late"), QStringLiteral("true")))));
}

TEST_F(SchedulerServiceTest, invalidExpressionsAreReportedAndLeftUnscheduled) {
    Task task = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
    // Names of weekdays are not accepted. The error is printed and not thrown, so one bad
    // expression does not keep the caller from going on with the next task.
    task.cronExpression = QStringLiteral("0 9 * * MON");
    testing::internal::CaptureStderr();
    m_scheduler.scheduleTask(task);
    EXPECT_EQ(
        QString::fromStdString(testing::internal::GetCapturedStderr()),
        QStringLiteral("タスク \"task a\" のCron式 (0 9 * * MON) パースエラー: Unable to parse: MON\n"));
}

TEST_F(SchedulerServiceTest, anExpressionThatNeverFiresOrIgnoresFieldsIsToldOncePerScheduling) {
    struct Case {
        const char* expression;
        const char16_t* told;
    };
    // The first row has a minute outside 0 to 59, the second a seventh field that is ignored, and
    // the third both kinds of trouble, told in one line. The last row is told nothing: 29 February
    // comes in leap years, so the expression does fire.
    const Case cases[] = {
        {"60 * * * *", u"警告: タスク \"task a\" のCron式 (60 * * * *): この式では実行されません（分 \"60\" "
                       u"に範囲内 (0〜59) の値がありません）。\n"},
        {"0 0 * * * * 2099",
         u"警告: タスク \"task a\" のCron式 (0 0 * * * * 2099): 7番目以降のフィールド \"2099\" "
         u"は無視されます。\n"},
        {"0 0 0 31 2 * 2099",
         u"警告: タスク \"task a\" のCron式 (0 0 0 31 2 * 2099): この式では実行されません（日 "
         u"\"31\" と月 \"2\" に当てはまる日付がありません）。7番目以降のフィールド \"2099\" "
         u"は無視されます。\n"},
        {"0 0 29 2 *", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Task task = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
        task.cronExpression = QString::fromUtf8(c.expression);
        testing::internal::CaptureStderr();
        m_scheduler.scheduleTask(task);
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()), QString::fromUtf16(c.told));
    }
    // Some of these expressions can fire, so the schedules are dropped before the test ends.
    m_scheduler.cancelAllSchedules();
}

TEST_F(SchedulerServiceTest, aSixFieldTaskFiresEverySecond) {
    Task task = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
    task.cronExpression = QStringLiteral("* * * * * *");
    save({task});
    awaitTask(m_scheduler.initScheduler());
    pause(2500ms);
    // Cancelled before the wait for idle, so that no new firing adds work while the last runs
    // finish.
    m_scheduler.cancelAllSchedules();
    waitUntilIdle();
    const auto logs = logsOf(QStringLiteral("a"));
    // A stretch of 2.5 s holds two or three full seconds. Begun at .3 it meets two of them, begun
    // at .8 it meets three.
    EXPECT_GE(logs.size(), 2);
    EXPECT_LE(logs.size(), 3);
}

// Cron entries and once timers keep only their task's id: a firing runs the task as the list holds it then,
// and nothing once the task has left the list.
TEST_F(SchedulerServiceTest, aFiringRunsTheTaskAsTheListHoldsItThen) {
    const auto onceInASecond = [this](const char* id) {
        Task task = sampleTask(QString::fromLatin1(id), QStringLiteral("echo scheduled"));
        task.scheduleType = ScheduleType::once;
        task.runAt = DateTime::fromInstantMicros(m_clock->now().toInstantMicros() + 1'000'000);
        return task;
    };
    Task everySecond = sampleTask(QStringLiteral("every"), QStringLiteral("echo scheduled"));
    everySecond.cronExpression = QStringLiteral("* * * * * *");
    save({everySecond, onceInASecond("once"), onceInASecond("gone")});
    awaitTask(m_scheduler.initScheduler());
    // The edit comes after scheduling and within the second before the once tasks are due. The
    // last task, gone, leaves the list while its timer is still set, and the other two get a new
    // command.
    awaitTask(m_scheduler.taskList().change([](QList<Task>& tasks) {
        tasks.removeLast();
        for (Task& task : tasks)
            task.command = QStringLiteral("echo edited");
        return true;
    }));
    while (logsOf(QStringLiteral("every")).isEmpty() || logsOf(QStringLiteral("once")).isEmpty())
        pause(50ms);
    waitUntilIdle();
    // Emptying the list leaves the cron entry in place, as the schedules are cancelled further
    // down. The entry goes on firing but finds no task to run.
    awaitTask(m_scheduler.taskList().change([](QList<Task>& tasks) {
        tasks.clear();
        return true;
    }));
    // Taken after the list was emptied. The next 2.2 s hold at least two full seconds, so an entry
    // that still ran its task would add logs to this number.
    const auto ran = logsOf(QStringLiteral("every"));
    pause(2200ms);
    waitUntilIdle();
    m_scheduler.cancelAllSchedules();

    for (const ExecutionLog& log : ran + logsOf(QStringLiteral("once")))
        EXPECT_EQ(log.stdout, QStringLiteral("edited\n"));
    EXPECT_EQ(logsOf(QStringLiteral("every")).size(), ran.size());
    EXPECT_EQ(logsOf(QStringLiteral("once")).size(), 1);
    EXPECT_TRUE(logsOf(QStringLiteral("gone")).isEmpty());
}

TEST_F(SchedulerServiceTest, theInhibitorRunsOnceWhileAnyTaskIsEnabledAndSleepPreventionIsOn) {
    setSettings([](Settings& settings) { settings.preventSleep = true; });
    Task task = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
    // Fires once a year, at midnight on 1 January, so the test is about the schedules being there
    // and not about runs.
    task.cronExpression = QStringLiteral("0 0 1 1 *");
    Task other = sampleTask(QStringLiteral("b"), QStringLiteral("true"));
    other.cronExpression = QStringLiteral("0 0 1 1 *");
    save({task, other});
    awaitTask(m_scheduler.initScheduler());
    // Scheduling again and updating again both find the inhibitor running already. Together with
    // the start they must leave one line in the starts file, not three.
    m_scheduler.scheduleTask(other);
    awaitTask(m_scheduler._updateSleepPrevention());
    EXPECT_EQ(inhibitorStarts(), 1);

    task.enabled = false;
    other.enabled = false;
    save({task, other});
    awaitTask(m_scheduler._updateSleepPrevention());
    task.enabled = true;
    save({task, other});
    setSettings([](Settings& settings) { settings.preventSleep = false; });
    awaitTask(m_scheduler.onSettingsChanged());
    // Since the file counts starts and not living processes, an unchanged 1 shows that enabling a
    // task again started nothing while the setting was off.
    EXPECT_EQ(inhibitorStarts(), 1); // ended when the last task was disabled, not started again while off
}

TEST_F(SchedulerServiceTest, startingWithManyTasksDoesNotReadTheFilesOncePerTask) {
    QList<Task> many;
    for (int i = 0; i < 1000; ++i) {
        Task task = sampleTask(QStringLiteral("t%1").arg(i), QStringLiteral("true"));
        task.cronExpression = QStringLiteral("0 0 1 1 *");
        many.append(task);
    }
    save(many);
    QElapsedTimer timer;
    timer.start();
    awaitTask(m_scheduler.initScheduler());
    // One reading of the 1000 tasks takes about 10 ms here; once per scheduled task it took 10 s.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(SchedulerServiceTest, aWakeRescuesTheOnceTasksThatFellDueDuringTheSleep) {
    setSettings([](Settings& settings) { settings.executeMissedTasksOnWake = true; });
    m_scheduler.setWakeDetector(
        std::make_unique<WallClockWakeDetector>(m_clock)); // the gap of the test's clock
    const auto once = [](const char* id, DateTime runAt) {
        Task task = sampleTask(QString::fromLatin1(id), QStringLiteral("true"));
        task.scheduleType = ScheduleType::once;
        task.runAt = runAt;
        return task;
    };
    // Three places around the sleep from 08:55 to 09:30: 09:00 fell due during it and is rescued,
    // 10:00 is still to come, and 08:50 was overdue before the sleep began, so the wake has no
    // claim on it.
    save({once("due", DateTime(2030, 5, 1, 9)), once("later", DateTime(2030, 5, 1, 10)),
          once("before", DateTime(2030, 5, 1, 8, 50))});
    m_clock->set(DateTime(2030, 5, 1, 8, 55));
    testing::internal::CaptureStdout();
    // The detector takes its first reading here, at 08:55. The clock then jumps to 09:30 without a
    // heartbeat between, a gap of 35 minutes or 2100 s.
    awaitTask(m_scheduler._updateHeartbeatTimer());

    m_clock->set(DateTime(2030, 5, 1, 9, 30));
    awaitTask(m_scheduler._checkHeartbeat());
    waitUntilIdle();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

    EXPECT_TRUE(out.contains(
        QStringLiteral("スリープからの復帰を検知しました (経過時間: 2100秒)。再スケジュールを開始します。")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("スリープ中に期限超過したOnceタスクを救済起動します: \"task "
                                            "due\" (予定日時: 2030-05-01 09:00:00.000)")));
    EXPECT_TRUE(out.contains(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。")));
    EXPECT_EQ(logsOf(QStringLiteral("due")).size(), 1);
    EXPECT_TRUE(logsOf(QStringLiteral("later")).isEmpty());
    EXPECT_TRUE(logsOf(QStringLiteral("before")).isEmpty());
    const QList<Task> stored = awaitTask(m_storage.loadTasks());
    // A rescued run counts as the task's one firing, so it is disabled as after a run on time. The
    // task still to come stays enabled.
    EXPECT_FALSE(stored[0].enabled);
    EXPECT_TRUE(stored[1].enabled);
    m_scheduler._stopHeartbeatTimer();
}

TEST_F(SchedulerServiceTest, onlyAGapOfThirtySecondsOrMoreIsAWake) {
    setSettings([](Settings& settings) { settings.executeMissedTasksOnWake = true; });
    m_scheduler.setWakeDetector(std::make_unique<WallClockWakeDetector>(m_clock));
    for (const auto& [gap, wake] : {std::pair{29, false}, std::pair{30, true}}) {
        m_clock->set(DateTime(2030, 5, 1, 9));
        testing::internal::CaptureStdout();
        // Stopping and starting again makes the detector take a new first reading at 09:00:00, so
        // the second gap is not measured from the end of the first.
        m_scheduler._stopHeartbeatTimer();
        m_scheduler._startHeartbeatTimer();
        // The fraction sits just below the next second: 29.999 s is still no wake, so the gap is
        // not rounded up to 30.
        m_clock->set(DateTime(2030, 5, 1, 9, 0, gap, 999000));
        awaitTask(m_scheduler._checkHeartbeat());
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(out.contains(QStringLiteral("スリープからの復帰を検知しました")), wake) << gap;
    }
    m_scheduler._stopHeartbeatTimer();
}

TEST_F(SchedulerServiceTest, onLinuxABusyLoopIsNoWakeButTimeSuspendedIs) {
    setSettings([](Settings& settings) { settings.executeMissedTasksOnWake = true; });
    SuspendTimeWakeDetector::Readings clocks{0, 0};
    m_scheduler.setWakeDetector(std::make_unique<SuspendTimeWakeDetector>([&clocks] { return clocks; }));
    const auto heartbeatAfter = [&](qint64 seconds, qint64 suspendedSeconds) {
        // While a Linux computer is suspended its monotonic clock stands still and its boot clock
        // goes on. The difference between the two advances is the time asleep: 50 s with 40 s
        // suspended move them by 10 s and 50 s.
        clocks.monotonicNanoseconds += (seconds - suspendedSeconds) * 1'000'000'000;
        clocks.bootNanoseconds += seconds * 1'000'000'000;
        m_clock->set(DateTime::fromInstantMicros(m_clock->now().toInstantMicros() + seconds * 1'000'000));
        testing::internal::CaptureStdout();
        awaitTask(m_scheduler._checkHeartbeat());
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    };
    // The clock has to be held before the helper is used, since the helper adds to its present
    // value; otherwise real time would mix into the gaps.
    m_clock->set(DateTime(2030, 5, 1, 9));
    testing::internal::CaptureStdout();
    m_scheduler._startHeartbeatTimer();
    testing::internal::GetCapturedStdout();

    // The loop was blocked for 40 s: the timer came late, but the computer never slept.
    EXPECT_FALSE(heartbeatAfter(40, 0).contains(QStringLiteral("スリープからの復帰を検知しました")));
    // The message gives the whole 50 s since the last heartbeat and not just the 40 s asleep.
    EXPECT_TRUE(heartbeatAfter(50, 40).contains(
        QStringLiteral("スリープからの復帰を検知しました (経過時間: 50秒)。再スケジュールを開始します。")));
    // The 40 s asleep were used up by the heartbeat before, so they do not make a second wake.
    EXPECT_FALSE(heartbeatAfter(10, 0).contains(QStringLiteral("スリープからの復帰")));
    testing::internal::CaptureStdout();
    m_scheduler._stopHeartbeatTimer();
    testing::internal::GetCapturedStdout();
}

// ---- catch-up of cron fire times passed unwatched

Task cronTask(const char* id, const char* expression, bool catchUp, const char* command = "true") {
    Task task = sampleTask(QString::fromLatin1(id), QString::fromLatin1(command));
    task.scheduleType = ScheduleType::cron;
    task.cronExpression = QString::fromLatin1(expression);
    task.catchUpMissed = catchUp;
    return task;
}

// The engine last watched 08:59 and starts at 11:30: the fire times 09:00, 10:00 and 11:00 passed unwatched.
TEST_F(SchedulerServiceTest, aStartAfterMissedFireTimesCatchesUpOnceOrMarksTheMiss) {
    for (const bool catchUp : {true, false}) {
        const char* id = catchUp ? "on" : "off";
        save({cronTask(id, "0 9,10,11 * * *", catchUp)});
        WatchState watched;
        watched.lastWatched = DateTime(2030, 5, 1, 8, 59);
        // The watch state goes to disk before the engine is made, as an earlier process would have
        // left it. That saved minute is all the new engine knows of the time before it.
        awaitTask(m_storage.saveWatchState(watched));
        m_clock->set(DateTime(2030, 5, 1, 11, 30, 10));
        // An engine of its own plays the start of the program. The fixture's scheduler shares the
        // storage but is not initialised in this test, so it schedules nothing beside it.
        SchedulerService engine(m_storage, m_notifications, m_sleepPreventer, m_clock);
        engine.setCatchUpSpacing(50ms);
        QSignalSpy missedChanged(&engine, &SchedulerService::missedFireTimesChanged);

        testing::internal::CaptureStdout();
        awaitTask(engine.initScheduler());
        pause(300ms);
        if (engine.pendingWork() > 0)
            awaitTask(qCoro(&engine, &SchedulerService::idle));
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

        const QList<ExecutionLog> logs = logsOf(QString::fromLatin1(id));
        const WatchState stored = awaitTask(m_storage.loadWatchState());
        // The time is 11:30:10, but what is stored is the whole minute, 11:30.
        EXPECT_EQ(stored.lastWatched, DateTime(2030, 5, 1, 11, 30));
        if (catchUp) {
            ASSERT_EQ(logs.size(), 1);
            EXPECT_EQ(logs[0].status, ExecutionStatus::success);
            // Three fire times were missed and one run answers for them, marked with the latest,
            // 11:00. Once it has run, the miss is no longer kept in memory or on disk.
            EXPECT_EQ(logs[0].missedFireTime, DateTime(2030, 5, 1, 11));
            EXPECT_TRUE(out.contains(QStringLiteral(
                "見逃した実行予定を遅延実行します: \"task on\" (予定日時: 2030-05-01 11:00:00.000)")))
                << out.toStdString();
            EXPECT_TRUE(engine.missedFireTimes().isEmpty());
            EXPECT_TRUE(stored.missed.isEmpty());
        } else {
            EXPECT_TRUE(logs.isEmpty());
            // Without catch-up the miss is remembered in place of a run: the latest fire time is
            // kept under the task's id, in memory and on disk, and announced once.
            EXPECT_EQ(engine.missedFireTimes().value(QStringLiteral("off")), DateTime(2030, 5, 1, 11));
            EXPECT_EQ(stored.missed.value(QStringLiteral("off")), DateTime(2030, 5, 1, 11));
            EXPECT_EQ(missedChanged.size(), 1);
            EXPECT_TRUE(out.contains(QStringLiteral(
                "実行されなかった予定時刻があります: \"task off\" (予定日時: 2030-05-01 11:00:00.000)")));
        }
    }
}

TEST_F(SchedulerServiceTest, aFirstStartOrOneWithoutMissedFireTimesCatchesNothingUp) {
    save({cronTask("a", "0 9 * * *", true)});
    const struct {
        std::optional<DateTime> lastWatched;
        // Without a saved state there is no telling what was missed, so nothing is caught up,
        // although 09:00 lies before the start. In the second case 09:00 lies before the last
        // watched minute.
        DateTime start;
    } cases[] = {{std::nullopt, DateTime(2030, 5, 1, 12)},
                 {DateTime(2030, 5, 1, 9, 30), DateTime(2030, 5, 1, 12)},
                 // The minute it last watched held the fire time; it was there for it.
                 {DateTime(2030, 5, 1, 9), DateTime(2030, 5, 1, 9, 0, 40)}};
    for (const auto& c : cases) {
        // Each engine stores the minute it watched, so the state left by the case before has to
        // go, or the first start would not be a first one.
        QFile::remove(m_dir.path() + QStringLiteral("/data/engine_watch.json"));
        if (c.lastWatched)
            awaitTask(m_storage.saveWatchState(WatchState{c.lastWatched, {}}));
        m_clock->set(c.start);
        SchedulerService engine(m_storage, m_notifications, m_sleepPreventer, m_clock);
        engine.setCatchUpSpacing(10ms);
        awaitTask(engine.initScheduler());
        pause(100ms);
        EXPECT_EQ(engine.pendingWork(), 0);
        EXPECT_TRUE(logsOf(QStringLiteral("a")).isEmpty());
    }
}

// Asleep from 08:55 to 09:35 across the fire times 09:00 ... 09:30: one catch-up after the wake, standing in
// for 09:30; the fire time that fired just before the sleep is not caught up again.
TEST_F(SchedulerServiceTest, aSuspendAcrossFireTimesCatchesUpOnceAfterTheWake) {
    m_scheduler.setWakeDetector(std::make_unique<WallClockWakeDetector>(m_clock));
    m_scheduler.setCatchUpSpacing(50ms);
    save({cronTask("a", "*/10 * * * *", true), cronTask("b", "55 8 * * *", true)});
    m_clock->set(DateTime(2030, 5, 1, 8, 54, 58));
    awaitTask(m_scheduler.initScheduler());
    m_clock->set(DateTime(2030, 5, 1, 8, 55, 0, 3000));
    // The clock is held, so the firing of 08:55 is made by hand, 3 ms after the minute. The later
    // check must know that this fire time was served, or b would run twice for it.
    awaitTask(m_scheduler.runScheduled(m_scheduler.taskList().find(QStringLiteral("b")).value()));

    m_clock->set(DateTime(2030, 5, 1, 9, 35, 4));
    testing::internal::CaptureStdout();
    // From 08:55 to 09:35 the fire times of a are 09:00, 09:10, 09:20 and 09:30. They come to one
    // run, and it carries the last of them.
    m_scheduler._checkWatch();
    pause(300ms);
    waitUntilIdle();
    m_scheduler._checkWatch(); // awake since: nothing more
    pause(200ms);
    waitUntilIdle();
    testing::internal::GetCapturedStdout();

    const QList<ExecutionLog> logs = logsOf(QStringLiteral("a"));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].missedFireTime, DateTime(2030, 5, 1, 9, 30));
    const QList<ExecutionLog> before = logsOf(QStringLiteral("b"));
    ASSERT_EQ(before.size(), 1);
    // The single run of b is the one on time, which has no missed fire time. A catch-up would have
    // added a second log or left its mark on this one.
    EXPECT_FALSE(before[0].missedFireTime);
}

TEST_F(SchedulerServiceTest, catchUpsOfSeveralTasksStartSpacedApartAndARunningTaskIsNotDoubled) {
    m_scheduler.setCatchUpSpacing(400ms);
    save({cronTask("a", "0 9 * * *", true), cronTask("b", "0 9 * * *", true),
          cronTask("busy", "0 9 * * *", true, "sleep 1.5")});
    m_clock->set(DateTime(2030, 5, 1, 12));
    QElapsedTimer clock;
    clock.start();
    QHash<QString, qint64> started;
    const QMetaObject::Connection noted =
        QObject::connect(&m_scheduler, &SchedulerService::attemptStarted, &m_scheduler,
                         [&](const QString& id) { started.insert(id, clock.elapsed()); });
    // Holds the lock of busy from the start for 1.5 s. The catch-ups fall due about 400, 800 and
    // 1200 ms after the call, so the third one finds its task still running.
    auto busy =
        m_scheduler._executeWithConcurrencyLock(m_scheduler.taskList().find(QStringLiteral("busy")).value());

    testing::internal::CaptureStderr();
    m_scheduler._catchUpMissed(DateTime(2030, 5, 1, 8), DateTime(2030, 5, 1, 10));
    m_scheduler._catchUpMissed(DateTime(2030, 5, 1, 8),
                               DateTime(2030, 5, 1, 10)); // already due: not queued again
    // Long enough for all three places in the row to pass. The scheduler counts waiting catch-ups
    // by its own timers, so the event loop has to run meanwhile.
    pause(1600ms);
    awaitTask(std::move(busy));
    waitUntilIdle();
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The connected lambda writes to variables of this test, while the scheduler lives on into
    // TearDown, so the connection is ended first.
    QObject::disconnect(noted);

    ASSERT_TRUE(started.contains(QStringLiteral("a")) && started.contains(QStringLiteral("b")));
    // The first catch-up also waits for one spacing and does not start at once. The limits are 50
    // ms below the spacing to leave room for timer precision.
    EXPECT_GE(started[QStringLiteral("a")], 350);
    EXPECT_GE(started[QStringLiteral("b")] - started[QStringLiteral("a")], 350);
    for (const char* id : {"a", "b"})
        EXPECT_EQ(logsOf(QString::fromLatin1(id)).size(), 1) << id;
    const QList<ExecutionLog> busyLogs = logsOf(QStringLiteral("busy"));
    ASSERT_EQ(busyLogs.size(), 1);
    EXPECT_FALSE(busyLogs[0].missedFireTime);
    // One warning for busy although the catch-up was asked for twice: the second call added
    // nothing to what was already waiting.
    EXPECT_EQ(err.count(QStringLiteral("多重起動をスキップしました")), 1) << err.toStdString();
}

// ---- run conditions

class RunConditionTest : public SchedulerServiceTest {
protected:
    // The bus is made for the whole suite because m_upower connects to it while the fixture is
    // being constructed, which comes before SetUp(). Ending it in TearDownTestSuite() keeps it
    // from lasting until the program's static objects are destroyed.
    static void SetUpTestSuite() { bus = std::make_unique<test::SessionBus>(); }
    static void TearDownTestSuite() { bus.reset(); }

    void SetUp() override {
        SchedulerServiceTest::SetUp();
        // The scheduler asks over the test bus, on a connection apart from the one m_upower
        // answers on, so the power state of the computer that runs the tests has no influence.
        m_scheduler.setPowerSource(std::make_unique<UPowerPowerSource>(
            bus->connect(QStringLiteral("engine")), m_dir.path() + QStringLiteral("/none")));
        m_scheduler.setNetworkSource(std::make_unique<StandInNetwork>(m_reachable));
    }

    static std::unique_ptr<test::SessionBus> bus;
    test::StandInUPower m_upower{bus->connect(QStringLiteral("upower"))};
    bool m_reachable = true;
};

std::unique_ptr<test::SessionBus> RunConditionTest::bus;

TEST_F(RunConditionTest, aFiringWhoseConditionFailsIsStoredAsSkippedAndNeitherRetriedNorChained) {
    test::LoopbackHttpServer hook;
    // Conditions and state are varied apart from each other. In the second row the network is down
    // but not required, in the third the computer is on battery but that is not asked about, and
    // the last row requires both and has both.
    const struct {
        bool power, network, onBattery, reachable;
        QString line; // empty: it runs
    } cases[] = {
        {true, false, true, true,
         QStringLiteral("実行条件を満たしていないため、実行しませんでした: AC電源に接続されていません。\n")},
        {true, false, false, false, {}}, // power returned; the network is no condition of this task
        {false, true, false, false,
         QStringLiteral(
             "実行条件を満たしていないため、実行しませんでした: ネットワークに接続されていません。\n")},
        {true, true, false, true, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("t") + QString::number(n++);
        // The command fails on purpose, so a run that does take place is retried, and the number
        // of logs tells the outcomes apart: three when it ran, one when it was skipped.
        Task task = sampleTask(id, QStringLiteral("echo ran; exit 3"));
        task.retryCount = 2;
        task.requireAcPower = c.power;
        task.requireNetwork = c.network;
        task.notifyMethod = NotifyMethod::webhook;
        task.customWebhookUrl = hook.url(QStringLiteral("/hook"));
        // completed is the rule that a failed run meets as well, so if even this child stays
        // still, it is because skipping does not count as an end.
        Task child = dependent(id + QStringLiteral("-child"), {{id, DependencyRule::completed}});
        save({task, child});
        m_upower.setOnBattery(c.onBattery);
        m_reachable = c.reachable;
        // The server keeps the requests of earlier cases, so what counts is the increase. It is
        // one in either outcome: three failed attempts send a single notice, and so does a skip.
        const qsizetype requestsBefore = hook.requests().size();

        testing::internal::CaptureStderr();
        const auto log = awaitTask(m_scheduler._executeWithConcurrencyLock(task));
        waitUntilIdle();
        testing::internal::GetCapturedStderr();

        ASSERT_TRUE(log) << id.toStdString();
        const QList<ExecutionLog> logs = logsOf(id);
        ASSERT_EQ(hook.requests().size(), requestsBefore + 1) << id.toStdString();
        const Json payload = json::parse(hook.requests().back().body);
        if (c.line.isEmpty()) {
            EXPECT_EQ(logsOf(child.id).size(), 1) << id.toStdString();
            EXPECT_EQ(logs.size(), 3);
            EXPECT_EQ(log->stdout, u"ran\n");
            EXPECT_EQ(payload["status"], "failed");
            continue;
        }
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(log->status, ExecutionStatus::skipped);
        EXPECT_EQ(log->stderr, c.line);
        EXPECT_TRUE(log->stdout.isEmpty());
        EXPECT_FALSE(log->exitCode);
        EXPECT_EQ(payload["status"], "skipped");
        EXPECT_TRUE(logsOf(child.id).isEmpty()) << "a skipped run starts no chain";
    }
}

TEST_F(RunConditionTest, aManualRunIgnoresTheConditions) {
    Task task = sampleTask(QStringLiteral("m"), QStringLiteral("echo ran"));
    task.requireAcPower = task.requireNetwork = true;
    save({task});
    m_upower.setOnBattery(true);
    m_reachable = false;
    const auto log = awaitTask(m_scheduler._executeWithConcurrencyLock(task, true));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, ExecutionStatus::success);
    // The power source was not even asked, so a manual run passes over the conditions before
    // looking at them and does not wait for an answer.
    EXPECT_EQ(m_upower.questions(), 0);
}

} // namespace

// A once task due while the disk is full: its log cannot be stored, yet the run reports, saying so, and the
// task ends disabled on disk once there is room again, so a restart never runs it a second time.
TEST(SchedulerFullDiskTest, aRunThatCannotBeRecordedStillReportsAndItsOnceTaskEndsDisabled) {
    test::SmallDisk disk(512);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
    test::LoopbackHttpServer hook;
    // The data folder has to lie on the small disk, which is why this test builds its own services
    // and does not use the fixture.
    StorageService storage(disk.path() + QStringLiteral("/data"));
    Settings settings = Settings::defaultSettings();
    settings.preventSleep = false;
    settings.executeMissedTasksOnWake = false;
    awaitTask(storage.saveSettings(settings));
    Task once = sampleTask(QStringLiteral("once"), QStringLiteral("echo ran"));
    once.scheduleType = ScheduleType::once;
    // One second ahead leaves time to fill the disk and start the scheduler first, so the run
    // falls due when nothing can be written.
    once.runAt = DateTime::fromInstantMicros(DateTime::now().toInstantMicros() + 1'000'000);
    once.notifyMethod = NotifyMethod::webhook;
    once.customWebhookUrl = hook.url(QStringLiteral("/hook"));
    awaitTask(storage.saveTasks({once}));
    // Reads the file itself and not the storage, because the question is what a restarted program
    // would find, whatever this one holds in memory.
    const auto storedEnabled = [&] {
        return json::parse(
                   test::readFile(disk.path() + QStringLiteral("/data/tasks.json")))["tasks"][0]["enabled"]
            .get<bool>();
    };
    // Settings and tasks must be stored before this point, since afterwards there is no room to
    // write them.
    disk.fill();

    NotificationService notifications{true, nullptr, nullptr};
    SleepPreventer sleepPreventer;
    SchedulerService scheduler(storage, notifications, sleepPreventer);
    awaitTask(scheduler.initScheduler());
    QElapsedTimer waited;
    waited.start();
    // Both conditions are needed: the notice may arrive while the scheduler is still at work on
    // the end of the run. The limit of 10 s lets the test fail rather than hang.
    while ((hook.requests().isEmpty() || scheduler.pendingWork() > 0) && waited.elapsed() < 10'000)
        awaitTask(QCoro::sleepFor(20ms));

    ASSERT_EQ(hook.requests().size(), 1);
    const Json payload = json::parse(hook.requests()[0].body);
    // The status is that of the command, which did succeed. The log that could not be stored is
    // told in the error output and does not turn the run into a failure.
    EXPECT_EQ(payload["status"], "success");
    EXPECT_TRUE(QString::fromStdString(payload["stderr"].get<std::string>())
                    .startsWith(QStringLiteral("実行ログを保存できませんでした: ")))
        << payload.dump();
    // The disabling could not be written either, so the file still shows the task as enabled. This
    // makes sure that the change seen at the end comes after room was made.
    EXPECT_TRUE(storedEnabled());
    EXPECT_TRUE(awaitTask(storage.loadLogs()).isEmpty());

    disk.free();
    waited.restart();
    // No call is made to the scheduler after the space is freed, so the change has to be written
    // by work it takes up again on its own while the event loop runs.
    while (storedEnabled() && waited.elapsed() < 10'000)
        awaitTask(QCoro::sleepFor(50ms));
    EXPECT_FALSE(storedEnabled());
}
