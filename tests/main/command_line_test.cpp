/*
 * Starts the built program as a child process on temporary data folders and judges it from
 * outside, by its exit code, its two outputs and the files it leaves. A test writes the folder
 * first, then runs a command to its end or keeps an engine alive beside it, and last reads the
 * stored runs back through the same storage code the program uses. Secrets are encrypted in the
 * test process, so the key set there has to be the one the child gets in its environment. Where
 * the test itself serves HTTP to the child, it must await the child in its event loop, as a
 * blocking wait would stop the server.
 */
#include "fixtures/await_task.h"
#include "fixtures/eventually.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/process_group.h"
#include "fixtures/sample_task.h"
#include "fixtures/small_disk.h"
#include "fixtures/ssh_server.h"
#include "fixtures/stand_in_programs.h"
#include "fixtures/test_files.h"
#include "fixtures/unique_sleep.h"
#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "services/encryption_service.h"
#include "services/storage_service.h"

#include <QCoroProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <sys/inotify.h>
#include <unistd.h>

using namespace orvale;
using orvale::test::groupHasLiveProcess;
using orvale::test::readFile;
using orvale::test::sampleTask;
using orvale::test::UniqueSleep;
using orvale::test::writeFile;

namespace {

// An exit code of -1 means that the program did not end in time or never started, and -2 that it
// crashed. Both differ from the 0 and 1 the tests expect, so neither can pass for an answer of the
// program.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the real program, through the launcher's command when one is given.
void startProgram(QProcess& process, const QStringList& arguments, const QStringList& launcher) {
    // The launcher's first element is the program to start, and its remaining ones come before the
    // path of the real binary. With the launcher "setpriv --", for example, the binary and its
    // arguments follow the two dashes.
    if (launcher.isEmpty())
        process.start(QStringLiteral(ORVALE_BINARY), arguments);
    else
        process.start(launcher.first(),
                      launcher.mid(1) + QStringList{QStringLiteral(ORVALE_BINARY)} + arguments);
}

// Runs the real program with the given arguments and environment additions.
Result runOrvale(const QStringList& arguments, const QStringList& environment = {},
                 const QStringList& launcher = {}) {
    // Being local, the process is also killed by its destructor when the wait below runs out, so a
    // hanging program does not outlive the call.
    QProcess process;
    // Additions are laid over the environment of the test run, so an entry replaces an inherited
    // variable of the same name, and a later entry replaces an earlier one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first equals sign separates name and value: "A=b=c" sets A to "b=c".
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    startProgram(process, arguments, launcher);
    // Twenty seconds is far above what the tests expect of a command; reaching it gives the
    // default result with the exit code -1 and empty outputs.
    if (!process.waitForFinished(20000))
        return {};
    // A crash is no exit code of the program's own.
    return {process.exitStatus() == QProcess::CrashExit ? -2 : process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A data folder holding these tasks and settings with a short run timeout and no sleep prevention.
void writeDataFolder(const QString& folder, const QList<Task>& tasks, bool preventSleep = false,
                     qint64 timeoutSeconds = 1) {
    // Writes tasks.json and settings.json and nothing else, so a test that needs logs, profiles or
    // a journal adds them itself. Calling it again replaces both files, which some tests use to
    // repair a folder they damaged.
    Json array = Json::array();
    for (const Task& task : tasks)
        array.push_back(task.toJson());
    writeFile(folder + QStringLiteral("/tasks.json"), json::dump(Json{{"version", 1}, {"tasks", array}}));
    Settings settings;
    // This is the time limit for a task's run. The default of one second keeps the timeout tests
    // short; tests whose task has to stay alive for a while pass 5 or 30 instead.
    settings.defaultTimeout = timeoutSeconds;
    settings.preventSleep = preventSleep;
    // Without this an engine could start additional runs for fire times that passed before the
    // test, and the counted logs would no longer match.
    settings.executeMissedTasksOnWake = false;
    writeFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
}

// The runs as every reader of the program sees them: logs.json and the journal of a running engine.
QList<ExecutionLog> storedLogs(const QString& folder) {
    // Reading through the storage service instead of parsing logs.json also finds runs that are
    // still in the journal, so it works while an engine is holding the folder.
    StorageService storage(folder);
    return awaitTask(storage.loadLogs());
}

// Whether the process group led by the pid in the file still runs a second after it was told to end.
bool processGroupAlive(const QString& pidFile) {
    // An absent, empty or unreadable number gives 0 and counts as not alive. Tests that depend on
    // the pid therefore check first that the file has content.
    const pid_t pid = readFile(pidFile).trimmed().toInt();
    if (pid <= 0)
        return false;
    // Twenty rounds of 50 ms give the group up to one second to go; the loop ends early as soon as
    // no live process is left. The final look decides the result.
    for (int i = 0; i < 20 && groupHasLiveProcess(pid); ++i)
        QThread::msleep(50);
    return groupHasLiveProcess(pid);
}

// A complete task as raw text, so that a test can build a tasks.json the program's own writer
// would not produce, such as one with the same id twice. The id is inserted without escaping and
// must be plain.
QByteArray taskJson(const char* id) {
    return QByteArray(R"({"id":")") + id +
           R"(","name":"n","command":"true","scheduleType":"cron","cronExpression":"* * * * *","enabled":true,)"
           R"("notifyMethod":"none","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"})";
}

} // namespace

// The folder has tasks and logs but neither settings nor profiles. Missing settings are created
// with defaults and reported as such, while missing profiles count as none; neither makes the
// check fail.
TEST(CommandLineTest, checkReportsEveryFileOfAGoodFolder) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/tasks.json"), "{\"version\":1,\"tasks\":[" + taskJson("a") + "," +
                                                              taskJson("b") + "," + taskJson("c") + "]}");
    writeFile(dir.path() + QStringLiteral("/logs.json"), "[]");

    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("tasks.json: 3 tasks\n"
                                         "settings.json: created with defaults, theme dark, timeout 600 s\n"
                                         "logs.json: 0 logs\n"
                                         "ssh_profiles.json: 0 profiles\n"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/settings.json")));

    // The environment names the folder when no option does.
    const Result again =
        runOrvale({QStringLiteral("check")}, {QStringLiteral("ORVALE_DATA_DIR=") + dir.path()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("tasks.json: 3 tasks\nsettings.json: theme dark")));
}

// Three files are damaged in three ways: tasks.json has an object where an array belongs,
// settings.json lacks a required item, and logs.json is not valid JSON. The check goes on after
// each failure, so one run reports them all in the order of the files.
TEST(CommandLineTest, checkPrintsTheSystemsOwnMessagesAndFailsOnAnUnloadableFile) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/tasks.json"), R"({"version":1,"tasks":{}})");
    writeFile(dir.path() + QStringLiteral("/settings.json"), R"({"version":1})");
    writeFile(dir.path() + QStringLiteral("/logs.json"), "[{]");

    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = result.out.split(u'\n');
    // Stops the test before the lines are indexed; three messages and at least one further piece
    // after a line break are expected.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("tasks.json: タスク定義ファイルの読み込みに失敗しました: "
                                       "タスク定義ファイルのルートフォーマットが不正です。"));
    EXPECT_EQ(lines[1], QStringLiteral("settings.json: 設定ファイルの読み込みまたは解析に失敗しました: "
                                       "設定ファイルに必須項目 \"defaultNotifyMethod\" が存在しません。"));
    // The text after the file name comes from the parser, so only the prefix is fixed, together
    // with the demand that the file is not counted as zero logs.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("logs.json: "))) << lines[2].toStdString();
    EXPECT_NE(lines[2], QStringLiteral("logs.json: 0 logs"));
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ")))
        << result.err.toStdString();
}

// A damaged file loads as empty in the program, but the check says it did not load.
TEST(CommandLineTest, aDamagedLogFileAloneFailsTheCheck) {
    // The other files are simply missing, which is no failure, so the exit code of 1 can come only
    // from logs.json. Its text is valid JSON, but an object where a list is needed.
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/logs.json"), "{}");
    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.out.contains(QStringLiteral("logs.json: 0 logs\n"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("ssh_profiles.json: 0 profiles\n")));
    EXPECT_TRUE(result.err.contains(QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ")));
}

// Neither call names a data folder, because both are settled by the arguments alone. For an
// unknown command the message has to repeat the word, so that a typing error can be seen.
TEST(CommandLineTest, versionAndUnknownCommands) {
    const Result version = runOrvale({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Orvale "))) << version.out.toStdString();
    EXPECT_TRUE(version.out.endsWith(u'\n')); // one whole line
    EXPECT_EQ(version.out.count(u'\n'), 1);

    const Result unknown = runOrvale({QStringLiteral("frobnicate")});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("frobnicate")));
}

// Every task runs under the time limit of one second that writeDataFolder sets. The command prints
// the status, the task's exit code and the duration, but its own exit code is only 0 for a success
// and 1 for anything else: the task that exits with 3 still gives 1.
TEST(CommandLineTest, runReportsOneManualRunOfATaskByIdOrName) {
    QTemporaryDir dir;
    // The command itself would succeed; the missing working folder prevents it from starting, so
    // the line says "none" in place of an exit code.
    Task missingFolder = sampleTask(QStringLiteral("nowhere"), QStringLiteral("true"));
    missingFolder.workingDir = dir.path() + QStringLiteral("/missing");
    // Ignores SIGTERM, as does everything it starts: only the kill five seconds later ends it.
    const Task stubborn =
        sampleTask(QStringLiteral("stubborn"), QStringLiteral("echo $$ > ") + dir.path() +
                                                   QStringLiteral("/pid; trap '' TERM; sleep 30; sleep 30"));
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("ok"), QStringLiteral("echo hi")),
                                 sampleTask(QStringLiteral("bad"), QStringLiteral("exit 3")),
                                 sampleTask(QStringLiteral("slow"), QStringLiteral("sleep 30; echo late")),
                                 missingFolder, stubborn});
    // A task ended by a signal shows the negative signal number: -15 for SIGTERM after the
    // timeout, and -9 for SIGKILL when SIGTERM was ignored. "task bad" names its task by name, the
    // others by id.
    const struct {
        const char* task;
        const char* line; // status and exit code; the duration follows
        int exitCode;
    } cases[] = {
        {"ok", "success 0 ", 0},        {"task bad", "failed 3 ", 1},   {"slow", "timeout -15 ", 1},
        {"nowhere", "failed none ", 1}, {"stubborn", "timeout -9 ", 1},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const Result result = runOrvale(
            {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QString::fromUtf8(c.task)},
            {QStringLiteral("ORVALE_QUIET=1")});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.task << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(QString::fromUtf8(c.line)))
            << c.task << ": " << result.out.toStdString();
        // The stubborn task is the slowest, with one second until the timeout and five more until
        // the kill, about six in all. Nine seconds leave room for that but not for its sleeps of
        // 30 seconds.
        EXPECT_LT(timer.elapsed(), 9000) << c.task;
    }
    // The shell wrote its own pid, which is also the id of the run's process group, so this covers
    // the sleeps it started as well.
    EXPECT_FALSE(processGroupAlive(dir.path() + QStringLiteral("/pid")));
    // Each of the five runs left a log, including the one that never started a process.
    EXPECT_EQ(storedLogs(dir.path()).size(), 5);

    const Result unknown =
        runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("nope")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("nope")));
}

// The sleeps leave the run's session, and their parent ends before the run could see them.
TEST(CommandLineTest, runEndsWhatTheTaskStartedAlsoWhenItLeftTheRunsSession) {
    // Leaving the session also means leaving the process group, so killing the group would miss
    // these sleeps. Each UniqueSleep has a command that can be told apart from every other sleep
    // on the machine, which is how the test finds a leftover.
    QTemporaryDir dir;
    const UniqueSleep held;
    const UniqueSleep gone;
    const UniqueSleep surelyGone;
    writeDataFolder(
        dir.path(),
        {sampleTask(QStringLiteral("held"), QStringLiteral("setsid %1 & echo started").arg(held.command())),
         sampleTask(QStringLiteral("gone"),
                    QStringLiteral("(setsid %1 >/dev/null 2>&1 &)").arg(gone.command())),
         // lets go of the outputs only once it has left, so the run cannot end before
         sampleTask(QStringLiteral("surely gone"),
                    QStringLiteral("(setsid sh -c 'exec %1 >/dev/null 2>&1' &)").arg(surelyGone.command()))});
    // The first task's shell ends with 0 at once, but the sleep keeps the output open, so the run
    // lasts until the limit and shows "timeout 0". The other two let go of the outputs and the run
    // ends as a success, yet their sleeps have to be gone too.
    const struct {
        const char* task;
        const UniqueSleep& sleep;
        const char* line; // status and exit code; the duration follows
        int exitCode;
    } cases[] = {
        {"held", held, "timeout 0 ", 1}, // holds the output until the timeout
        {"gone", gone, "success 0 ", 0},
        {"surely gone", surelyGone, "success 0 ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        const Result result = runOrvale(
            {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QString::fromUtf8(c.task)},
            {QStringLiteral("ORVALE_QUIET=1")});
        // Checked right after the command has ended and before its result is judged, so a sleep
        // left behind is reported even when the exit code is wrong as well.
        EXPECT_EQ(c.sleep.leftAfter(), QList<qint64>());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(QString::fromUtf8(c.line))) << result.out.toStdString();
    }
}

// Task A fires every second and B follows each success of A. The test lets the engine work for a
// few seconds, ends it with SIGTERM, and then checks the stored runs, the sleep inhibitor, the git
// repository and the export of what was stored.
TEST(CommandLineTest, headlessRunsTheSchedulerWithChainsUntilTerminated) {
    QTemporaryDir dir;
    // A stand-in sleep inhibitor that records its pid.
    const QString bin = dir.path() + QStringLiteral("/bin");
    // The script stores its pid beside itself and then becomes the sleep through exec, which keeps
    // that pid. The test can thus see later whether the engine ended its inhibitor; otherwise the
    // sleep would go on for 1000 seconds.
    writeFile(bin + QStringLiteral("/systemd-inhibit"),
              "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/inhibitor\"\nexec sleep 1000\n");
    QFile::setPermissions(bin + QStringLiteral("/systemd-inhibit"), QFile::ReadOwner | QFile::ExeOwner);
    Task every = sampleTask(QStringLiteral("A"), QStringLiteral("true"));
    // Six fields put seconds in front, so this fires every second; with the usual five fields the
    // test would have to wait for the next full minute.
    every.cronExpression = QStringLiteral("* * * * * *");
    Task next = sampleTask(QStringLiteral("B"), QStringLiteral("echo chained"));
    next.dependencies = {{QStringLiteral("A"), DependencyRule::success}};
    const QString data = dir.path() + QStringLiteral("/data");
    writeDataFolder(data, {every, next}, true);

    QProcess engine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
    engine.setProcessEnvironment(env);
    engine.start(QStringLiteral(ORVALE_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--data-dir"), data});
    ASSERT_TRUE(engine.waitForStarted());
    // A span of 3.5 seconds contains three or four full seconds, depending on where it starts.
    // That gives the bounds for the runs of A below.
    QThread::msleep(3500);
    QElapsedTimer stopping;
    stopping.start();
    engine.terminate();
    ASSERT_TRUE(engine.waitForFinished(5000));
    // The engine has no long run to end, so a quick stop is expected; a longer time would mean
    // that it waited for something such as the inhibitor.
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);

    int runsOfA = 0, runsOfB = 0;
    // Only two tasks exist, so every log that is not A's belongs to B.
    for (const ExecutionLog& log : storedLogs(data))
        (log.taskId == u"A" ? runsOfA : runsOfB) += 1;
    EXPECT_GE(runsOfA, 3);
    EXPECT_LE(runsOfA, 4);
    EXPECT_GE(runsOfB, runsOfA - 1); // the last run of A may end just before the engine does
    EXPECT_FALSE(processGroupAlive(bin + QStringLiteral("/inhibitor")));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/.git")).isDir()); // the state holder versions the folder

    // The runs it stored export as the log page would export them.
    const QString csv = dir.path() + QStringLiteral("/a.csv");
    const Result exported =
        runOrvale({QStringLiteral("--data-dir"), data, QStringLiteral("logs"), QStringLiteral("export"),
                   QStringLiteral("task A"), QStringLiteral("--format"), QStringLiteral("csv"),
                   QStringLiteral("--output"), csv});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, csv + u'\n');
    // The task prints nothing, so no field contains a line break and counting them counts the
    // rows. Three runs, for example, give four.
    EXPECT_EQ(readFile(csv).count('\n'), runsOfA + 1)
        << readFile(csv).constData(); // a header and one row a run
}

TEST(CommandLineTest, historyListsTheCommitsOfOneTaskNewestFirst) {
    QTemporaryDir dir;
    // The identity is given on the command line, so that commits work on a machine where git has
    // no user configured.
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("git"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=t@example.test")} +
                          arguments);
        process.waitForFinished();
    };
    git({QStringLiteral("init"), QStringLiteral("-q")});
    Task task = sampleTask(QStringLiteral("A"), QStringLiteral("true"));
    // Builds the history by hand instead of through the program, which fixes its content: two
    // commits, each of which changes the task's own file under tasks.
    for (const char* subject : {"Auto-commit: first", "Auto-commit: second"}) {
        writeDataFolder(dir.path(), {task});
        writeFile(dir.path() + QStringLiteral("/tasks/A.json"), json::dump(task.toJson()));
        git({QStringLiteral("add"), QStringLiteral(".")});
        git({QStringLiteral("commit"), QStringLiteral("-qm"), QString::fromUtf8(subject)});
        // Makes the next round write a different file; with unchanged files git would refuse the
        // second commit for having nothing to commit.
        task.command += QStringLiteral(" && true");
    }
    const Result result =
        runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("history"), QStringLiteral("A")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    // The commit subjects are checked by position below, so the number comes first; "second" must
    // be above "first" because the newest is listed first.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^[0-9a-f]{7} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} Auto-commit: second$"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Auto-commit: first")));
}

// Each line holds the number, the category, the schedule and the title, separated by tabs. The
// unfiltered list serves as the reference for the two filters.
TEST(CommandLineTest, recipesListsTheCatalogueFilteredAsTheRecipePageFilters) {
    const QStringList all = runOrvale({QStringLiteral("recipes")}).out.split(u'\n', Qt::SkipEmptyParts);
    // The catalogue's size is fixed here, so adding or removing a recipe means changing this
    // number, and the upper bound of the search below with it.
    ASSERT_EQ(all.size(), 127);
    EXPECT_EQ(all[0], QStringLiteral("1\tdeveloper\t0 2 * * 0\tDocker未使用リソースの掃除"));
    // Numbers start at 1, so index 37 is recipe 38. Its third field is empty, and the tab before
    // it is still printed, which keeps the columns in place.
    EXPECT_EQ(all[37].section(u'\t', 0, 2),
              QStringLiteral("38\tdeveloper\t")); // a once recipe has no schedule text

    const QStringList cloud =
        runOrvale({QStringLiteral("recipes"), QStringLiteral("--category"), QStringLiteral("cloud")})
            .out.split(u'\n', Qt::SkipEmptyParts);
    // Without this an empty answer would pass, since the loop below would have nothing to check.
    EXPECT_FALSE(cloud.isEmpty());
    for (const QString& line : cloud)
        EXPECT_EQ(line.section(u'\t', 1, 1), u"cloud");

    const QString docker =
        runOrvale({QStringLiteral("recipes"), QStringLiteral("--search"), QStringLiteral("DOCKER")}).out;
    // The search in capitals finds the title written "Docker", so case does not matter. The first
    // recipe stays first, and fewer than all are listed.
    EXPECT_TRUE(docker.startsWith(all[0] + u'\n'));
    EXPECT_LT(docker.count(u'\n'), 127);
}

// A local server stands in for the AI service and gives first a usable answer and then a refusal.
// The command prints just the generated text on success, so that it can be used in a shell; a
// failure goes to standard error and leaves standard output empty.
TEST(CommandLineTest, aiPrintsTheGeneratedCommandOrTheFailure) {
    QTemporaryDir dir;
    orvale::test::LoopbackHttpServer server;
    Settings settings;
    settings.aiProvider = QStringLiteral("claude");
    settings.claudeApiKey = QStringLiteral("sk-plain-key");
    writeFile(dir.path() + QStringLiteral("/settings.json"), json::dump(settings.toJson()));

    // The program runs while this loop serves it, so wait for it without blocking the loop.
    const auto generate = [&](int status, const QByteArray& body) {
        // The answer has to be in place before the program starts, because its request may arrive
        // as soon as the loop runs.
        server.answerWith(
            orvale::test::HttpAnswer{.status = status, .body = body, .contentType = "application/json"});
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the program to the local server instead of the public service.
        env.insert(QStringLiteral("ORVALE_CLAUDE_BASE_URL"), server.url());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVALE_BINARY),
                      {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("ai"),
                       QStringLiteral("ディスク使用量を表示")});
        orvale::test::awaitTask(qCoro(process).waitForFinished(20000));
        return Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                      QString::fromUtf8(process.readAllStandardError())};
    };

    const Result ok = generate(200, R"({"content":[{"type":"text","text":"df -h"}]})");
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, u"df -h\n");
    // One call makes exactly one request. The assertion also guards the index used in the next
    // line.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-plain-key");

    const Result failed = generate(401, R"({"error":{"message":"invalid x-api-key"}})");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.err.contains(QStringLiteral("invalid x-api-key"))) << failed.err.toStdString();
    // The service's message is passed on, but the key that was sent must not show up in it.
    EXPECT_FALSE(failed.err.contains(QStringLiteral("sk-plain-key")));
}

// The run command reads the profile named by the task, decrypts its private key and executes the
// command on the test's SSH server. Status, exit code and output come back as they would for a
// local task.
TEST(CommandLineTest, runCarriesAnSshTaskToItsHost) {
    QTemporaryDir dir;
    orvale::test::SshServer server;
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    // The profile stores the private key encrypted. This key must be set before encrypt() is
    // called, and the program gets the same one below, or it could not decrypt the profile.
    EncryptionService::setKey(key);
    SshProfile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("test host");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = server.port();
    profile.username = server.account().name;
    profile.authType = QStringLiteral("privateKey");
    profile.encryptedPrivateKey = EncryptionService::encrypt(server.addAuthorizedKey());
    writeFile(dir.path() + QStringLiteral("/ssh_profiles.json"),
              json::dump(Json{{"version", 1}, {"profiles", Json::array({profile.toJson()})}}));
    // The text mixes Japanese characters with the name of the remote user, which shows that the
    // output crosses the connection as UTF-8 and that the command ran under the account of the
    // profile. The exit code 2 shows that a failure is carried back as well.
    Task remote =
        sampleTask(QStringLiteral("remote"), QStringLiteral("printf 'リモート %s' \"$(whoami)\"; exit 2"));
    remote.runTarget = QStringLiteral("ssh");
    remote.sshProfileId = QStringLiteral("p1");
    writeDataFolder(dir.path(), {remote});

    const Result result =
        runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("remote")},
                  {QStringLiteral("ORVALE_ENCRYPTION_KEY=") + QString::fromLatin1(key),
                   QStringLiteral("ORVALE_QUIET=1")});
    // The task's own code stays in the printed line and the command again answers with 1.
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("failed 2 "))) << result.out.toStdString();
    const QList<ExecutionLog> logs = storedLogs(dir.path());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].stdout, QStringLiteral("リモート ") + server.account().name);
}

namespace {

// A program started on a data folder that stays running until the test ends it.
class Holder {
public:
    // Returns once the program has written something, or after ten seconds. A program that refused
    // to start is not reported here, so a test that depends on it looks at process() itself.
    Holder(const QString& folder, const QStringList& arguments, const QStringList& environment = {},
           const QStringList& launcher = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
        // Lets the window variant run on a machine without a display. Callers can still override
        // it, as their entries are inserted afterwards.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        startProgram(m_process, QStringList{QStringLiteral("--data-dir"), folder} + arguments, launcher);
        m_process.waitForStarted();
        // Both kinds say so once they hold the folder and have loaded it.
        m_process.waitForReadyRead(10000);
    }
    ~Holder() {
        // SIGTERM lets the program end in its own way; whatever is still running after five
        // seconds is killed when the QProcess is destroyed. If the test has already ended the
        // process, both calls have nothing to do.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

Result startOn(const QString& folder, const QStringList& arguments, const QStringList& environment = {},
               const QStringList& launcher = {}) {
    // The shared defaults come before the caller's entries, so a caller's value for the same
    // variable wins.
    return runOrvale(
        QStringList{QStringLiteral("--data-dir"), folder} + arguments,
        QStringList{QStringLiteral("ORVALE_QUIET=1"), QStringLiteral("QT_QPA_PLATFORM=offscreen")} +
            environment,
        launcher);
}

// Several programs on one folder at once: each started before any is waited for.
QList<Result> runTogether(const QList<QStringList>& argumentLists) {
    // A QProcess cannot be copied or moved, so the list holds pointers.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : argumentLists) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(ORVALE_BINARY), arguments);
    }
    QList<Result> results;
    // Results keep the order of the argument lists and not the order in which the programs ended,
    // so a test can tell which result belongs to which command.
    for (auto& process : processes) {
        process->waitForFinished(30000);
        results.append({process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()),
                        QString::fromUtf8(process->readAllStandardError())});
    }
    return results;
}

} // namespace

// The lock concerns programs that schedule, not those that use the folder briefly. A second engine
// and a window are both refused, while check and run work beside the holder.
TEST(CommandLineTest, aHeadlessEngineHoldsItsFolderAgainstEverySecondScheduler) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("ok"), QStringLiteral("true"))});
    {
        Holder engine(dir.path(), {QStringLiteral("--headless")});
        const Result secondEngine = startOn(dir.path(), {QStringLiteral("--headless")});
        EXPECT_EQ(secondEngine.exitCode, 1);
        EXPECT_TRUE(secondEngine.err.contains(QStringLiteral("already running on ") + dir.path()))
            << secondEngine.err.toStdString();
        // A window start would normally bring the running window to the front. The holder has
        // none, so the start fails and says why instead of ending as if it had worked.
        const Result window = startOn(dir.path(), {});
        EXPECT_EQ(window.exitCode, 1);
        EXPECT_TRUE(window.err.contains(QStringLiteral("without a window"))) << window.err.toStdString();
        // One-shot commands are not blocked.
        EXPECT_EQ(startOn(dir.path(), {QStringLiteral("check")}).exitCode, 0);
        EXPECT_EQ(startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("ok")}).exitCode, 0);

        // A holder that dies without cleaning up leaves nothing that blocks the next start.
        engine.process().kill();
        // SIGKILL gives the program no chance to remove anything. Waiting for the end matters,
        // because the next engine must not meet the old one still alive.
        engine.process().waitForFinished(5000);
    }
    QProcess next;
    next.start(QStringLiteral(ORVALE_BINARY),
               {QStringLiteral("--headless"), QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(next.waitForReadyRead(10000));
    // This text appears when the new engine has taken the folder over, so the dead holder's
    // remains did not stop it.
    EXPECT_TRUE(next.readAllStandardOutput().contains("running without a window"));
    next.terminate();
    EXPECT_TRUE(next.waitForFinished(5000));
}

// Compare with the headless holder: here a second window start counts as a success, since the user
// gets the window asked for. A headless start still fails, because it would be a second scheduler.
TEST(CommandLineTest, aSecondWindowStartBringsTheRunningWindowForwardAndEnds) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {});
    Holder window(dir.path(), {});
    // If the window did not come up, the checks below would describe the wrong situation; its
    // error output then tells why.
    ASSERT_EQ(window.process().state(), QProcess::Running)
        << window.process().readAllStandardError().toStdString();

    const Result second = startOn(dir.path(), {});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("brought to the front"))) << second.out.toStdString();
    const Result engine = startOn(dir.path(), {QStringLiteral("--headless")});
    EXPECT_EQ(engine.exitCode, 1);
    // The first window must survive both attempts.
    EXPECT_EQ(window.process().state(), QProcess::Running);

    // The window ends cleanly on SIGTERM, as on logout.
    window.process().terminate();
    ASSERT_TRUE(window.process().waitForFinished(5000));
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.process().exitCode(), 0);
}

// Does without startOn, which would supply the offscreen platform and so hide the very situation
// this test needs.
TEST(CommandLineTest, aWindowStartWithoutADisplaySaysWhatToDoInstead) {
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three are removed, as each could lead Qt to a display or a platform on the machine that
    // runs the test.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVALE_BINARY), {QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(program.waitForFinished(10000));
    // The program has to notice the missing display itself: when Qt finds no platform it aborts,
    // and that would be a crash exit and not an exit code of 1.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(
        program.readAllStandardError().contains("'orvale --headless' runs the scheduler without one"));
}

// The screens come with the window only: a headless engine never maps them, nor the widget and GUI libraries.
TEST(CommandLineTest, onlyTheWindowMapsTheScreensAndTheWidgetLibraries) {
    // The flag says whether the program is a window, and also whether the three libraries in the
    // inner loop should be mapped.
    const std::pair<QStringList, bool> engines[] = {{{QStringLiteral("--headless")}, false}, {{}, true}};
    for (const auto& [arguments, window] : engines) {
        SCOPED_TRACE(window ? "window" : "headless");
        QTemporaryDir dir;
        Holder engine(dir.path(), arguments);
        // The kernel lists here every file mapped into the process, so a shared library shows up
        // by its path however it was loaded. Holder has waited for the start to finish, so the
        // libraries of the start are in place.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(engine.process().processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Proves that the list was read and belongs to the right program before the absence of
        // other names is taken as a result.
        EXPECT_TRUE(mapped.contains("libOrvaleApp.so"));
        for (const char* library : {"libOrvaleScreens.so", "libQt6Widgets.so", "libQt6Gui.so"})
            EXPECT_EQ(mapped.contains(library), window) << library;
    }
}

// Qt Network, Qt DBus, libssh and libcrypto come with the first feature that needs them: an engine at rest
// maps none of them, and the same engine then runs a task with a secret and a webhook notification.
TEST(CommandLineTest, theFeaturesAreLoadedOnlyWhenARunNeedsThem) {
    // The task needs both kinds of feature: its secret has to be decrypted, and its webhook needs
    // the network. One engine is looked at before and after the run.
    QTemporaryDir dir;
    orvale::test::LoopbackHttpServer server;
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    EncryptionService::setKey(key);
    const QString written = dir.path() + QStringLiteral("/token");
    Task task = sampleTask(QStringLiteral("secret"), QStringLiteral("echo \"$TOKEN\" > ") + written);
    task.encryptedEnv = {{QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("s3cret"))}};
    task.notifyMethod = NotifyMethod::webhook;
    task.customWebhookUrl = server.url(QStringLiteral("/hook"));
    // The limit of 30 seconds leaves time for loading the libraries during the run.
    writeDataFolder(dir.path(), {task}, false, 30);
    const QString keyVariable = QStringLiteral("ORVALE_ENCRYPTION_KEY=") + QString::fromLatin1(key);
    Holder engine(dir.path(), {QStringLiteral("--headless")}, {keyVariable});
    // Reads the list anew on each call, since it changes while the engine runs. If the file cannot
    // be opened the result is empty.
    const auto mapped = [&engine] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(engine.process().processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const char* const features[] = {"libOrvaleFeatures.so", "libQt6Network.so", "libQt6DBus.so", "libssh.so",
                                    "libcrypto.so"};
    // An empty list would satisfy all the checks for absence that follow, so a library that must
    // be there is looked for first.
    ASSERT_TRUE(mapped().contains("libOrvaleApp.so"));
    for (const char* library : features)
        EXPECT_FALSE(mapped().contains(library)) << library;

    // The run goes through the engine while this loop serves the webhook.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(keyVariable.section(u'=', 0, 0), keyVariable.section(u'=', 1));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(ORVALE_BINARY),
              {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("secret")});
    // Awaited instead of waited for, because the server that receives the webhook lives in this
    // thread's event loop.
    orvale::test::awaitTask(qCoro(run).waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The task wrote the decrypted value, so the secret reached its environment.
    EXPECT_EQ(readFile(written), "s3cret\n");
    // The command may end before the notification has arrived, so the request gets up to ten more
    // seconds.
    EXPECT_TRUE(test::eventually([&] { return !server.requests().isEmpty(); }, std::chrono::seconds(10)));
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests()[0].path, "/hook");
    // The engine's own list is read again, not that of the short command. The libraries now being
    // there shows that the engine did the work.
    for (const char* library : features)
        EXPECT_TRUE(mapped().contains(library)) << library;
}

// libOrvaleApp.so alone in a folder, as an installation that lost the features' library beside it.
QString libraryWithoutItsFeatures(const QString& folder) {
    // The test program is linked to the same library, so its own list of mapped files tells where
    // the library lies, whatever the build folder is called.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.endsWith("/libOrvaleApp.so")) {
            // The path is the last column and the columns before it contain no slash, so cutting
            // at the first one works: "... 08:01 42   /b/libOrvaleApp.so" gives
            // "/b/libOrvaleApp.so". A failed copy gives the empty string, which the caller takes
            // as failure.
            const QString library = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
            return QFile::copy(library, folder + QStringLiteral("/libOrvaleApp.so")) ? folder : QString();
        }
    return {};
}

// The library path makes the program load the lone copy of its main library, with no features
// library beside it. The program must still start, and only the run that needs decryption fails,
// naming the file it could not load.
TEST(CommandLineTest, withoutTheFeaturesLibraryARunThatNeedsItFailsWithTheReason) {
    QTemporaryDir dir;
    QTemporaryDir libraries;
    ASSERT_FALSE(libraryWithoutItsFeatures(libraries.path()).isEmpty());
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    EncryptionService::setKey(key);
    Task task = sampleTask(QStringLiteral("secret"), QStringLiteral("echo \"$TOKEN\""));
    task.encryptedEnv = {{QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("s3cret"))}};
    writeDataFolder(dir.path(), {task});
    const Result result =
        runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("secret")},
                  {QStringLiteral("ORVALE_ENCRYPTION_KEY=") + QString::fromLatin1(key),
                   QStringLiteral("LD_LIBRARY_PATH=") + libraries.path()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("features could not be loaded")))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("libOrvaleFeatures.so"))) << result.err.toStdString();
}

// Every round starts two commands on the same folder at the same time, and both want to add a log.
// A lost update would show as a smaller count at the end.
TEST(CommandLineTest, parallelRunsOnOneFolderKeepEveryLog) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("echo a")),
                                 sampleTask(QStringLiteral("b"), QStringLiteral("echo b"))});
    const auto runOf = [&](const char* task) {
        return QStringList{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"),
                           QString::fromLatin1(task)};
    };
    // A collision is a matter of timing, so it is tried ten times; two logs a round make 20.
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        for (const Result& result : runTogether({runOf("a"), runOf("b")}))
            EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(storedLogs(dir.path()).size(), 2 * kRounds);
    // The lock file stays behind after the commands have ended, so its mere existence does not
    // mean that the folder is held.
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/orvale.lock")).isFile());
}

// With an engine on the folder, run hands the task over instead of starting it itself. Two such
// commands at once must lead to one run, because a task does not run beside itself.
TEST(CommandLineTest, runBesideAnEngineRunsTheTaskThroughTheEngineOnce) {
    QTemporaryDir dir;
    const QString lines = dir.path() + QStringLiteral("/lines");
    writeDataFolder(dir.path(),
                    {sampleTask(QStringLiteral("slow"),
                                QStringLiteral("echo ran >> ") + lines + QStringLiteral("; sleep 3"))},
                    false, 30);
    Holder engine(dir.path(), {QStringLiteral("--headless")});
    const auto runOfSlow = QStringList{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"),
                                       QStringLiteral("task slow")};
    const QList<Result> results = runTogether({runOfSlow, runOfSlow});

    // The engine's per-task lock lets one run through; the other command is told it was skipped.
    EXPECT_EQ(readFile(lines), "ran\n");
    QStringList outputs;
    // Reduces a result to its exit code and the first two words of the output: "success 0" and a
    // duration become "0 success 0". The skipped command prints nothing on standard output, which
    // leaves "1 " with the blank.
    for (const Result& result : results)
        outputs.append(QString::number(result.exitCode) + u' ' + result.out.section(u' ', 0, 1));
    // Which of the two commands gets through is left to chance, so the results are put in a fixed
    // order before they are compared.
    outputs.sort();
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("0 success 0"), QStringLiteral("1 ")}))
        << results[0].err.toStdString() << results[1].err.toStdString();
    // The skipped request leaves no log of its own.
    ASSERT_EQ(storedLogs(dir.path()).size(), 1);
    EXPECT_EQ(engine.process().state(), QProcess::Running);
}

// Two logins or services may have different runtime folders. The refusal must therefore depend on
// the data folder and not on something found in the runtime folder.
TEST(CommandLineTest, aSecondEngineWithAnotherRuntimeFolderRefuses) {
    QTemporaryDir dir;
    QTemporaryDir firstRuntime;
    QTemporaryDir secondRuntime;
    for (const QTemporaryDir* runtime : {&firstRuntime, &secondRuntime})
        QFile::setPermissions(runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeDataFolder(dir.path(), {});
    Holder engine(dir.path(), {QStringLiteral("--headless")},
                  {QStringLiteral("XDG_RUNTIME_DIR=") + firstRuntime.path()});
    const QStringList elsewhere{QStringLiteral("XDG_RUNTIME_DIR=") + secondRuntime.path()};

    const Result secondEngine = startOn(dir.path(), {QStringLiteral("--headless")}, elsewhere);
    EXPECT_EQ(secondEngine.exitCode, 1);
    EXPECT_TRUE(secondEngine.err.contains(QStringLiteral("already running on ") + dir.path()))
        << secondEngine.err.toStdString();
    // The window start finds the engine's socket through the lock file and is told it has no window.
    const Result window = startOn(dir.path(), {}, elsewhere);
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_TRUE(window.err.contains(QStringLiteral("without a window"))) << window.err.toStdString();
}

// A task looks for the key in the environment of the program that runs it and of that program's parent, and
// in the program's memory.
QString keyProbe(const QByteArray& key) {
    // The shell's parent p is the program, and the fourth field of its stat file is the parent of
    // that, g. The script gets the key in hexadecimal, so the probe's own command line does not
    // contain the text that the test searches for. Both placeholders are filled by one arg() call,
    // so a percent sign in the first value cannot be taken for a placeholder.
    return QStringLiteral("env; p=$PPID; g=$(cut -d' ' -f4 /proc/$p/stat); python3 %1 %2 $p $g")
        .arg(QStringLiteral(SECRET_PROBE), QString::fromLatin1(key.toHex()));
}

// Root may trace any process; an ordinary user may not, and neither may a task of this program then. As root,
// the program is started without that right, so its task is what a task of an ordinary user is.
QStringList asAnOrdinaryUser() {
    // An empty launcher makes startProgram start the binary directly, which is right for a user
    // who has no such privilege anyway.
    if (::geteuid() != 0)
        return {};
    // Removes the ptrace capability from the inheritable and the bounding set, so the program
    // cannot regain it by executing another file. The two dashes end setpriv's options; the
    // binary's path is appended after them.
    return {QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-sys_ptrace"),
            QStringLiteral("--bounding-set=-sys_ptrace"), QStringLiteral("--")};
}

// The program needs the key to decrypt task variables, but a task must not be able to get at it.
// The probe runs as the task itself and prints what it could reach, and the test then searches the
// stored output of both ways to run it.
TEST(CommandLineTest, theKeyFromTheEnvironmentReachesNoTaskYetDecryptsItsVariables) {
    QTemporaryDir dir;
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    EncryptionService::setKey(key);
    Task env = sampleTask(QStringLiteral("env"), keyProbe(key));
    env.encryptedEnv = {
        {QStringLiteral("TASK_SECRET"), EncryptionService::encrypt(QStringLiteral("s3cret"))}};
    writeDataFolder(dir.path(), {env});
    const QStringList withKey{QStringLiteral("ORVALE_ENCRYPTION_KEY=") + QString::fromLatin1(key)};

    // Run by the command itself, then by an engine that was started with the key.
    EXPECT_EQ(startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("env")}, withKey, asAnOrdinaryUser())
                  .exitCode,
              0);
    {
        Holder engine(dir.path(), {QStringLiteral("--headless")}, withKey, asAnOrdinaryUser());
        // This command is started without the key, so the secret in the second log can only have
        // been decrypted by the engine.
        EXPECT_EQ(startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("env")}).exitCode, 0);
    }
    const QList<ExecutionLog> logs = storedLogs(dir.path());
    ASSERT_EQ(logs.size(), 2);
    for (const ExecutionLog& log : logs) {
        // The first half of the rule: the variable arrives decrypted.
        EXPECT_TRUE(log.stdout.contains(QStringLiteral("TASK_SECRET=s3cret\n"))) << log.stdout.toStdString();
        EXPECT_FALSE(log.stdout.contains(QStringLiteral("ORVALE_ENCRYPTION_KEY")));
        EXPECT_FALSE(log.stdout.contains(QString::fromLatin1(key)));
        // The program's choice of event loop is its own, not the task's.
        EXPECT_FALSE(log.stdout.contains(QStringLiteral("QT_NO_GLIB"))) << log.stdout.toStdString();
        // Shows that the probe really examined both environments and the parent's memory. Without
        // these lines, finding no key would prove nothing.
        EXPECT_TRUE(log.stdout.contains(QStringLiteral("environ parent: ")) &&
                    log.stdout.contains(QStringLiteral("environ grandparent: ")) &&
                    log.stdout.contains(QStringLiteral("mem parent: ")))
            << log.stderr.toStdString();
        EXPECT_FALSE(log.stdout.contains(QStringLiteral(": found"))) << log.stdout.toStdString();
    }
}

// The key is checked before the command does its work, even for commands that would not need it,
// such as check. A wrong key is thus noticed at once and not at the first secret.
TEST(CommandLineTest, everyCommandOnAFolderRefusesAnUnusableKeyAtStart) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("ok"), QStringLiteral("true"))});
    // The empty list is the window start. startOn gives it the offscreen platform, so it gets as
    // far as the key instead of failing for lack of a display.
    const QList<QStringList> commands = {
        {},
        {QStringLiteral("--headless")},
        {QStringLiteral("check")},
        {QStringLiteral("run"), QStringLiteral("ok")},
        {QStringLiteral("history"), QStringLiteral("ok")},
        {QStringLiteral("logs"), QStringLiteral("export"), QStringLiteral("ok")},
        {QStringLiteral("ai"), QStringLiteral("list files")},
    };
    for (const QStringList& command : commands) {
        const Result result =
            startOn(dir.path(), command, {QStringLiteral("ORVALE_ENCRYPTION_KEY=too short")});
        EXPECT_EQ(result.exitCode, 1) << command.join(u' ').toStdString();
        // The message must be the last thing written, so nothing else was attempted and reported
        // after it.
        EXPECT_TRUE(result.err.endsWith(
            QStringLiteral("ORVALE_ENCRYPTION_KEY は32文字のASCII文字列である必要があります。\n")))
            << command.join(u' ').toStdString() << result.err.toStdString();
    }
    // The run command was among them, so a missing log file shows that it ended before recording
    // anything.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/logs.json")));
}

// The data folder is versioned with git and may be copied, so a key stored in it would travel with
// the secrets it protects. Here the configuration home is placed inside the data folder, and the
// program has to refuse instead of creating the key there.
TEST(CommandLineTest, theKeyFileIsNeverCreatedInsideTheDataFolder) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    writeDataFolder(data, {});
    const Result result = startOn(data, {QStringLiteral("check")},
                                  {QStringLiteral("XDG_CONFIG_HOME=") + data + QStringLiteral("/config")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("暗号鍵ファイルはデータフォルダの中には作成できません")))
        << result.err.toStdString();
    // The check did not even begin its report, so the key's place is settled before any file is
    // looked at.
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/config/dev.orvale.Orvale/encryption.key")));
}

TEST(CommandLineTest, aDataFolderThatCannotBeCreatedEndsEachCommandWithAMessage) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/file"), "not a folder");
    // A regular file is used as the parent, which makes creating the folder impossible for root
    // too; removed permissions would not stop root.
    const QString folder = dir.path() + QStringLiteral("/file/data");
    const QList<QStringList> commands = {
        {QStringLiteral("check")},
        {QStringLiteral("--headless")},
        {QStringLiteral("run"), QStringLiteral("any")},
    };
    for (const QStringList& command : commands) {
        QElapsedTimer timer;
        timer.start();
        const Result result = startOn(folder, command);
        EXPECT_EQ(result.exitCode, 1) << command.join(u' ').toStdString();
        // The message may come on either output, depending on the command, so both are searched
        // together.
        EXPECT_TRUE(
            (result.out + result.err).contains(QStringLiteral("データフォルダを作成できません: ") + folder))
            << result.out.toStdString() << result.err.toStdString();
        // An engine in particular must give up instead of staying alive without a folder.
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

// Terminate, interrupt and hang-up must all end the run in order: its processes go, the log says
// why, and the command itself exits normally with 1.
TEST(CommandLineTest, aRunEndedBySignalIsRecordedAndLeavesNoProcess) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir dir;
        const QString pidFile = dir.path() + QStringLiteral("/pid");
        // Also a child that left the run's session, whose parent ended at once, and which then writes the
        // shell's pid.
        const UniqueSleep escaped;
        // The pid in the inner command stands in double quotes, so the outer shell fills in its
        // own, and exec keeps that number for the long sleep. The file therefore names the leader
        // of the run's group, although the escaped child writes it.
        writeDataFolder(
            dir.path(),
            {sampleTask(QStringLiteral("slow"),
                        QStringLiteral("(setsid sh -c \"echo $$ > %1; exec %2\" >/dev/null 2>&1 &); "
                                       "exec sleep 100")
                            .arg(pidFile, escaped.command()))},
            false, 5);
        QProcess run;
        run.start(QStringLiteral(ORVALE_BINARY),
                  {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("slow")});
        ASSERT_TRUE(run.waitForStarted());
        // Waits up to ten seconds for content, not for mere existence, because the file is created
        // before the pid is in it. Once it is there, the child has also left the session, so the
        // signal meets the situation under test.
        for (int i = 0; i < 200 && QFileInfo(pidFile).size() == 0; ++i)
            QThread::msleep(50);
        ASSERT_GT(QFileInfo(pidFile).size(), 0);
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(run.processId()), signalNumber);
        ASSERT_TRUE(run.waitForFinished(15000));
        EXPECT_LT(stopping.elapsed(), 4000); // ended by the signal, not by the five-second timeout
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 1);
        const QList<ExecutionLog> logs = storedLogs(dir.path());
        ASSERT_EQ(logs.size(), 1);
        // An interrupted run counts as failed and not as timed out, and the reason is the last
        // line of its error output.
        EXPECT_EQ(logs[0].status, ExecutionStatus::failed);
        EXPECT_TRUE(logs[0].stderr.endsWith(QStringLiteral("アプリケーションの終了により中断されました\n")))
            << logs[0].stderr.toStdString();
        EXPECT_FALSE(processGroupAlive(pidFile));
        // The sleep outside the process group needs its own check, since the one above looks only
        // at the group.
        EXPECT_EQ(escaped.leftAfter(), QList<qint64>());
    }
}

// The new export must take the place of the old file in one step, so that a failure on the way
// cannot leave the user with neither. The kernel's record of deletions in the folder shows whether
// the old file was removed first.
TEST(CommandLineTest, exportReplacesAnExistingFileWithoutDeletingItFirst) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("echo a"))});
    ASSERT_EQ(startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("a")}).exitCode, 0);
    const QString folder = dir.path() + QStringLiteral("/out");
    const QString output = folder + QStringLiteral("/a.json");
    writeFile(output, "old");
    // Without the nonblocking flag the read at the end would wait forever in the good case, in
    // which there is no event.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Set up after the old file was written and before the export starts, so it sees just what the
    // export does. Renaming a file over another is reported as a move and not as IN_DELETE.
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(folder).constData(), IN_DELETE), 0);

    const Result result = startOn(dir.path(), {QStringLiteral("logs"), QStringLiteral("export"),
                                               QStringLiteral("a"), QStringLiteral("--format"),
                                               QStringLiteral("json"), QStringLiteral("--output"), output});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, output + u'\n');
    EXPECT_TRUE(readFile(output).contains("\"stdout\": \"a\\n\""));
    char events[4096];
    // The value -1 means that nothing was queued; any deletion would give a positive number of
    // bytes.
    EXPECT_EQ(::read(watcher, events, sizeof events), -1); // no file of the folder was deleted on the way
    ::close(watcher);
}

// The run belongs to the engine although a command asked for it. When the engine ends, it has to
// stop the task, store the log and still let the waiting command know, which then exits with 1.
TEST(CommandLineTest, aTerminatedEngineRecordsTheRunItWasDoingForACommand) {
    QTemporaryDir dir;
    const QString pidFile = dir.path() + QStringLiteral("/pid");
    writeDataFolder(dir.path(),
                    {sampleTask(QStringLiteral("slow"),
                                QStringLiteral("echo $$ > ") + pidFile + QStringLiteral("; exec sleep 100"))},
                    false, 5);
    Holder engine(dir.path(), {QStringLiteral("--headless")});
    QProcess run;
    run.start(QStringLiteral(ORVALE_BINARY),
              {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("slow")});
    for (int i = 0; i < 200 && QFileInfo(pidFile).size() == 0; ++i)
        QThread::msleep(50);
    ASSERT_GT(QFileInfo(pidFile).size(), 0);

    engine.process().terminate();
    ASSERT_TRUE(engine.process().waitForFinished(15000));
    // Having to interrupt a run is no failure of the engine, so it still ends with 0.
    EXPECT_EQ(engine.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.process().exitCode(), 0);
    ASSERT_TRUE(run.waitForFinished(5000));
    EXPECT_EQ(run.exitCode(), 1);
    const QList<ExecutionLog> logs = storedLogs(dir.path());
    // Exactly one log: the engine recorded the run, and the command did not add a second entry for
    // it.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].status, ExecutionStatus::failed);
    EXPECT_TRUE(logs[0].stderr.endsWith(QStringLiteral("アプリケーションの終了により中断されました\n")));
    EXPECT_FALSE(processGroupAlive(pidFile));
}

// Goes through the three ways in which there is nothing to stop, each with its own message: no
// engine on the folder, a task that is not running, and an unknown task. Then it stops a real run
// and checks all who took part.
TEST(CommandLineTest, stopEndsARunOfTheEngineAndSaysWhenThereIsNothingToStop) {
    QTemporaryDir dir;
    const QString pidFile = dir.path() + QStringLiteral("/pid");
    // A child in the background and the shell: both belong to the run's process group.
    writeDataFolder(dir.path(),
                    {sampleTask(QStringLiteral("slow"), QStringLiteral("sleep 100 & echo $$ > ") + pidFile +
                                                            QStringLiteral("; wait"))},
                    false, 30);
    const Result alone = startOn(dir.path(), {QStringLiteral("stop"), QStringLiteral("slow")});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(alone.err.contains(QStringLiteral("No Orvale holds ") + dir.path())) << alone.err.toStdString();

    Holder engine(dir.path(), {QStringLiteral("--headless")});
    const Result idle = startOn(dir.path(), {QStringLiteral("stop"), QStringLiteral("slow")});
    EXPECT_EQ(idle.exitCode, 1);
    EXPECT_EQ(idle.err, QStringLiteral("Task task slow (slow) is not running.\n"));
    const Result unknown = startOn(dir.path(), {QStringLiteral("stop"), QStringLiteral("nope")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("No task has the id or name: nope")));

    // This command waits for the run, so it also has to learn that the run was stopped.
    QProcess run;
    run.start(QStringLiteral(ORVALE_BINARY),
              {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("slow")});
    for (int i = 0; i < 200 && QFileInfo(pidFile).size() == 0; ++i)
        QThread::msleep(50);
    ASSERT_GT(QFileInfo(pidFile).size(), 0);
    // The name is used here and the id in the calls above; both find the task.
    const Result stopped = startOn(dir.path(), {QStringLiteral("stop"), QStringLiteral("task slow")});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    EXPECT_EQ(stopped.out, QStringLiteral("Stopped task slow (slow)\n"));
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(run.readAllStandardOutput().startsWith("failed "));
    const QList<ExecutionLog> logs = storedLogs(dir.path());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].status, ExecutionStatus::failed);
    // The stored reason names the user, unlike the text for a run that was cut off by the end of
    // the application.
    EXPECT_TRUE(logs[0].stderr.endsWith(QStringLiteral("ユーザーにより停止されました\n"))) << logs[0].stderr.toStdString();
    EXPECT_FALSE(processGroupAlive(pidFile));
    // Stopping a run must not end the engine that carried it out.
    EXPECT_EQ(engine.process().state(), QProcess::Running);
}

// A run started without an engine belongs to the process of that command. The stop command does
// not reach into it but names its pid, so that the user knows which process to end.
TEST(CommandLineTest, stopLeavesARunOfTheRunCommandToThatCommand) {
    QTemporaryDir dir;
    const QString pidFile = dir.path() + QStringLiteral("/pid");
    writeDataFolder(dir.path(),
                    {sampleTask(QStringLiteral("slow"), QStringLiteral("echo $$ > ") + pidFile +
                                                            QStringLiteral("; exec sleep 100"))},
                    false, 30);
    QProcess run;
    run.start(QStringLiteral(ORVALE_BINARY),
              {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("run"), QStringLiteral("slow")});
    for (int i = 0; i < 200 && QFileInfo(pidFile).size() == 0; ++i)
        QThread::msleep(50);
    ASSERT_GT(QFileInfo(pidFile).size(), 0);
    const Result refused = startOn(dir.path(), {QStringLiteral("stop"), QStringLiteral("slow")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("'orvale run' (process %1) holds").arg(run.processId())))
        << refused.err.toStdString();
    // Ends the run before the temporary folder is removed; otherwise the sleep would last until
    // the time limit of 30 seconds.
    run.terminate();
    EXPECT_TRUE(run.waitForFinished(10000));
}

// The folder is opened to other users for reading. Commands that never touch it must stay quiet,
// and those that do print the warning once, however many files they open.
TEST(CommandLineTest, aFolderOthersCanReadIsToldOncePerCommandThatUsesIt) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    writeDataFolder(folder, {sampleTask(QStringLiteral("a"), QStringLiteral("true"))});
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));
    // command -> how often the warning is printed
    const std::pair<QStringList, int> cases[] = {
        {{QStringLiteral("--version")}, 0},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("recipes")}, 0},
        {{QStringLiteral("list")}, 1},
        {{QStringLiteral("check")}, 1},
        {{QStringLiteral("run"), QStringLiteral("a")}, 1},
        {{QStringLiteral("history"), QStringLiteral("a")}, 1},
    };
    for (const auto& [arguments, times] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Result result = startOn(folder, arguments);
        EXPECT_EQ(result.err.count(QStringLiteral("は他のユーザーから読み取れます")), times)
            << result.err.toStdString();
    }
}

// The tasks are stored in the order b, c, a and listed as a, c, b, so the order must come from the
// next fire time and not from the file.
TEST(CommandLineTest, listShowsEachTaskLikeATimerListAndAsJson) {
    QTemporaryDir dir;
    Task daily = sampleTask(QStringLiteral("a"), QStringLiteral("true"));
    daily.cronExpression = QStringLiteral("0 9 * * *");
    Task off = sampleTask(QStringLiteral("b"), QStringLiteral("true"));
    off.cronExpression = QStringLiteral("0 9 * * *");
    off.enabled = false;
    Task once = sampleTask(QStringLiteral("c"), QStringLiteral("true"));
    once.scheduleType = ScheduleType::once;
    // A date far ahead keeps the task pending and always later than the next nine o'clock of the
    // daily one.
    once.runAt = DateTime(2099, 1, 1, 9, 0);
    writeDataFolder(dir.path(), {off, once, daily});
    ExecutionLog ran;
    ran.id = QStringLiteral("r1");
    ran.taskId = QStringLiteral("a");
    ran.startedAt = DateTime(2025, 3, 1, 10, 0);
    ran.finishedAt = ran.startedAt;
    ran.exitCode = 0;
    ran.status = ExecutionStatus::success;
    StorageService storage(dir.path());
    // The log is stored from the test process and has to be written before list is started.
    awaitTask(storage.saveLog(ran));

    const Result table = startOn(dir.path(), {QStringLiteral("list")});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.trimmed().split(u'\n');
    // A heading and three tasks; the line break at the end has been trimmed away.
    ASSERT_EQ(lines.size(), 4) << table.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("NEXT"))) << lines[0].toStdString();
    // Soonest first; a task that will not fire comes last.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("task a  a"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("09:00")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("2025/3/1 (土) 10:00"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" success ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("task c  c"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("2099/1/1 (木) 09:00")));
    // The disabled task shows a dash where the others have a time, although its cron expression
    // would give one.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("- "))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral(" no ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("task b  b")));

    const Result asJson = startOn(dir.path(), {QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_EQ(asJson.exitCode, 0);
    const Json tasks = json::parse(asJson.out.toUtf8());
    ASSERT_EQ(tasks.size(), 3u);
    // The JSON form has the same order as the table. Times are written without a zone, and what
    // does not exist is null and not an empty text.
    EXPECT_EQ(tasks[0]["id"], "a");
    EXPECT_EQ(tasks[0]["lastRun"]["status"], "success");
    EXPECT_EQ(tasks[0]["lastRun"]["startedAt"], "2025-03-01T10:00:00.000");
    EXPECT_EQ(tasks[1]["next"], "2099-01-01T09:00:00.000");
    EXPECT_TRUE(tasks[1]["lastRun"].is_null());
    EXPECT_EQ(tasks[2]["enabled"], false);
    EXPECT_TRUE(tasks[2]["next"].is_null());
}

// A fire time missed while no engine watched, the run conditions and a catch-up run show in both forms.
TEST(CommandLineTest, listTellsMissedFireTimesConditionsAndCatchUpRuns) {
    // Both tasks have the same schedule, so their next times are equal and the test does not rely
    // on the order of the two.
    QTemporaryDir dir;
    Task missed = sampleTask(QStringLiteral("m"), QStringLiteral("true"));
    missed.cronExpression = QStringLiteral("0 9 * * *");
    missed.requireAcPower = missed.requireNetwork = true;
    Task caughtUp = sampleTask(QStringLiteral("c"), QStringLiteral("true"));
    caughtUp.cronExpression = QStringLiteral("0 9 * * *");
    caughtUp.catchUpMissed = true;
    writeDataFolder(dir.path(), {missed, caughtUp});
    StorageService storage(dir.path());
    ExecutionLog ran;
    ran.id = QStringLiteral("r1");
    ran.taskId = QStringLiteral("c");
    // The run started an hour after the fire time it makes up for, which is nine o'clock below.
    // That stored fire time is what marks the run as a catch-up.
    ran.startedAt = DateTime(2025, 3, 1, 10, 0, 5);
    ran.finishedAt = ran.startedAt;
    ran.exitCode = 0;
    ran.status = ExecutionStatus::success;
    ran.missedFireTime = DateTime(2025, 3, 1, 9);
    awaitTask(storage.saveLog(ran));
    // Written by hand in place of an engine's record: the folder was last watched at noon, and the
    // fire time at nine had been missed by then.
    WatchState watched;
    watched.lastWatched = DateTime(2025, 3, 2, 12);
    watched.missed.insert(QStringLiteral("m"), DateTime(2025, 3, 2, 9));
    awaitTask(storage.saveWatchState(watched));

    const Result table = startOn(dir.path(), {QStringLiteral("list")});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << table.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" MISSED ")) &&
                lines[0].contains(QStringLiteral(" CONDITIONS ")));
    // The id is the last column, set off by two blanks, so the search finds the task's own line.
    // Without a match it gives an empty string, and the checks that follow fail.
    const auto lineOf = [&](const char* id) {
        const auto found = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.endsWith(QStringLiteral("  ") + QString::fromLatin1(id));
        });
        return found == lines.cend() ? QString() : *found;
    };
    const QString missedLine = lineOf("m");
    const QString caughtUpLine = lineOf("c");
    EXPECT_TRUE(missedLine.contains(QStringLiteral("2025/3/2 (日) 09:00"))) << missedLine.toStdString();
    // The conditions share one column, joined by a comma without a blank, so the column still
    // reads as one word.
    EXPECT_TRUE(missedLine.contains(QStringLiteral(" ac-power,network "))) << missedLine.toStdString();
    EXPECT_TRUE(caughtUpLine.contains(QStringLiteral(" success (catch-up) "))) << caughtUpLine.toStdString();

    const Result asJson = startOn(dir.path(), {QStringLiteral("list"), QStringLiteral("--json")});
    const Json tasks = json::parse(asJson.out.toUtf8());
    ASSERT_EQ(tasks.size(), 2u);
    for (const Json& task : tasks) {
        // The loop covers both tasks whatever their order, and the count above rules out an empty
        // list.
        if (task["id"] == "m") {
            EXPECT_EQ(task["missed"], "2025-03-02T09:00:00.000");
            EXPECT_EQ(task["conditions"], Json::array({"ac-power", "network"}));
            EXPECT_EQ(task["catchUpMissed"], false);
        } else {
            EXPECT_TRUE(task["missed"].is_null());
            EXPECT_EQ(task["conditions"], Json::array());
            EXPECT_EQ(task["catchUpMissed"], true);
            EXPECT_EQ(task["lastRun"]["missedFireTime"], "2025-03-01T09:00:00.000");
        }
    }
}

namespace {

// Two runs of a task as journal lines, as the engine appends them.
QByteArray journalLines(const QString& taskId, const QStringList& ids) {
    // Gives one line per id, each with its line break, as many as ids are passed. The id also
    // becomes the run's output; the times are fixed, so two calls with the same ids give the same
    // bytes.
    QByteArray lines;
    for (const QString& id : ids) {
        ExecutionLog log;
        log.id = id;
        log.taskId = taskId;
        log.startedAt = DateTime(2025, 3, 1, 10, 0);
        log.finishedAt = log.startedAt;
        log.exitCode = 0;
        log.stdout = id;
        log.status = ExecutionStatus::success;
        lines += json::dump(log.toJson()) + '\n';
    }
    return lines;
}

// Starts each kind of engine on the folder, terminates it, and expects it to end within six seconds; gives
// what each wrote on standard error.
QStringList expectEachEngineEndsOnTermination(const QString& folder) {
    QStringList errors;
    for (const QStringList& engine : {QStringList{QStringLiteral("--headless")}, QStringList{}}) {
        SCOPED_TRACE(engine.isEmpty() ? "window" : "headless");
        Holder holder(folder, engine);
        // Lets the engine get past its start, so that the signal meets it at rest.
        QThread::msleep(500);
        QElapsedTimer clock;
        clock.start();
        holder.process().terminate();
        // The wait is longer than the allowed time, so an engine that is merely slow is measured
        // and reported as such.
        EXPECT_TRUE(holder.process().waitForFinished(15000));
        EXPECT_LT(clock.elapsed(), 6000);
        // Has to be read now, as the process and its output are gone when the holder leaves its
        // scope at the end of the round.
        errors.append(QString::fromUtf8(holder.process().readAllStandardError()));
    }
    return errors;
}

} // namespace

// Four good lines surround a damaged one. Readers must skip only that line, and the engine must
// fold the rest into logs.json when it ends, without losing the damaged text.
TEST(CommandLineTest, aJournalLineThatDoesNotDecodeCostsOneLineAndNeverHoldsUpTheEnd) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("true"))});
    writeFile(dir.path() + QStringLiteral("/logs.journal"),
              journalLines(QStringLiteral("a"), {QStringLiteral("r1"), QStringLiteral("r2")}) + "garbage\n" +
                  journalLines(QStringLiteral("a"), {QStringLiteral("r3"), QStringLiteral("r4")}));

    const QString exported = dir.path() + QStringLiteral("/a.json");
    const Result exportResult =
        startOn(dir.path(),
                {QStringLiteral("logs"), QStringLiteral("export"), QStringLiteral("a"),
                 QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--output"), exported});
    EXPECT_EQ(exportResult.exitCode, 0) << exportResult.err.toStdString();
    // The two runs behind the damaged line are found as well, so reading does not stop at it.
    EXPECT_EQ(json::parse(readFile(exported)).size(), 4u);

    expectEachEngineEndsOnTermination(dir.path());
    // The first quit folded the journal, the damaged line kept aside.
    EXPECT_EQ(storedLogs(dir.path()).size(), 4);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/logs.journal")));
    // Two engines ran one after the other, yet there is one file: the second found no journal and
    // had nothing to set aside.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("logs.journal.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.path() + u'/' + aside[0]), "garbage\n");
}

// While the journal cannot be folded, it is the only copy of its runs. The engine says that it
// ends without folding, does not keep trying past its time, and leaves the file alone.
TEST(CommandLineTest, aFoldThatFailsIsSaidAndTheEngineEndsAnyway) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("true"))});
    writeFile(dir.path() + QStringLiteral("/logs.journal"),
              journalLines(QStringLiteral("a"), {QStringLiteral("r1")}));
    // A logs.json that cannot even be read: no fold can succeed.
    QDir(dir.path()).mkdir(QStringLiteral("logs.json"));

    for (const QString& error : expectEachEngineEndsOnTermination(dir.path()))
        EXPECT_TRUE(error.contains(QStringLiteral("実行ログのジャーナルを logs.json に反映できないまま終了します")))
            << error.toStdString();
    // Compared byte for byte, after both engines have tried.
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/logs.journal")),
              journalLines(QStringLiteral("a"), {QStringLiteral("r1")}));
}

// The folder is damaged in two ways, first by a task id used twice and then by broken settings.
// Each command has to give the reason itself, not a general failure or a wrong guess.
TEST(CommandLineTest, aFolderThatCannotBeTrustedIsRefusedWithItsOwnMessage) {
    QTemporaryDir dir;
    const QByteArray twice =
        "{\"version\":1,\"tasks\":[" + taskJson("a") + "," + taskJson("b") + "," + taskJson("a") + "]}";
    writeFile(dir.path() + QStringLiteral("/tasks.json"), twice);

    const Result check = startOn(dir.path(), {QStringLiteral("check")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE((check.out + check.err).contains(QStringLiteral("タスクID \"a\" が重複しています。")))
        << check.out.toStdString() << check.err.toStdString();

    // An engine whose tasks do not load would run nothing; it ends with the load's message instead.
    QProcess headless;
    headless.start(QStringLiteral(ORVALE_BINARY),
                   {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--headless")});
    ASSERT_TRUE(headless.waitForFinished(10000));
    EXPECT_EQ(headless.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(headless.readAllStandardError())
                    .contains(QStringLiteral("タスクID \"a\" が重複しています。")));

    // Settings that cannot be read: the run says so, not that the task is busy.
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("true"))});
    writeFile(dir.path() + QStringLiteral("/settings.json"), "{");
    // With no engine on the folder, the command runs the task itself and meets the broken settings
    // directly.
    const Result run = startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("a")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("の実行制御エラー: 設定ファイル"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("already running")));
    {
        // The engine does start with these settings, so here the failure arises inside the engine
        // and its message has to travel back to the waiting command.
        Holder engine(dir.path(), {QStringLiteral("--headless")});
        const Result handedOver = startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("a")});
        EXPECT_EQ(handedOver.exitCode, 1);
        EXPECT_TRUE(
            handedOver.err.contains(QStringLiteral("タスク \"task a\" の実行制御エラー: 設定ファイル")))
            << handedOver.err.toStdString();
    }
}

// A file is first written under a temporary name and then renamed, so a crash can leave a name
// ending in .tmp. and six characters. Such files are removed by a command that takes the folder
// for running tasks, not by one that merely reads it.
TEST(CommandLineTest, temporaryFilesLeftByACrashGoAtTheNextStart) {
    QTemporaryDir dir;
    writeDataFolder(dir.path(), {sampleTask(QStringLiteral("a"), QStringLiteral("true"))});
    const QStringList leftovers = {QStringLiteral("/tasks.json.tmp.Ab12Cd"),
                                   QStringLiteral("/tasks/a.json.tmp.XyZ123"),
                                   QStringLiteral("/logs.json.tmp.000000")};
    for (const QString& leftover : leftovers)
        writeFile(dir.path() + leftover, "half");
    // It ends in .tmp but lacks the six characters, so it belongs to the user and has to survive.
    writeFile(dir.path() + QStringLiteral("/notes.tmp"), "mine");

    // A reader leaves them: another process may be writing one.
    EXPECT_EQ(startOn(dir.path(), {QStringLiteral("check")}).exitCode, 0);
    for (const QString& leftover : leftovers)
        EXPECT_TRUE(QFileInfo::exists(dir.path() + leftover));

    EXPECT_EQ(startOn(dir.path(), {QStringLiteral("run"), QStringLiteral("a")}).exitCode, 0);
    for (const QString& leftover : leftovers)
        EXPECT_FALSE(QFileInfo::exists(dir.path() + leftover)) << leftover.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/notes.tmp")));
}

// The task succeeds, but its log cannot be written because the disk is full. The printed line
// tells the truth about the task, while the exit code says that something went wrong.
TEST(CommandLineTest, aRunWhoseLogCannotBeStoredIsNoSuccess) {
    test::SmallDisk disk(512);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString folder = disk.path() + QStringLiteral("/data");
    writeDataFolder(folder, {sampleTask(QStringLiteral("a"), QStringLiteral("echo ran"))});
    // Everything the start itself needs is there already; what the run writes is not.
    ASSERT_EQ(startOn(folder, {QStringLiteral("run"), QStringLiteral("a")}).exitCode, 0);
    disk.fill();

    const Result run = startOn(folder, {QStringLiteral("run"), QStringLiteral("a")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("success 0 "))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("タスク \"task a\" の実行制御エラー: ")))
        << run.err.toStdString();
    // Space is made again before reading, so that the reader is not hampered by the full disk. The
    // one log found is that of the first run.
    disk.free();
    EXPECT_EQ(storedLogs(folder).size(), 1);
}

// The grammar drops out-of-range numbers and fields past the sixth without a word: check and list say so.
TEST(CommandLineTest, checkAndListSayWhyACronExpressionCannotFire) {
    // The three texts of a case belong together: the expression, what check says of it, and what
    // list gives as the reason.
    struct Case {
        const char* expression;
        const char16_t* checked; // the check's line after "tasks.json: "; empty when there is none
        const char16_t* never;   // why the list says it never fires; empty when it lists a time
    };
    // The position in this array becomes the task's id and name, and the expected messages contain
    // them: the first is "task c0". Inserting a case in the middle therefore means renumbering the
    // messages after it. The fourth case is warned about but still fires, since only its seventh
    // field is ignored.
    const Case cases[] = {
        {"60 * * * *",
         u"警告: タスク \"task c0\" のCron式 (60 * * * *): "
         u"この式では実行されません（分 \"60\" に範囲内 (0〜59) の値がありません）。",
         u"分 \"60\" に範囲内 (0〜59) の値がありません"},
        {"0 24 * * *",
         u"警告: タスク \"task c1\" のCron式 (0 24 * * *): "
         u"この式では実行されません（時 \"24\" に範囲内 (0〜23) の値がありません）。",
         u"時 \"24\" に範囲内 (0〜23) の値がありません"},
        {"0 0 31 2 *",
         u"警告: タスク \"task c2\" のCron式 (0 0 31 2 *): "
         u"この式では実行されません（日 \"31\" と月 \"2\" に当てはまる日付がありません）。",
         u"日 \"31\" と月 \"2\" に当てはまる日付がありません"},
        {"0 0 * * * * 2099",
         u"警告: タスク \"task c3\" のCron式 (0 0 * * * * 2099): "
         u"7番目以降のフィールド \"2099\" は無視されます。",
         u""},
        {"*/0 * * * *", u"タスク \"task c4\" のCron式 (*/0 * * * *) パースエラー: Invalid interval value: 0",
         u"パースエラー: Invalid interval value: 0"},
        // these fire: the 29th of February in leap years, Sunday as 7, the last minute of the year
        {"0 0 29 2 *", u"", u""},
        {"0 0 * * 7", u"", u""},
        {"59 23 31 12 *", u"", u""},
    };
    QTemporaryDir dir;
    QList<Task> tasks;
    QStringList checked;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        Task task = sampleTask(QStringLiteral("c%1").arg(i), QStringLiteral("true"));
        task.cronExpression = QString::fromUtf8(cases[i].expression);
        tasks.append(task);
        // An empty text has the terminating zero as its first character, so cases without a
        // message add no line.
        if (*cases[i].checked)
            checked.append(QStringLiteral("tasks.json: ") + QString::fromUtf16(cases[i].checked));
    }
    writeDataFolder(dir.path(), tasks);

    const Result check = startOn(dir.path(), {QStringLiteral("check")});
    EXPECT_EQ(check.exitCode, 1); // the scheduler refuses */0
    // Five cases have a message, so the first six lines are compared: the count and one line for
    // each, in the order of the tasks. The lines about the other files follow and are left out.
    EXPECT_EQ(check.out.split(u'\n').mid(0, checked.size() + 1).join(u'\n').toStdString(),
              (QStringLiteral("tasks.json: 8 tasks\n") + checked.join(u'\n')).toStdString());

    const Result table = startOn(dir.path(), {QStringLiteral("list")});
    const Result asJson = startOn(dir.path(), {QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.split(u'\n');
    const Json listed = json::parse(asJson.out.toUtf8());
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].expression);
        const QString id = tasks[i].id;
        // The name and the id are the last two columns, so this finds exactly one line: "task c0
        // c0" for the first case.
        const QString nameAndId = tasks[i].name + QStringLiteral("  ") + id;
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&](const QString& text) { return text.endsWith(nameAndId); });
        ASSERT_NE(line, lines.cend()) << table.out.toStdString();
        const auto task = std::find_if(listed.cbegin(), listed.cend(),
                                       [&](const Json& object) { return object["id"] == id.toStdString(); });
        ASSERT_NE(task, listed.cend());
        const QString never = QString::fromUtf16(cases[i].never);
        if (never.isEmpty()) {
            // A task that fires starts its line with the date of the next time, and one that does
            // not starts with the word never.
            EXPECT_TRUE(line->at(0).isDigit()) << line->toStdString();
            EXPECT_TRUE((*task)["never"].is_null());
            EXPECT_FALSE((*task)["next"].is_null());
        } else {
            EXPECT_TRUE(line->startsWith(QStringLiteral("never "))) << line->toStdString();
            EXPECT_TRUE(line->contains(QStringLiteral("  ") + never + QStringLiteral("  ")))
                << line->toStdString();
            EXPECT_EQ((*task)["never"], never.toStdString());
            EXPECT_TRUE((*task)["next"].is_null());
        }
    }

    // Without the refused expression, what never fires is told and the check passes.
    tasks.removeAt(4);
    writeDataFolder(dir.path(), tasks);
    checked.removeAt(4);
    const Result warned = startOn(dir.path(), {QStringLiteral("check")});
    EXPECT_EQ(warned.exitCode, 0) << warned.out.toStdString();
    EXPECT_EQ(warned.out.split(u'\n').mid(0, checked.size() + 1).join(u'\n').toStdString(),
              (QStringLiteral("tasks.json: 7 tasks\n") + checked.join(u'\n')).toStdString());
}

// Follows one crontab through a dry run, the import, and a second import. The line with @reboot
// can never be taken over, so every import of this file ends with 1 even though the other lines
// succeed.
TEST(CommandLineTest, importCrontabShowsItsTableThenAddsTheTasksOnceInOneCommit) {
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    const QString crontab = dir.path() + QStringLiteral("/crontab");
    writeFile(crontab, "TOKEN=s3cret\n"
                       "# nightly backup\n"
                       "0 3 * * * backup.sh --all\n"
                       "30 6 13 * 5 echo unlucky\n"
                       "@reboot start.sh\n");
    const QStringList key{QStringLiteral("ORVALE_ENCRYPTION_KEY=0123456789abcdef0123456789abcdef")};
    const auto orvale = [&](QStringList arguments) {
        return runOrvale(QStringList{QStringLiteral("--data-dir"), data} + arguments, key);
    };
    const QStringList import{QStringLiteral("import"), QStringLiteral("crontab"), crontab};
    // Reads the subjects straight from the repository, newest first, without the program's own
    // history command.
    const auto commits = [&] {
        QProcess git;
        git.setWorkingDirectory(data);
        git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--format=%s")});
        git.waitForFinished();
        return QString::fromUtf8(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };

    // A dry run shows every line and stores nothing; the refused line fails it.
    const Result dry = orvale(import);
    EXPECT_EQ(dry.exitCode, 1) << dry.err.toStdString();
    const QStringList rows = dry.out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList expectedRows{
        QStringLiteral("line\tverdict\tname\texpression\treason"),
        QStringLiteral("3\timported\tnightly backup\t0 3 * * *\t"),
        QStringLiteral("4\tsplit in two\techo unlucky (日付)\t30 6 13 * *\t"),
        QStringLiteral("4\tsplit in two\techo unlucky (曜日)\t30 6 1-12,14-31 * 5\t"),
        QStringLiteral("5\trefused\tstart.sh\t\t@reboot: Orvale starts tasks by the clock only, not when the "
                       "computer starts"),
        QStringLiteral("3 tasks from ") + crontab +
            QStringLiteral(" to add; nothing was stored (--apply stores them)."),
    };
    ASSERT_EQ(rows.size(), expectedRows.size()) << dry.out.toStdString();
    // Only the start is compared, since a row may go on with a reason that is not fixed here.
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].startsWith(expectedRows[i])) << rows[i].toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/tasks.json")));

    const Result applied = orvale(import + QStringList{QStringLiteral("--apply")});
    EXPECT_EQ(applied.exitCode, 1) << applied.err.toStdString();
    EXPECT_TRUE(
        applied.out.contains(QStringLiteral("\nAdded 3 tasks from ") + crontab + QStringLiteral(".\n")))
        << applied.out.toStdString();
    // All three tasks came in one commit on top of the initial one.
    EXPECT_EQ(commits(), (QStringList{QStringLiteral("Auto-commit: ") + crontab +
                                          QStringLiteral(" から 3 件のタスクを取り込み"),
                                      QStringLiteral("Initial commit")}));

    const Result check = orvale({QStringLiteral("check")});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("tasks.json: 3 tasks"))) << check.out.toStdString();
    const Result list = orvale({QStringLiteral("list")});
    for (const char* name : {"nightly backup", "echo unlucky (日付)", "echo unlucky (曜日)"})
        EXPECT_TRUE(list.out.contains(QString::fromUtf8(name))) << list.out.toStdString();

    // The variable above the jobs is each task's secret.
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    StorageService storage(data);
    const QList<Task> tasks = awaitTask(storage.loadTasks());
    ASSERT_EQ(tasks.size(), 3);
    for (const Task& task : tasks) {
        EXPECT_EQ(task.tags, QStringList{QStringLiteral("crontab")});
        ASSERT_EQ(task.encryptedEnv.size(), 1);
        EXPECT_EQ(EncryptionService::decrypt(task.encryptedEnv[0].second), QStringLiteral("s3cret"));
    }

    // The same crontab again adds nothing and commits nothing.
    const Result again = orvale(import + QStringList{QStringLiteral("--apply")});
    EXPECT_EQ(again.exitCode, 1);
    // The three tasks are recognised as already there, including both halves of the split line.
    EXPECT_EQ(again.out.count(QStringLiteral("\talready present\t")), 3) << again.out.toStdString();
    EXPECT_TRUE(
        again.out.contains(QStringLiteral("\nNothing to add from ") + crontab + QStringLiteral(".\n")));
    EXPECT_EQ(commits().size(), 2);
    EXPECT_EQ(awaitTask(storage.loadTasks()).size(), 3);
}

// A systemd unit file can be read by others, so the secret goes into a separate environment file
// that only its owner may read. The command says that this file holds secrets in clear but does
// not print them.
TEST(CommandLineTest, exportSystemdWritesTheUnitsAndAPrivateEnvironmentFile) {
    QTemporaryDir dir;
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    Task task = sampleTask(QStringLiteral("3f2b9c1e-aaaa"), QStringLiteral("backup.sh"));
    task.name = QStringLiteral("Nightly backup");
    task.cronExpression = QStringLiteral("0 3 * * *");
    task.encryptedEnv = {{QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("s3cret"))}};
    writeDataFolder(dir.path(), {task, sampleTask(QStringLiteral("other"), QStringLiteral("true"))});
    const QString units = dir.path() + QStringLiteral("/units");
    const Result result = runOrvale(
        {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("export"), QStringLiteral("systemd"),
         QStringLiteral("--output"), units, QStringLiteral("Nightly backup")},
        {QStringLiteral("ORVALE_ENCRYPTION_KEY=0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The file name is made of the task's name in lower case with a dash for the blank, and of the
    // start of its id.
    const QString base = units + QStringLiteral("/orvale-nightly-backup-3f2b9c1e");
    EXPECT_TRUE(
        result.out.contains(base + QStringLiteral(".env holds the task's environment, secrets in clear")))
        << result.out.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(
        readFile(base + QStringLiteral(".service")).contains("ExecStart=/bin/bash -c \"backup.sh\"\n"));
    EXPECT_TRUE(readFile(base + QStringLiteral(".timer")).contains("OnCalendar=*-*-* 03:00:00\n"));
    EXPECT_EQ(readFile(base + QStringLiteral(".env")), QByteArray("TOKEN=\"s3cret\"\n"));
    // Every permission bit for group and others; masked with it, the file's permissions have to
    // come out empty.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(base + QStringLiteral(".env")).permissions() & others, QFileDevice::Permissions());
    // Only the task named was exported.
    EXPECT_EQ(QDir(units).entryList(QDir::Files).size(), 3);
}

// One task can be expressed as a CronJob and the other cannot, because a Kubernetes schedule has
// no seconds. The file is written with what is possible, the rest is listed with its reason, and
// the exit code is 1 since the export is incomplete.
TEST(CommandLineTest, exportKubernetesWritesAPrivateFileAndListsWhatItRefused) {
    QTemporaryDir dir;
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    Task task = sampleTask(QStringLiteral("a1"), QStringLiteral("backup.sh"));
    task.cronExpression = QStringLiteral("0 3 * * *");
    task.encryptedEnv = {{QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("s3cret"))}};
    Task everySecond = sampleTask(QStringLiteral("b2"), QStringLiteral("true"));
    everySecond.cronExpression = QStringLiteral("* * * * * *");
    writeDataFolder(dir.path(), {task, everySecond});
    const QString file = dir.path() + QStringLiteral("/jobs.yaml");
    const Result result = runOrvale(
        {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("export"), QStringLiteral("kubernetes"),
         QStringLiteral("--output"), file, QStringLiteral("--image"), QStringLiteral("example.test/bash:1")},
        {QStringLiteral("ORVALE_ENCRYPTION_KEY=0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_EQ(result.out,
              file + QStringLiteral(": 1 CronJobs, 1 Secrets (the environment in base64; mode 0600)\n"
                                    "  not exported: task b2: fires at seconds other than 0; a "
                                    "Kubernetes schedule has no seconds\n"));
    const QByteArray yaml = readFile(file);
    // Base64 is an encoding and hides nothing, which is why the file's permissions are checked
    // below like those of the systemd environment file.
    EXPECT_TRUE(yaml.contains("  TOKEN: \"" + QByteArray("s3cret").toBase64() + "\"\n"))
        << yaml.toStdString();
    EXPECT_TRUE(yaml.contains("image: \"example.test/bash:1\"")) << yaml.toStdString();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
}

// Without a file name the import asks the crontab program. A recorder takes its place, so the test
// neither depends on nor reads the crontab of the user who runs it.
TEST(CommandLineTest, importCrontabReadsTheUsersCrontabByDefault) {
    QTemporaryDir dir;
    test::StandInPrograms programs;
    programs.addRecorder(QStringLiteral("crontab"), 0, "printf '0 4 * * * cleanup.sh\\n'");
    const QStringList arguments{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("import"),
                                QStringLiteral("crontab")};
    const Result read = runOrvale(arguments);
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(
        read.out.contains(QStringLiteral("\n1\timported\tcleanup.sh\t0 4 * * *\t\n1 task from crontab -l "
                                         "to add")))
        << read.out.toStdString();
    // Exactly one call with exactly this argument: the program lists the crontab and does nothing
    // else to it.
    EXPECT_EQ(programs.calls(QStringLiteral("crontab")), QList<QStringList>{{QStringLiteral("-l")}});

    // Now the same name fails and writes to standard error, as for a user without a crontab. The
    // command has to pass that text on and must not treat it as an empty crontab.
    programs.addRecorder(QStringLiteral("crontab"), 1, "echo 'no crontab for me' >&2");
    const Result missing = runOrvale(arguments);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, QStringLiteral("crontab -l failed: no crontab for me\n"));
}
