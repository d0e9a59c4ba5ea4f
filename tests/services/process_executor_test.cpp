#include "services/process_executor.h"

#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "fixtures/test_key.h"
#include "services/encryption_service.h"
#include "services/run_stop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <optional>
#include <signal.h>
#include <sys/prctl.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::commandTask;
using orvale::test::kTestKey;

namespace {

using Chunks = QList<QPair<QString, bool>>;

// Sets (or, given nothing, removes) a variable of this test process for one scope.
class ScopedVariable {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the tests
    // pass string literals.
    ScopedVariable(const char* name, const std::optional<QString>& value)
        : m_name(name) {
        // A variable that is set but empty is remembered as an empty string, an absent one as no
        // value, so the destructor can tell restoring from removing.
        if (qEnvironmentVariableIsSet(name))
            m_old = qEnvironmentVariable(name);
        apply(value);
    }
    ~ScopedVariable() { apply(m_old); }

private:
    void apply(const std::optional<QString>& value) {
        if (value)
            qputenv(m_name, value->toLocal8Bit());
        else
            qunsetenv(m_name);
    }

    const char* m_name;
    std::optional<QString> m_old;
};

// Processes of the group that still run (a zombie has ended and only waits to be reaped).
QList<qint64> runningMembers(qint64 processGroup) {
    // Processes come and go while /proc is read. One that ended after the listing fails to open or
    // yields too few fields, and is left out either way.
    QList<qint64> members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one: "42 (a b) S 1 40 ..." becomes "S 1 40 ...", with
        // the state at 0 and the group at 2.
        const QList<QByteArray> fields =
            text.mid(text.lastIndexOf(')') + 2).split(' '); // state ppid pgrp ...
        if (fields.size() > 2 && fields[2].toLongLong() == processGroup && fields[0] != "Z")
            members.append(pid);
    }
    return members;
}

// The members still running a second after the group was killed: a killed process takes a moment to die.
QList<qint64> membersLeftAfterKill(qint64 processGroup) {
    // At most 20 waits of 50 ms, ending early once the group is empty. The list is then read
    // afresh, so the result is the state after the last wait.
    for (int i = 0; i < 20 && !runningMembers(processGroup).isEmpty(); ++i)
        QThread::msleep(50);
    return runningMembers(processGroup);
}

// Processes still running whose environment holds ORVALE_TEST_RUN=marker: everything a run started, wherever
// it moved (a zombie shows no environment).
QList<qint64> processesMarked(const QString& marker) {
    // Compared with whole entries of the NUL-separated environment, so a longer value or another
    // variable containing this text does not match. The marker is set only in the task's
    // environment, so this test process is not matched.
    const QByteArray entry = "ORVALE_TEST_RUN=" + marker.toUtf8();
    QList<qint64> marked;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/") + name + QStringLiteral("/environ"));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            marked.append(name.toLongLong());
    }
    return marked;
}

// The processes marked so that are still running, killed so a failing test leaves none behind.
QList<qint64> killMarked(const QString& marker) {
    // The list is taken before the kill, so the caller still sees what had survived the run.
    const QList<qint64> left = processesMarked(marker);
    for (const qint64 pid : left)
        ::kill(pid_t(pid), SIGKILL);
    return left;
}

class ProcessExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { EncryptionService::setKey(kTestKey); }

    // Blocks until the execution is over, so the callback's captured fixture is still alive
    // whenever it is called. The ten-second default keeps a hanging command from stalling the
    // tests; timeout tests pass a shorter limit.
    ExecutionLog run(const Task& task, const QStringList& customPaths = {}, const StringMap& globalEnv = {},
                     qint64 timeoutSeconds = 10) {
        return awaitTask(executor.execute(
                             task, customPaths, globalEnv,
                             [this](const QString& chunk, bool isStderr) {
                                 chunks.append({chunk, isStderr});
                             },
                             timeoutSeconds))
            .value();
    }

    // The PATH the command saw, as its entries.
    QStringList pathOf(Task task, const QStringList& customPaths = {}) {
        // The task is taken by value, so replacing its command leaves the caller's task as it was.
        // Splitting keeps empty parts, so an empty entry in PATH would show up in a comparison.
        task.command = QStringLiteral("printf %s \"$PATH\"");
        return run(task, customPaths).stdout.split(QLatin1Char(':'));
    }

    ProcessExecutor executor;
    // Grows over all calls of run() within one test, in order of arrival and with both streams
    // mixed. A test that compares it as a whole must therefore run only one command.
    Chunks chunks;
};

TEST_F(ProcessExecutorTest, LogIdentifiesTheRun) {
    const DateTime before = DateTime::now();
    const ExecutionLog first = run(commandTask(QStringLiteral("echo hi")));
    const ExecutionLog second = run(commandTask(QStringLiteral("true")));

    EXPECT_EQ(first.taskId, QStringLiteral("task-1"));
    EXPECT_EQ(QUuid(first.id).version(), QUuid::Random);
    EXPECT_EQ(QUuid(first.id).variant(), QUuid::DCE);
    EXPECT_NE(first.id, second.id);
    EXPECT_LE(before, first.startedAt);
    ASSERT_TRUE(first.finishedAt.has_value());
    EXPECT_LE(first.startedAt, *first.finishedAt);
    EXPECT_LE(*first.finishedAt, second.startedAt);
    EXPECT_EQ(first.stdout, QStringLiteral("hi\n"));
}

TEST_F(ProcessExecutorTest, StatusFollowsTheExitCode) {
    struct Case {
        const char* command;
        ExecutionStatus status;
        qint64 exitCode;
    };
    const Case cases[] = {
        {"true", ExecutionStatus::success, 0},
        {"exit 3", ExecutionStatus::failed, 3},
        {"kill -USR1 $$", ExecutionStatus::failed, -10}, // ended by a signal: the negative signal number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ExecutionLog log = run(commandTask(QString::fromUtf8(c.command)));
        EXPECT_EQ(log.status, c.status);
        EXPECT_EQ(log.exitCode, c.exitCode);
        EXPECT_EQ(log.stderr, QString());
    }
}

TEST_F(ProcessExecutorTest, TaskVariablesOverrideGlobalOnesAndUndecryptableValuesAreEmpty) {
    EncryptionService::setKey("ffffffffffffffffffffffffffffffff");
    const QString foreign = EncryptionService::encrypt(QStringLiteral("secret"));
    EncryptionService::setKey(kTestKey);
    const ScopedVariable inherited("ORVALE_TEST_KEEP", QStringLiteral("kept"));

    Task task = commandTask(
        QStringLiteral("printf '%s|%s|%s|%s' \"$FOO\" \"$BAR\" \"${BAZ-unset}\" \"$ORVALE_TEST_KEEP\""));
    task.encryptedEnv = {{QStringLiteral("FOO"), EncryptionService::encrypt(QStringLiteral("b"))},
                         {QStringLiteral("BAZ"), foreign}};
    const StringMap globalEnv = {{QStringLiteral("FOO"), EncryptionService::encrypt(QStringLiteral("a"))},
                                 {QStringLiteral("BAR"), EncryptionService::encrypt(QStringLiteral("g"))}};

    const ExecutionLog log = run(task, {}, globalEnv);
    EXPECT_EQ(log.stdout, QStringLiteral("b|g||kept"));
    EXPECT_EQ(log.status, ExecutionStatus::success);
}

TEST_F(ProcessExecutorTest, StderrBeginsWithALineNamingEachVariableThatDoesNotDecrypt) {
    EncryptionService::setKey("ffffffffffffffffffffffffffffffff");
    const QString foreign = EncryptionService::encrypt(QStringLiteral("top secret"));
    EncryptionService::setKey(kTestKey);

    Task task =
        commandTask(QStringLiteral("printf '[%s|%s|%s|%s]' \"$BAD\" \"$FIXED\" \"$EMPTY\" \"$GARBLED\"; "
                                   "echo own >&2"));
    task.encryptedEnv = {{QStringLiteral("BAD"), foreign},
                         {QStringLiteral("FIXED"), EncryptionService::encrypt(QStringLiteral("ok"))},
                         {QStringLiteral("EMPTY"), EncryptionService::encrypt(QString())},
                         {QStringLiteral("GARBLED"), QStringLiteral("not base64!")}};
    // A global value that does not decrypt but that the task's own value replaces is not named.
    const StringMap globalEnv = {{QStringLiteral("FIXED"), foreign}};

    const ExecutionLog log = run(task, {}, globalEnv);
    EXPECT_EQ(log.stdout, QStringLiteral("[|ok||]"));
    EXPECT_EQ(log.stderr,
              QStringLiteral("環境変数 \"BAD\" の値を復号できなかったため、空の値を設定しました\n"
                             "環境変数 \"GARBLED\" の値を復号できなかったため、空の値を設定しました\n"
                             "own\n"));
    EXPECT_FALSE(log.stderr.contains(QStringLiteral("top secret")));
    EXPECT_EQ(log.status, ExecutionStatus::success);
}

// What runs share is built once, so each of its inputs changing between two runs must show in the second.
TEST_F(ProcessExecutorTest, EachRunSeesTheEnvironmentAsItsInputsAreThen) {
    QTemporaryDir temp;
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    // Encrypted once each: a value encrypted again differs.
    const auto global = [](const char* value) {
        return StringMap{{QStringLiteral("FOO"), EncryptionService::encrypt(QString::fromLatin1(value))}};
    };
    const StringMap g1 = global("g1");
    const StringMap g2 = global("g2");
    struct Step {
        const char* name;
        StringMap globalEnv;
        QStringList customPaths;
        const char* own; // the program's own ORVALE_TEST_OWN
        StringMap taskEnv;
        QString expected; // FOO|ORVALE_TEST_OWN|the first search path entry
    };
    const Step steps[] = {
        {"first run", g1, {a}, "o1", {}, QStringLiteral("g1|o1|") + a},
        {"the same inputs", g1, {a}, "o1", {}, QStringLiteral("g1|o1|") + a},
        {"a global value changed", g2, {a}, "o1", {}, QStringLiteral("g2|o1|") + a},
        {"the program's own variable changed", g2, {a}, "o2", {}, QStringLiteral("g2|o2|") + a},
        {"the custom folders changed", g2, {b, a}, "o2", {}, QStringLiteral("g2|o2|") + b},
        {"a task variable on top",
         g2,
         {b},
         "o2",
         {{QStringLiteral("FOO"), EncryptionService::encrypt(QStringLiteral("t"))}},
         QStringLiteral("t|o2|") + b},
        {"the next task without it", g2, {b}, "o2", {}, QStringLiteral("g2|o2|") + b},
        {"no global variables", {}, {b}, "o2", {}, QStringLiteral("|o2|") + b},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const ScopedVariable own("ORVALE_TEST_OWN", QString::fromLatin1(step.own));
        Task task =
            commandTask(QStringLiteral("printf '%s|%s|%s' \"$FOO\" \"$ORVALE_TEST_OWN\" \"${PATH%%:*}\""));
        task.encryptedEnv = step.taskEnv;
        EXPECT_EQ(run(task, step.customPaths, step.globalEnv).stdout, step.expected);
    }
}

// Neither a mark this program inherited nor a task variable of its name stands in for the run's own.
TEST_F(ProcessExecutorTest, TheRunCarriesOnlyItsOwnMark) {
    const ScopedVariable inherited("ORVALE_RUN_ID", QStringLiteral("inherited"));
    const StringMap cases[] = {
        {},
        {{QStringLiteral("ORVALE_RUN_ID"), EncryptionService::encrypt(QStringLiteral("chosen"))}},
    };
    for (const StringMap& taskEnv : cases) {
        // The block the shell was started with, as the run's process tree reads it (the shell itself would
        // pass on only one of two entries of a name).
        Task task = commandTask(QStringLiteral("tr '\\0' '\\n' < /proc/$$/environ | grep '^ORVALE_RUN_ID='"));
        task.encryptedEnv = taskEnv;
        const QStringList marks = run(task).stdout.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(marks.size(), 1) << marks.join(u' ').toStdString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^ORVALE_RUN_ID=[0-9a-f]{32}$")).match(marks[0]).hasMatch())
            << marks[0].toStdString();
    }
}

TEST_F(ProcessExecutorTest, SearchPathIsCustomThenToolFoldersThenInheritedEntries) {
    QTemporaryDir temp;
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    const QString home = temp.path() + QStringLiteral("/home");
    for (const QString& folder : {a, b, home + QStringLiteral("/.local/bin")})
        QDir().mkpath(folder);
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable pathVariable("PATH", QStringLiteral("/usr/bin:/inherited/one:/bin:/inherited/two"));

    QStringList expected = {a, b};
    for (const char* folder : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/local/sbin",
                               "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/opt/local/bin", "/opt/local/sbin"})
        if (QFileInfo(QString::fromLatin1(folder)).isDir())
            expected.append(QString::fromLatin1(folder));
    expected << home + QStringLiteral("/.local/bin") << QStringLiteral("/inherited/one")
             << QStringLiteral("/inherited/two");

    const QStringList custom = {QStringLiteral("  ") + a + QStringLiteral(" \t"),
                                temp.path() + QStringLiteral("/missing"),
                                a,
                                QString(),
                                QStringLiteral("   "),
                                b};
    EXPECT_EQ(pathOf(commandTask({}), custom), expected);

    Task withPath = commandTask({});
    withPath.encryptedEnv = {{QStringLiteral("PATH"), EncryptionService::encrypt(QStringLiteral("/x:/y"))}};
    const QStringList entries = pathOf(withPath, {a});
    EXPECT_EQ(entries.first(), a);
    EXPECT_EQ(entries.mid(entries.size() - 2), (QStringList{QStringLiteral("/x"), QStringLiteral("/y")}));
    EXPECT_FALSE(entries.contains(QStringLiteral("/inherited/one")));

    // An empty PATH adds no entry (an empty entry would search the current directory).
    Task emptyPath = commandTask({});
    emptyPath.encryptedEnv = {{QStringLiteral("PATH"), QString()}};
    EXPECT_EQ(pathOf(emptyPath, custom), expected.mid(0, expected.size() - 2));
}

TEST_F(ProcessExecutorTest, HomeFoldersComeFromTheProgramsOwnHomeOrUserProfile) {
    QTemporaryDir temp;
    const QString own = temp.path() + QStringLiteral("/own");
    const QString other = temp.path() + QStringLiteral("/other");
    for (const QString& home : {own, other})
        for (const char* folder : {"/.local/bin", "/.cargo/bin"})
            QDir().mkpath(home + QString::fromLatin1(folder));
    const QStringList ownFolders = {own + QStringLiteral("/.local/bin"), own + QStringLiteral("/.cargo/bin")};
    const ScopedVariable pathVariable("PATH", QStringLiteral("/usr/bin:/bin"));

    struct Case {
        const char* name;
        std::optional<QString> home;
        std::optional<QString> userProfile;
        StringMap taskEnv;
        QStringList expected;
    };
    const Case cases[] = {
        {"HOME", own, std::nullopt, {}, ownFolders},
        {"USERPROFILE when HOME is missing", std::nullopt, own, {}, ownFolders},
        {"neither", std::nullopt, std::nullopt, {}, {}},
        {"a task's HOME does not count",
         own,
         std::nullopt,
         {{QStringLiteral("HOME"), EncryptionService::encrypt(other)}},
         ownFolders},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable home("HOME", c.home);
        const ScopedVariable userProfile("USERPROFILE", c.userProfile);
        Task task = commandTask({});
        task.encryptedEnv = c.taskEnv;
        QStringList homeFolders;
        for (const QString& entry : pathOf(task))
            if (entry.startsWith(temp.path()))
                homeFolders.append(entry);
        EXPECT_EQ(homeFolders, c.expected);
    }
}

TEST_F(ProcessExecutorTest, RunsInTheWorkingDirectoryOrInTheProgramsOwn) {
    QTemporaryDir temp;
    Task task = commandTask(QStringLiteral("pwd -P"));
    EXPECT_EQ(run(task).stdout, QDir::current().canonicalPath() + QLatin1Char('\n'));
    task.workingDir = temp.path();
    EXPECT_EQ(run(task).stdout, QDir(temp.path()).canonicalPath() + QLatin1Char('\n'));
}

TEST_F(ProcessExecutorTest, aCommandStartsWithDefaultSignalsWhateverTheProgramIgnoresOrBlocks) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe {};
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t blocked;
    sigset_t oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    const ExecutionLog masks = run(commandTask(QStringLiteral("grep -E '^Sig(Blk|Ign)' /proc/$$/status")));
    // A pipe's writer ends quietly when its reader has gone, as it does in a terminal.
    const ExecutionLog pipe = run(commandTask(QStringLiteral("yes | head -n 1")));

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    // The standard signals; the C library keeps its own two real-time signals ignored in a spawned child.
    const QStringList lines = masks.stdout.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << masks.stdout.toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(line.section(QLatin1Char('\t'), 1).toULongLong(nullptr, 16) & 0x7fffffffULL, 0u)
            << line.toStdString();
    EXPECT_EQ(pipe.stdout, QStringLiteral("y\n"));
    EXPECT_EQ(pipe.stderr, QString());
    EXPECT_EQ(pipe.status, ExecutionStatus::success);
}

TEST_F(ProcessExecutorTest, MissingWorkingDirectoryFailsTheStart) {
    Task task = commandTask(QStringLiteral("echo never"));
    task.workingDir = QStringLiteral("/nonexistent/orvale-test");

    const ExecutionLog log = run(task);
    EXPECT_EQ(log.status, ExecutionStatus::failed);
    EXPECT_EQ(log.exitCode, std::nullopt);
    EXPECT_EQ(log.stdout, QString());
    EXPECT_TRUE(log.stderr.startsWith(QStringLiteral("プロセスの起動に失敗しました: ")))
        << log.stderr.toStdString();
    EXPECT_TRUE(log.stderr.endsWith(QLatin1Char('\n')));
    EXPECT_GT(log.stderr.size(), QStringLiteral("プロセスの起動に失敗しました: \n").size());
    EXPECT_EQ(chunks, (Chunks{{log.stderr, true}}));
    EXPECT_TRUE(log.finishedAt.has_value());
}

TEST_F(ProcessExecutorTest, CallbackReceivesEachDecodedChunkAsItArrives) {
    // The bytes of あ (e3 81 82) arrive in two separate reads.
    const ExecutionLog log = run(commandTask(QStringLiteral(
        "printf 'a\\xe3\\x81'; sleep 0.2; printf '\\x82b'; sleep 0.2; printf 'E\\xe3' >&2; sleep 0.2; "
        "printf '\\x81\\x82' >&2")));

    EXPECT_EQ(log.stdout, QStringLiteral("aあb"));
    EXPECT_EQ(log.stderr, QStringLiteral("Eあ"));
    EXPECT_EQ(chunks, (Chunks{{QStringLiteral("a"), false},
                              {QStringLiteral("あb"), false},
                              {QStringLiteral("E"), true},
                              {QStringLiteral("あ"), true}}));
    EXPECT_EQ(log.status, ExecutionStatus::success);
}

TEST_F(ProcessExecutorTest, OutputThatIsNotUtf8IsDecodedLeniently) {
    struct Case {
        const char* command;
        QString stdout;
    };
    const Case cases[] = {
        {"printf 'ok\\xff\\xfe!'", QStringLiteral("ok\uFFFD\uFFFD!")},
        {"printf 'x\\xe3\\x81'", QStringLiteral("x\uFFFD")}, // cut off inside a character by the end
        {"printf '\\xef\\xbb\\xbfa'",
         QStringLiteral("\uFEFFa")}, // a byte-order mark is output like any other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ExecutionLog log = run(commandTask(QString::fromUtf8(c.command)));
        EXPECT_EQ(log.stdout, c.stdout);
        EXPECT_EQ(log.status, ExecutionStatus::success);
        EXPECT_EQ(log.exitCode, 0);
    }
}

// The highest resident memory of this process since the last reset (in KiB).
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // The line reads like "VmHWM:   1234 kB". The label's six characters are cut off, the padding
    // is trimmed, and the first word is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Writing 5 to clear_refs makes the kernel lower the recorded peak to the present resident size.
// The write is buffered and takes effect when the file closes at the end of the function. A failed
// ASSERT leaves only this function, not the calling test.
void resetPeakResident() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly));
    clearRefs.write("5");
}

// Far below the 40 MiB that 20 MB of output would take as text. The address sanitizer adds its own red zones
// and quarantine to every buffer a run passes through.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kOutputGrowthLimitKiB = 24 * 1024;
#else
constexpr qint64 kOutputGrowthLimitKiB = 16 * 1024;
#endif

TEST_F(ProcessExecutorTest, KeepsTheFirstAndLastHalfMebibyteOfEachStream) {
    const QString a(512 * 1024, QLatin1Char('a'));
    QString kana; // the lines あいう of ten bytes each, cut at the whole characters nearest the limits
    for (int i = 0; i < 52428; ++i)
        kana += QStringLiteral("あいう\n");
    struct Case {
        const char* command;
        QString stdout;
        QString stderr;
    };
    const Case cases[] = {
        {"head -c 20000000 /dev/zero | tr '\\0' a",
         a + QStringLiteral("\n… (18951424 バイト省略) …\n") + a,
         {}},
        {"yes あいう | head -c 3000000 >&2",
         {},
         kana + QStringLiteral("あい\n… (1951427 バイト省略) …\nいう\n") + kana},
        {"head -c 1048576 /dev/zero | tr '\\0' a", a + a, {}}, // just within the limit: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        qint64 passed = 0;
        resetPeakResident();
        const qint64 before = peakResidentKiB(); // the resident memory now
        const ExecutionLog log =
            awaitTask(executor.execute(
                          commandTask(QString::fromUtf8(c.command)), {}, {},
                          [&](const QString& chunk, bool) { passed += chunk.size(); }, 30))
                .value();
        const qint64 growth = peakResidentKiB() - before;

        EXPECT_EQ(log.status, ExecutionStatus::success);
        EXPECT_TRUE(log.stdout == c.stdout)
            << log.stdout.size() << " " << log.stdout.right(200).toStdString();
        EXPECT_TRUE(log.stderr == c.stderr)
            << log.stderr.size() << " " << log.stderr.right(200).toStdString();
        EXPECT_GE(passed, 1048576); // the callback sees everything
        EXPECT_LT(growth, kOutputGrowthLimitKiB) << "KiB";
    }
}

TEST_F(ProcessExecutorTest, KeepsTheWholeOutput) {
    const ExecutionLog log =
        run(commandTask(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' a; echo done >&2")));
    EXPECT_EQ(log.stdout, QString(300000, QLatin1Char('a')));
    EXPECT_EQ(log.stderr, QStringLiteral("done\n"));
}

TEST_F(ProcessExecutorTest, RunsAtTheSameTimeEachWithItsOwnState) {
    auto slow = executor.execute(
        commandTask(QStringLiteral("sleep 0.3; echo slow")), {}, {}, [](const QString&, bool) {}, 10);
    auto fast = executor.execute(
        commandTask(QStringLiteral("echo fast; exit 2")), {}, {}, [](const QString&, bool) {}, 10);
    const ExecutionLog fastLog = awaitTask(std::move(fast)).value();
    const ExecutionLog slowLog = awaitTask(std::move(slow)).value();

    EXPECT_EQ(fastLog.stdout, QStringLiteral("fast\n"));
    EXPECT_EQ(fastLog.status, ExecutionStatus::failed);
    EXPECT_EQ(slowLog.stdout, QStringLiteral("slow\n"));
    EXPECT_EQ(slowLog.status, ExecutionStatus::success);
    EXPECT_LT(*fastLog.finishedAt, *slowLog.finishedAt);
}

TEST_F(ProcessExecutorTest, TimeoutTerminatesTheCommandAndEverythingItStarted) {
    struct Case {
        const char* command;
        QString stdout;
    };
    const Case cases[] = {
        {"sleep 100", {}},
        {"echo before; sleep 100; echo after", QStringLiteral("before\n")}, // the shell waits for a child
        {"read line; echo \"got $line\"", {}},                              // standard input stays open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ExecutionLog log = run(commandTask(QString::fromUtf8(c.command)), {}, {}, 1);
        EXPECT_EQ(log.status, ExecutionStatus::timeout);
        EXPECT_EQ(log.exitCode, -15);
        EXPECT_EQ(log.stdout, c.stdout);
        EXPECT_EQ(log.stderr, QString());
        EXPECT_GE(*log.durationMilliseconds(), 1000);
        EXPECT_LT(*log.durationMilliseconds(), 3000);
    }
}

TEST_F(ProcessExecutorTest, CommandIgnoringTerminationIsKilledAfterAGracePeriod) {
    const ExecutionLog log =
        run(commandTask(QStringLiteral("trap '' TERM; echo $$; sleep 100 & sleep 100")), {}, {}, 1);

    EXPECT_EQ(log.status, ExecutionStatus::timeout);
    EXPECT_EQ(log.exitCode, -9);
    EXPECT_GE(*log.durationMilliseconds(), 6000);
    EXPECT_LT(*log.durationMilliseconds(), 9000); // 1 s + 5 s grace, with room for a loaded machine
    const qint64 processGroup = log.stdout.trimmed().toLongLong();
    ASSERT_GT(processGroup, 0);
    EXPECT_EQ(membersLeftAfterKill(processGroup), QList<qint64>());
}

TEST_F(ProcessExecutorTest, TheProgramAdoptsOrphanedDescendants) {
    // A child subreaper becomes the parent of descendants whose own parent has died, in place of
    // init. The flag must already be set although this test runs no command; it is what keeps
    // orphans that left the session within reach of the program.
    int subreaper = 0;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    EXPECT_EQ(subreaper, 1);
}

TEST_F(ProcessExecutorTest, NothingOfTheRunOutlivesIt) {
    struct Case {
        const char* command;
        qint64 timeoutSeconds;
        ExecutionStatus status;
        qint64 exitCode;
        QString stdout;
        qint64 shortest; // milliseconds
        qint64 longest;
    };
    const Case cases[] = {
        // Children that ignore SIGTERM are killed after the grace period.
        {"bash -c 'trap \"\" TERM; sleep 100' & wait", 2, ExecutionStatus::timeout, -15, {}, 7000, 10000},
        // A child that left the run's session and group.
        {"setsid sleep 100 & sleep 100", 2, ExecutionStatus::timeout, -15, {}, 2000, 4000},
        // Children that left it and lost their parent before the run ever saw them: one holding the output
        // until the timeout, and ones gone from it at once, the last surely only after it left the session.
        {"setsid sleep 1000 & echo started", 1, ExecutionStatus::timeout, 0, QStringLiteral("started\n"),
         1000, 3000},
        {"(setsid sleep 1000 >/dev/null 2>&1 &)", 10, ExecutionStatus::success, 0, {}, 0, 3000},
        {"(setsid sh -c 'exec sleep 1000 >/dev/null 2>&1' &)", 10, ExecutionStatus::success, 0, {}, 0, 3000},
        // A child holding the output keeps the run going after the shell exits, until the timeout.
        {"sleep 100 & echo started", 1, ExecutionStatus::timeout, 0, QStringLiteral("started\n"), 1000, 3000},
        // The run ends when the outputs close, so a background child's late output is kept.
        {"(sleep 0.5; echo late) & echo early", 10, ExecutionStatus::success, 0,
         QStringLiteral("early\nlate\n"), 500, 3000},
        // A child left behind with its outputs elsewhere is ended with the run.
        {"sleep 100 >/dev/null 2>&1 & echo started", 10, ExecutionStatus::success, 0,
         QStringLiteral("started\n"), 0, 3000},
        // A shell that closed its outputs is still waited for, and its exit code kept.
        {"echo started; exec >&- 2>&-; sleep 0.5; exit 4", 10, ExecutionStatus::failed, 4,
         QStringLiteral("started\n"), 500, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Task task = commandTask(QString::fromUtf8(c.command));
        task.encryptedEnv = {{QStringLiteral("ORVALE_TEST_RUN"), EncryptionService::encrypt(marker)}};

        const ExecutionLog log = run(task, {}, {}, c.timeoutSeconds);
        const QList<qint64> left = killMarked(marker);

        EXPECT_EQ(left, QList<qint64>());
        EXPECT_EQ(log.status, c.status);
        EXPECT_EQ(log.exitCode, c.exitCode);
        EXPECT_EQ(log.stdout, c.stdout);
        EXPECT_GE(*log.durationMilliseconds(), c.shortest);
        EXPECT_LT(*log.durationMilliseconds(), c.longest);
    }
}

TEST_F(ProcessExecutorTest, StopEndsTheRunAsFailedWithTheReasonAsTheLastLine) {
    struct Case {
        const char* command;
        const char* stderrBefore; // what the command wrote to stderr before the stop
    };
    const Case cases[] = {
        {"echo $$; sleep 100", ""},
        // written before the line that asks for the stop, so the stop cannot come first
        {"printf 'half a line' >&2; echo $$; sleep 100", "half a line\n"},
        // a child that left the run's session and lost its parent before the run ever saw it, and then wrote
        // the line
        {"(setsid sh -c \"echo $$; exec sleep 1000 >/dev/null\" &); sleep 100", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto stop = std::make_shared<RunStop>();
        const QString reason = QStringLiteral("アプリケーションの終了により中断されました");
        const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Task task = commandTask(QString::fromUtf8(c.command));
        task.encryptedEnv = {{QStringLiteral("ORVALE_TEST_RUN"), EncryptionService::encrypt(marker)}};
        QString stdout;
        const ExecutionLog log = awaitTask(executor.execute(
            task, {}, {},
            [&](const QString& chunk, bool isStderr) {
                if (!isStderr && (stdout += chunk).endsWith(QLatin1Char('\n')))
                    stop->request(reason);
            },
            30, stop)).value();

        EXPECT_EQ(log.status, ExecutionStatus::failed);
        EXPECT_EQ(log.exitCode, -15);
        EXPECT_EQ(log.stderr, QString::fromUtf8(c.stderrBefore) + reason + QLatin1Char('\n'));
        EXPECT_LT(*log.durationMilliseconds(), 3000);
        const qint64 processGroup = log.stdout.trimmed().toLongLong();
        ASSERT_GT(processGroup, 0);
        EXPECT_EQ(membersLeftAfterKill(processGroup), QList<qint64>());
        EXPECT_EQ(killMarked(marker), QList<qint64>());
    }
}

TEST_F(ProcessExecutorTest, StopRequestedBeforeTheStartEndsTheRunAtOnce) {
    const auto stop = std::make_shared<RunStop>();
    stop->request(QStringLiteral("止めました"));
    const QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    const ExecutionLog log =
        awaitTask(executor.execute(
                      commandTask(QStringLiteral("touch ") + marker + QStringLiteral("; sleep 100")), {}, {},
                      [](const QString&, bool) {}, 30, stop))
            .value();
    EXPECT_EQ(log.status, ExecutionStatus::failed);
    EXPECT_EQ(log.stderr, QStringLiteral("止めました\n"));
    EXPECT_EQ(log.exitCode, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the shell was started";
    EXPECT_LT(*log.durationMilliseconds(), 3000);
}

} // namespace
