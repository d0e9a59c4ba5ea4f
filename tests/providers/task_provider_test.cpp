/*
 * Drives TaskProvider over a real storage folder, the real scheduler and real git, with a tray
 * that only records. A change made through the provider is followed into memory, the stored files,
 * the tray icon and the commits of the data folder, while runs reach the provider from the
 * scheduler as queued events. Tests therefore await the call itself with awaitTask() and poll for
 * work that goes on by itself, such as pushes and history passes. PATH and other environment
 * variables belong to the whole process, so a test that changes them puts them back.
 */
#include "providers/task_provider.h"

#include "data/recipe_platform.h"
#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "fixtures/test_files.h"
#include "services/encryption_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "utils/error.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

// The tray as the state holder sees it: the icon it was last told to show.
class RecordingTray : public TrayService {
public:
    // Oldest first, so last() is the icon now shown. last() needs an entry, which is why tests
    // read it after loadInitialData().
    QList<bool> icons;
    QCoro::Task<> setTrayIcon(bool active) override {
        icons.append(active);
        co_return;
    }
};

// The cron expression fires at 03:00 on the first of January, so in practice no scheduled run gets
// in the way of a test. The command is a plain echo, which succeeds when a test runs the task
// itself.
Task yearlyTask(const QString& id, const QString& name) {
    Task task = orvale::test::sampleTask(id, QStringLiteral("echo ") + id);
    task.name = name;
    task.cronExpression = QStringLiteral("0 3 1 1 *");
    return task;
}

// Runs git in a folder and gives its standard output.
QString git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    // The exit code is not looked at. A command that fails, such as a log of a repository without
    // commits, shows up as missing output, which the polling for a push relies on.
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The files opened in some folders from now on, as the kernel reports them.
class FileOpens {
public:
    // The descriptor does not block, so paths() can read until nothing is left instead of waiting
    // for another event. inotify does not look into subfolders, so each folder of interest has to
    // be given, and it must exist already.
    explicit FileOpens(const QStringList& folders)
        : m_fd(inotify_init1(IN_NONBLOCK)) {
        // An event carries a watch number and the bare entry name; this map turns the number back
        // into the folder.
        for (const QString& folder : folders)
            m_folders.insert(inotify_add_watch(m_fd, folder.toUtf8().constData(), IN_OPEN), folder);
    }
    ~FileOpens() { ::close(m_fd); }

    // Each opened file's path, once per open.
    QStringList paths() {
        // The kernel fills the buffer with inotify_event records that are read in place, so it
        // needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        // With no events left, read() returns -1 on the non-blocking descriptor, and that ends the
        // loop.
        for (ssize_t size; (size = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // A length of zero means that the watched folder itself was opened, which has no
                // entry name and is skipped.
                if (event->len > 0)
                    m_paths.append(m_folders.value(event->wd) + u'/' + QString::fromUtf8(event->name));
                // Records vary in size: len counts the name with its padding, so the next record
                // starts right after header and name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // The list grows over the life of the object: a second call gives the earlier paths again
        // along with the new ones.
        return m_paths;
    }

private:
    int m_fd;
    QHash<int, QString> m_folders;
    QStringList m_paths;
};

class TaskProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        qputenv("ORVALE_QUIET", "1");
        // Saved before any provider loads its data, so sleep prevention and catching up on missed
        // tasks are already off when a test starts.
        Settings settings;
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        awaitTask(m_storage.saveSettings(settings));
    }
    void TearDown() override { qunsetenv("ORVALE_QUIET"); }

    // Must name the same folder that m_storage is given below.
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    // Newest first, as git log prints them, so index 0 is the latest commit and last() the first
    // one.
    QStringList subjects() const {
        return git(data(), {QStringLiteral("log"), QStringLiteral("--format=%s")}).split(u'\n');
    }
    // Waits up to 250 times 20 ms, about 5 seconds. Each wait lets the event loop run, without
    // which queued events and child processes would make no progress. The condition is called
    // repeatedly and once more at the end, so it must have no side effects.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 250 && !done(); ++i)
            awaitTask(QCoro::sleepFor(std::chrono::milliseconds(20)));
        return done();
    }
    // A stored successful run, as the scheduler would have left it.
    void succeeded(const QString& taskId) {
        // Writes the run straight to storage and then has m_provider reload. Another provider on
        // the same storage is not told and sees the run when it loads. The id is derived from the
        // task, so a second call for one task would use the same id again.
        ExecutionLog log;
        log.id = QStringLiteral("run-") + taskId;
        log.taskId = taskId;
        log.startedAt = DateTime(2025, 2, 1);
        log.finishedAt = DateTime(2025, 2, 1, 0, 0, 1);
        log.exitCode = 0;
        log.status = ExecutionStatus::success;
        awaitTask(m_storage.saveLog(log));
        awaitTask(m_provider.reloadLogs());
    }

    // The order of these members matters. Each service takes references to earlier ones, and
    // destruction goes the other way round: the provider goes first and the folder is removed
    // last.
    QTemporaryDir m_dir;
    StorageService m_storage{m_dir.path() + QStringLiteral("/data")};
    NotificationService m_notifications{true, nullptr, nullptr};
    SleepPreventer m_sleepPreventer;
    SchedulerService m_scheduler{m_storage, m_notifications, m_sleepPreventer};
    RecordingTray m_tray;
    TaskProvider m_provider{m_storage, m_scheduler, m_tray};
};

// Without screens the holder keeps no list of runs, only each task's newest run and counts, and both come
// from what was stored before the start and what the runs store since.
TEST_F(TaskProviderTest, withoutScreensOnlyTheNewestRunsAndCountsAreKept) {
    // A second provider beside m_provider on the same storage and scheduler, so one run can be
    // compared in both modes.
    TaskProvider engine{m_storage, m_scheduler, m_tray, TaskProvider::Runs::summarized};
    const Task task = yearlyTask(QStringLiteral("a"), QStringLiteral("task a"));
    awaitTask(m_storage.saveTasks({task}));
    // Also makes m_provider reload its logs, which is how that one gets this run although it never
    // loads its initial data here.
    succeeded(QStringLiteral("a"));
    awaitTask(m_scheduler.initScheduler());
    awaitTask(engine.loadInitialData());
    EXPECT_TRUE(engine.hasSuccessfulExecution(QStringLiteral("a")));

    const auto log = awaitTask(m_scheduler._executeWithConcurrencyLock(task));
    ASSERT_TRUE(log);
    // The run's result reaches the provider after the run's own call has returned, so poll for it.
    // The pointer is looked up anew each time, as it is null while the task has no runs.
    ASSERT_TRUE(eventually([&] {
        const RunSummary::TaskRuns* runs = engine.runSummary().task(QStringLiteral("a"));
        return runs && runs->newest.id == log->id;
    }));
    const RunSummary::TaskRuns* runs = engine.runSummary().task(QStringLiteral("a"));
    EXPECT_EQ(log->status, ExecutionStatus::success);
    // One run stored before the start plus the one just made.
    EXPECT_EQ(runs->count(ExecutionStatus::success), 2);
    EXPECT_TRUE(engine.logs().isEmpty());
    EXPECT_EQ(m_provider.logs().size(), 2); // one that keeps the list has both

    // Nor does it hold the history flags, which only a task card shows, though the history is there.
    awaitTask(engine.createTask(yearlyTask(QStringLiteral("b"), QStringLiteral("task b"))));
    ASSERT_FALSE(awaitTask(engine.getTaskHistory(QStringLiteral("b"))).isEmpty());
    EXPECT_FALSE(engine.hasHistory(QStringLiteral("b")));
}

TEST_F(TaskProviderTest, changesAreStoredTrayedAndCommittedWithTheirDescriptions) {
    awaitTask(m_provider.loadInitialData());
    ASSERT_TRUE(m_provider.git() && m_provider.git()->isAvailable());
    EXPECT_EQ(m_provider.recommendedRecipes().size(), 3);
    // The icon follows whether an enabled task exists: none yet here, one after the creation, none
    // again once it is switched off.
    EXPECT_EQ(m_tray.icons.last(), false);

    // Created after the initial load, so signals from loading are not counted.
    QSignalSpy changed(&m_provider, &TaskProvider::changed);
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("バックアップ"))));
    EXPECT_EQ(m_tray.icons.last(), true);
    EXPECT_TRUE(m_provider.hasHistory(QStringLiteral("t1")));
    EXPECT_GE(changed.size(), 2); // the change itself, then the new history flag

    Task edited = m_provider.tasks()[0];
    edited.command = QStringLiteral("rsync -a ~/a ~/b");
    awaitTask(m_provider.updateTask(edited));
    awaitTask(m_provider.toggleTaskEnabled(QStringLiteral("t1"), false));
    EXPECT_EQ(m_tray.icons.last(), false);
    awaitTask(m_provider.deleteTask(QStringLiteral("t1")));
    // Deleting an unknown id must neither fail nor commit: the newest commit checked below is
    // still the deletion of t1.
    awaitTask(m_provider.deleteTask(QStringLiteral("nobody")));

    const QStringList log = subjects();
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log[0], QStringLiteral("Auto-commit: タスク \"バックアップ\" の削除"));
    EXPECT_EQ(log[1], QStringLiteral("Auto-commit: タスク \"バックアップ\" の有効状態切り替え (false)"));
    // The brackets hold the description of the edit, whose wording has tests of its own, so the
    // beginning is enough here.
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("Auto-commit: タスク \"バックアップ\" の設定更新 ("))) << log[2].toStdString();
    EXPECT_EQ(log[3], QStringLiteral("Auto-commit: タスク \"バックアップ\" の新規追加"));
    EXPECT_EQ(log.last(), QStringLiteral("Initial commit"));
    EXPECT_TRUE(awaitTask(m_storage.loadTasks()).isEmpty());
    // A task is stored both in the common list and in a file of its own; deleting has to remove
    // both.
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/tasks/t1.json")));
}

// Chosen when first asked for, then the same three for the session; those that run here come first.
TEST_F(TaskProviderTest, theRecommendedRecipesAreThreeRunnableOnesKeptForTheSession) {
    // A copy, not a reference, so the comparison after the reloads is with the first choice and
    // not of a list with itself.
    const QList<TaskRecipe> chosen = m_provider.recommendedRecipes();
    ASSERT_EQ(chosen.size(), 3);
    for (const TaskRecipe& recipe : chosen)
        EXPECT_FALSE(needsMacOS(recipe)) << recipe.name.toStdString();
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.reloadTasks());
    const QList<TaskRecipe>& again = m_provider.recommendedRecipes();
    ASSERT_EQ(again.size(), chosen.size());
    for (qsizetype i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(again[i].name, chosen[i].name);
}

TEST_F(TaskProviderTest, quickChangesAreCommittedOneByOneWithTheirOwnDescriptions) {
    awaitTask(m_provider.loadInitialData());
    // The three calls overlap: each coroutine starts when called and is awaited later. The toggle
    // is asked for while the creation of its task may still be under way, so the provider has to
    // carry the changes out in the order of the calls.
    auto first = m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("一")));
    auto second = m_provider.createTask(yearlyTask(QStringLiteral("t2"), QStringLiteral("二")));
    auto third = m_provider.toggleTaskEnabled(QStringLiteral("t1"), false);
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(third));

    // The whole history is compared, so merging two changes into one commit would fail as well.
    EXPECT_EQ(subjects(), (QStringList{QStringLiteral("Auto-commit: タスク \"一\" の有効状態切り替え (false)"),
                                       QStringLiteral("Auto-commit: タスク \"二\" の新規追加"),
                                       QStringLiteral("Auto-commit: タスク \"一\" の新規追加"),
                                       QStringLiteral("Initial commit")}));
    const auto filesOf = [this](const char* revision) {
        return git(data(), {QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format="),
                            QString::fromLatin1(revision)});
    };
    // HEAD is the toggle, HEAD~1 the second creation and HEAD~2 the first. The second task's file
    // must not slip into the first commit, even though both were asked for at once.
    EXPECT_TRUE(filesOf("HEAD~2").contains(QStringLiteral("tasks/t1.json")));
    EXPECT_FALSE(filesOf("HEAD~2").contains(QStringLiteral("tasks/t2.json")));
    // Git sorts by path, and the dot comes before the slash, so tasks.json stands first.
    EXPECT_EQ(filesOf("HEAD~1"), QStringLiteral("tasks.json\ntasks/t2.json"));
    // Empty output means that nothing stored was left uncommitted.
    EXPECT_EQ(git(data(), {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

TEST_F(TaskProviderTest, aReloadNeverPutsBackAnOlderList) {
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("一"))));
    // The file still says enabled when this read begins. If its result were applied after the
    // toggle, the task would appear enabled again in memory, and a later save could store that.
    auto reload = m_provider.reloadTasks(); // reads the file while the change below is made
    auto toggle = m_provider.toggleTaskEnabled(QStringLiteral("t1"), false);
    awaitTask(std::move(reload));
    awaitTask(std::move(toggle));
    ASSERT_EQ(m_provider.tasks().size(), 1);
    EXPECT_FALSE(m_provider.tasks()[0].enabled);
    EXPECT_FALSE(awaitTask(m_storage.loadTasks())[0].enabled);
}

TEST_F(TaskProviderTest, aRunAmongAThousandTasksStartsNoGitAndReadsNoTaskFile) {
    // A git first on PATH that notes its arguments and hands over to the real one.
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    const QString bin = m_dir.path() + QStringLiteral("/bin");
    const QString calls = m_dir.path() + QStringLiteral("/git-calls");
    // In "git -c core.askPass= log" the third argument is the subcommand, so the file gets one
    // word per call. exec passes the arguments, output and exit code through unchanged.
    orvale::test::writeFile(bin + QStringLiteral("/git"),
                            ("#!/bin/sh\necho \"$3\" >> '" + calls + "'\nexec '" + realGit + "' \"$@\"\n").toUtf8());
    QFile::setPermissions(bin + QStringLiteral("/git"), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The real git was looked up before this line and is called by its full path; otherwise the
    // script would find and start itself.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    // A missing file means that git was not called since the file was last removed, hence the
    // empty list.
    const auto gitCalls = [&calls] {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    QList<Task> many;
    for (int i = 0; i < 1000; ++i)
        many.append(yearlyTask(QStringLiteral("t%1").arg(i), QStringLiteral("task %1").arg(i)));
    // Goes straight to storage rather than through createTask(), so no thousand commits are made.
    awaitTask(m_storage.saveTasks(many));
    awaitTask(m_scheduler.initScheduler());
    // Each call's subcommand: Orvale's git runs begin with "-c core.askPass=".
    const auto historyPasses = [&gitCalls] { return gitCalls().count(QStringLiteral("log")); };
    awaitTask(m_provider.loadInitialData());
    // The history flags of all tasks come from one pass, started without waiting.
    EXPECT_TRUE(eventually([&] { return historyPasses() == 1; }));
    EXPECT_FALSE(m_provider.hasHistory(QStringLiteral("t0")));

    // Forgets the calls made while loading, so what is noted from here on belongs to the run.
    QFile::remove(calls);
    // Both folders are named because the watch on the data folder does not report files opened
    // inside tasks.
    FileOpens opens({data(), data() + QStringLiteral("/tasks")});
    const auto log = awaitTask(m_scheduler._executeWithConcurrencyLock(many[500]));
    awaitTask(QCoro::sleepFor(std::chrono::milliseconds(200))); // the run's events are delivered queued
    ASSERT_TRUE(log);
    EXPECT_EQ(m_provider.logs().summary(0).id, log->id);
    EXPECT_EQ(gitCalls(), QStringList());
    // The filter matches tasks.json as well as files under tasks/. Other files, such as those of
    // the run logs, may be opened.
    EXPECT_EQ(opens.paths().filter(QStringLiteral("/tasks")), QStringList());

    // A change moves the head: one pass again sets the flags of every task.
    awaitTask(m_provider.toggleTaskEnabled(QStringLiteral("t1"), false));
    // Drops the git calls of the toggle itself, so the single "log" expected below belongs to the
    // reload.
    QFile::remove(calls);
    awaitTask(m_provider.reloadTasks());
    EXPECT_TRUE(eventually([&] { return m_provider.hasHistory(QStringLiteral("t999")); }));
    EXPECT_EQ(gitCalls(), QStringList{QStringLiteral("log")});
    qputenv("PATH", oldPath);
}

TEST_F(TaskProviderTest, aTaskThatRanSuccessfullyKeepsWhatItRunsButNotWhereItReports) {
    awaitTask(m_provider.loadInitialData());
    Task task = yearlyTask(QStringLiteral("t1"), QStringLiteral("日次"));
    task.slackWebhookUrl = QStringLiteral("https://hooks.slack.test/plain");
    awaitTask(m_provider.createTask(task));
    // The successful run is what closes the task to edits; before it, the same fields could be
    // changed.
    succeeded(QStringLiteral("t1"));

    // Allowed: fields outside the lock, and the same Slack URL stored encrypted.
    Task allowed = task;
    allowed.enabled = false;
    allowed.dependencies = {{QStringLiteral("x"), DependencyRule::success}};
    allowed.runTarget = QStringLiteral("ssh");
    allowed.sshProfileId = QStringLiteral("p");
    // The Discord, LINE and custom webhook targets stay open to change, whereas another Slack URL
    // is refused, as the list of locked changes shows.
    allowed.discordWebhookUrl = QStringLiteral("d");
    allowed.lineNotifyToken = QStringLiteral("l");
    allowed.customWebhookUrl = QStringLiteral("w");
    allowed.slackWebhookUrl = EncryptionService::encrypt(*task.slackWebhookUrl);
    awaitTask(m_provider.updateTask(allowed));
    EXPECT_EQ(awaitTask(m_storage.loadTasks())[0], allowed);

    const QStringList commitsBefore = subjects();
    // Each of these is applied to a copy of the version now stored, so exactly one field differs
    // and the refusal can be put down to it.
    const std::function<void(Task&)> lockedChanges[] = {
        [](Task& t) { t.command = QStringLiteral("rm -rf ~"); },
        [](Task& t) { t.cronExpression = QStringLiteral("* * * * *"); },
        [](Task& t) { t.tags = {QStringLiteral("new")}; },
        [](Task& t) { t.encryptedEnv = {{QStringLiteral("A"), QStringLiteral("B")}}; },
        [](Task& t) { t.slackWebhookUrl = QStringLiteral("https://hooks.slack.test/other"); },
        [](Task& t) { t.retryCount = 3; },
    };
    for (const auto& change : lockedChanges) {
        Task locked = allowed;
        change(locked);
        // Caught by hand instead of with EXPECT_THROW because the message, which users get to
        // read, is compared too.
        try {
            awaitTask(m_provider.updateTask(locked));
            ADD_FAILURE() << "the edit lock let a change through";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
        }
    }
    // A refused edit must leave no trace in the file, in memory or in the commits.
    EXPECT_EQ(awaitTask(m_storage.loadTasks())[0], allowed);
    EXPECT_EQ(m_provider.tasks()[0], allowed);
    EXPECT_EQ(subjects(), commitsBefore);
}

TEST_F(TaskProviderTest, rollbackRestoresAnEarlierVersionOrExplainsWhyNot) {
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("first"))));
    Task renamed = m_provider.tasks()[0];
    renamed.name = QStringLiteral("second");
    awaitTask(m_provider.updateTask(renamed));

    const QList<GitHistoryItem> history = awaitTask(m_provider.getTaskHistory(QStringLiteral("t1")));
    ASSERT_EQ(history.size(), 2);
    // The history is newest first: item 0 is the renaming and item 1 the creation, when the task
    // was still called "first".
    awaitTask(m_provider.rollbackTask(QStringLiteral("t1"), history[1].hash));
    EXPECT_EQ(m_provider.tasks()[0].name, u"first");
    EXPECT_EQ(awaitTask(m_storage.loadTasks())[0].name, u"first");

    // A hash that names no commit ends in an Error.
    EXPECT_THROW(awaitTask(m_provider.rollbackTask(QStringLiteral("t1"), QStringLiteral("0123abcd"))), Error);

    // A commit whose task file is not a task.
    orvale::test::writeFile(data() + QStringLiteral("/tasks/t1.json"), R"({"id":"t1"})");
    // Commits behind the provider's back, so the list in memory keeps the good task. The name and
    // address are given on the command line so that the commit does not depend on git being set up
    // on the machine.
    git(data(), {QStringLiteral("-c"), QStringLiteral("user.name=test"), QStringLiteral("-c"),
                 QStringLiteral("user.email=test@example.test"), QStringLiteral("commit"), QStringLiteral("-qam"),
                 QStringLiteral("broken")});
    const QString broken = git(data(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    try {
        awaitTask(m_provider.rollbackTask(QStringLiteral("t1"), broken));
        ADD_FAILURE() << "a broken task file was restored";
    } catch (const Error& error) {
        // Only the beginning is compared, since the cause of the failed reading follows it.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ")))
            << error.message().toStdString();
    }
    // The broken version must not replace the good task in memory.
    EXPECT_EQ(m_provider.tasks()[0].name, u"first");
}

TEST_F(TaskProviderTest, settingsFollowTheRemoteAndPushesReportTheirFailure) {
    awaitTask(m_provider.loadInitialData());
    const QString bare = m_dir.path() + QStringLiteral("/remote.git");
    // A bare repository has no working files, so it accepts pushes to its branch.
    git(m_dir.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), bare});

    Settings settings = m_provider.settings();
    settings.gitRemoteUrl = bare;
    settings.gitSyncEnabled = true;
    awaitTask(m_provider.updateSettings(settings));
    EXPECT_EQ(git(data(), {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}), bare);
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("pushed"))));
    // The push runs on its own; wait for the remote to have the commit.
    // Two commits came quickly after each other: the second push waits for the first and then follows.
    const auto remoteLog = [&] { return git(bare, {QStringLiteral("log"), QStringLiteral("--format=%s")}); };
    // Waits at most 100 times 50 ms, 5 seconds. Until the first push arrives the log command gives
    // no output, which counts as not yet.
    for (int i = 0; i < 100 && !remoteLog().contains(QStringLiteral("pushed")); ++i)
        awaitTask(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_TRUE(remoteLog().contains(QStringLiteral("pushed")));
    // A push carries the earlier commits along, so the commit of the settings change must be there
    // too.
    EXPECT_TRUE(remoteLog().contains(QStringLiteral("グローバル設定の更新")));

    // A remote that does not exist: the failure comes back through the sync-error callback.
    // Shared: the push owed for the second change may report after the test has ended.
    const auto reported = std::make_shared<QString>();
    // The lambda holds its own share of the string, so a late report still has somewhere to write.
    m_provider.git()->onSyncError = [reported](const QString& message) { *reported = message; };
    settings.gitRemoteUrl = m_dir.path() + QStringLiteral("/missing.git");
    awaitTask(m_provider.updateSettings(settings));
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t2"), QStringLiteral("unpushed"))));
    // Goes on until a message has come and no push is running, because a second push can start
    // after the first has failed.
    for (int i = 0; i < 100 && (reported->isEmpty() || m_provider.git()->isPushing()); ++i)
        awaitTask(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_FALSE(reported->isEmpty());
    EXPECT_FALSE(m_provider.git()->isPushing());
}

TEST_F(TaskProviderTest, deletingAProfileTurnsItsTasksLocal) {
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.createOrUpdateSshProfile(QStringLiteral("password"), QStringLiteral("127.0.0.1"), QStringLiteral("p1"),
                                                  QStringLiteral("server"), QString(), QStringLiteral("secret"), 22, QString(),
                                                  QStringLiteral("me")));
    const SshProfile stored = awaitTask(m_storage.loadSshProfiles())[0];
    // The password is stored encrypted; decrypting it must give back what was passed in.
    EXPECT_EQ(EncryptionService::decrypt(*stored.encryptedPassword), u"secret");
    // With no key given the field stays unset, rather than holding an encrypted empty text.
    EXPECT_FALSE(stored.encryptedPrivateKey);

    // Two tasks use the profile, so a deletion that converted just the first one would be noticed.
    for (const char* id : {"a", "b"}) {
        Task task = yearlyTask(QString::fromLatin1(id), QString::fromLatin1(id));
        task.runTarget = QStringLiteral("ssh");
        task.sshProfileId = QStringLiteral("p1");
        awaitTask(m_provider.createTask(task));
    }
    awaitTask(m_provider.deleteSshProfile(QStringLiteral("p1")));
    EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
    for (const Task& task : awaitTask(m_storage.loadTasks())) {
        EXPECT_EQ(task.runTarget, u"local");
        EXPECT_FALSE(task.sshProfileId);
        // The date still being that of the sample task shows that the switch to local does not
        // stamp the task with the present time.
        EXPECT_EQ(task.updatedAt, DateTime(2025, 1, 1));
    }
}

TEST_F(TaskProviderTest, withoutGitEverythingWorksAndNothingIsVersioned) {
    const QByteArray path = qgetenv("PATH");
    // With no git on PATH, the provider has to load and make changes without it.
    qputenv("PATH", "/nonexistent");
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("no git"))));
    awaitTask(m_provider.toggleTaskEnabled(QStringLiteral("t1"), false));
    // Put back before the checks, so these rest on what the provider found out while git was out
    // of reach.
    qputenv("PATH", path);

    EXPECT_FALSE(m_provider.git()->isAvailable());
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/.git")));
    EXPECT_FALSE(m_provider.hasHistory(QStringLiteral("t1")));
    EXPECT_TRUE(awaitTask(m_provider.getTaskHistory(QStringLiteral("t1"))).isEmpty());
    // Storage does its part regardless of git: the toggle reached the file.
    EXPECT_FALSE(awaitTask(m_storage.loadTasks())[0].enabled);
}

TEST_F(TaskProviderTest, exportWritesTheTasksRunsOrFailsForAnUnknownTask) {
    awaitTask(m_provider.loadInitialData());
    awaitTask(m_provider.createTask(yearlyTask(QStringLiteral("t1"), QStringLiteral("export"))));
    succeeded(QStringLiteral("t1"));
    const QString file = awaitTask(m_provider.exportLogs(QStringLiteral("t1"), ExportFormat::json));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("orvale_log_export_")));
    // The id that succeeded() gave the stored run, so the export holds the run itself.
    EXPECT_TRUE(orvale::test::readFile(file).contains("run-t1"));
    // An unknown task is an error and not an export without entries.
    EXPECT_THROW(awaitTask(m_provider.exportLogs(QStringLiteral("nobody"), ExportFormat::csv)), Error);

    // t1 is the only task with runs here, so clearing its logs empties the whole list.
    awaitTask(m_provider.clearLogs(QStringLiteral("t1")));
    EXPECT_TRUE(m_provider.logs().isEmpty());
}

// What the screens show of the runs in progress: the newest first, each until its run ends, also when its
// log could not be stored.
TEST_F(TaskProviderTest, aRunIsShownLiveUntilItEndsWhetherOrNotItsLogIsStored) {
    awaitTask(m_provider.loadInitialData());
    const QString journal = data() + QStringLiteral("/logs.journal");
    // The round that cannot store comes first. In the other order its expected count of 0 would
    // fail, because the two stored runs would still be listed.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "not stored");
        if (stored) {
            // Takes away the folder that blocked the journal, so that a file can be made in its
            // place.
            ASSERT_TRUE(QDir(journal).removeRecursively());
        } else {
            ASSERT_TRUE(QDir().mkpath(journal)); // every append fails
        }
        const Task first = orvale::test::sampleTask(QStringLiteral("first"), QStringLiteral("sleep 0.5"));
        const Task second = orvale::test::sampleTask(QStringLiteral("second"), QStringLiteral("sleep 0.3"));
        // Failing to store a log may print errors, so the output is caught and dropped to keep the
        // test log readable.
        testing::internal::CaptureStderr();
        QCoro::Task<std::optional<ExecutionLog>> firstRun = m_scheduler._executeWithConcurrencyLock(first);
        // The second run starts only when the first is listed, which fixes their order. Both sleep
        // long enough to overlap at the usual polling step of 20 ms.
        ASSERT_TRUE(eventually([&] { return m_provider.liveRuns().size() == 1; }));
        QCoro::Task<std::optional<ExecutionLog>> secondRun = m_scheduler._executeWithConcurrencyLock(second);
        ASSERT_TRUE(eventually([&] { return m_provider.liveRuns().size() == 2; }));
        EXPECT_EQ(m_provider.liveRuns()[0].taskId, second.id);
        EXPECT_EQ(m_provider.liveRun(first.id)->status, ExecutionStatus::running);
        awaitTask(std::move(firstRun));
        awaitTask(std::move(secondRun));
        testing::internal::GetCapturedStderr();
        // The end of a run also arrives as a queued event, so the list may empty a moment after
        // both calls have returned.
        EXPECT_TRUE(eventually([&] { return m_provider.liveRuns().isEmpty(); }));
        EXPECT_EQ(m_provider.logs().size(), stored ? 2 : 0);
    }
}

} // namespace
