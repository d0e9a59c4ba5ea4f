#include "services/ssh_executor.h"

#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "fixtures/ssh_server.h"
#include "fixtures/test_files.h"
#include "fixtures/test_key.h"
#include "fixtures/unique_sleep.h"
#include "services/encryption_service.h"
#include "services/run_stop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orvale;
using orvale::test::kTestKey;
using namespace std::chrono_literals;
using orvale::test::awaitTask;
using orvale::test::SshServer;
using orvale::test::UniqueSleep;

namespace {

const QString kConnectionErrorPrefix =
    QStringLiteral("SSH実行中に接続エラーまたは内部エラーが発生しました: ");
// In seconds, and far above the limits of a few seconds that the stop and quit tests set, so that
// a run ended by this timeout cannot pass for one that was stopped.
constexpr qint64 kRunTimeout = 30;
// How long the host may take to end a command once its connection closed.
constexpr auto kRemoteEnd = 3s;

using Chunks = QList<QPair<QString, bool>>;

Task sshTask(const QString& command) {
    Task task = orvale::test::commandTask(command);
    task.runTarget = QStringLiteral("ssh");
    return task;
}

// Leaves the login method and the secrets unset; keyProfile and passwordProfile add them.
SshProfile profileFor(const SshServer& server) {
    SshProfile profile;
    profile.id = QStringLiteral("profile-1");
    profile.name = QStringLiteral("test host");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = server.port();
    profile.username = server.account().name;
    return profile;
}

// The passphrase is stored as the editor stores it: encrypted, and empty text when there is none.
SshProfile keyProfile(const SshServer& server, const QString& privateKey,
                      const QString& passphrase = QString()) {
    SshProfile profile = profileFor(server);
    profile.authType = QStringLiteral("privateKey");
    profile.encryptedPrivateKey = EncryptionService::encrypt(privateKey);
    profile.encryptedPassphrase = EncryptionService::encrypt(passphrase);
    return profile;
}

SshProfile passwordProfile(const SshServer& server, const QString& password) {
    SshProfile profile = profileFor(server);
    profile.authType = QStringLiteral("password");
    profile.encryptedPassword = EncryptionService::encrypt(password);
    return profile;
}

// Works on its own copy, so the caller's profile keeps its port.
SshProfile withPort(SshProfile profile, quint16 port) {
    profile.port = port;
    return profile;
}

// Lies in the home directory Qt reports for the test process. SetUp deletes this file and some
// tests write it.
QString knownHostsFile() {
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

// A missing file and an empty one both give empty bytes.
QByteArray knownHosts() {
    QFile file(knownHostsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    // Port 0 lets the system choose a free port. The number is read while the probe still listens,
    // and the probe's destructor then closes the port on return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Keeps the order of arrival within one stream; how the two streams were interleaved is lost.
QString joined(const Chunks& chunks, bool isStderr) {
    QString text;
    for (const auto& [chunk, flag] : chunks)
        if (flag == isStderr)
            text += chunk;
    return text;
}

// One server for the suite; every test starts knowing no host.
class SshExecutorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<SshServer>();
        s_privateKey = s_server->addAuthorizedKey();
    }
    // Ends the server while the test program is still fully alive, rather than during the
    // destruction of static objects.
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_server) << "the SSH server did not start";
        EncryptionService::setKey(kTestKey);
        QFile::remove(knownHostsFile());
    }

    static SshServer& server() { return *s_server; }
    static SshProfile keyLogin() { return keyProfile(server(), s_privateKey); }

    ExecutionLog run(const SshProfile& profile, const Task& task, qint64 timeoutSeconds = kRunTimeout) {
        chunks.clear();
        return awaitTask(executor.execute(
            task, profile,
            [this](const QString& chunk, bool isStderr) {
                chunks.append({chunk, isStderr});
            },
            timeoutSeconds));
    }
    ExecutionLog run(const SshProfile& profile, const QString& command, qint64 timeoutSeconds = kRunTimeout) {
        return run(profile, sshTask(command), timeoutSeconds);
    }

    // A failed log whose only content is one connection-error line, also passed to the callback, that names
    // a reason and none of the secrets.
    void expectConnectionError(const ExecutionLog& log, const QStringList& secrets) const {
        EXPECT_EQ(log.status, ExecutionStatus::failed);
        EXPECT_FALSE(log.exitCode);
        EXPECT_EQ(log.stdout, QString());
        EXPECT_TRUE(log.stderr.startsWith(kConnectionErrorPrefix)) << log.stderr.toStdString();
        EXPECT_TRUE(log.stderr.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(log.stderr.count(QLatin1Char('\n')), 1);
        // The prefix ends in a space, so both sides are trimmed; a line with no reason after the
        // prefix would then be equally long and fail.
        EXPECT_GT(log.stderr.trimmed().size(), kConnectionErrorPrefix.trimmed().size());
        // Exactly one chunk is allowed, and it must be marked as stderr.
        EXPECT_EQ(chunks, Chunks({{log.stderr, true}}));
        for (const QString& secret : secrets)
            EXPECT_FALSE(log.stderr.contains(secret)) << secret.toStdString();
    }

    inline static std::unique_ptr<SshServer> s_server;
    inline static QString s_privateKey;
    // googletest builds a new fixture object for each test, so an executor replaced in one test
    // does not reach the next.
    SshExecutor executor;
    Chunks chunks;
};

TEST_F(SshExecutorTest, RecordsTheOutputAndExitStatusOfTheRemoteCommand) {
    struct Case {
        QString command;
        ExecutionStatus status;
        // Empty when the command ended without an exit status, which is different from 0.
        std::optional<qint64> exitCode;
        QString stdout;
        QString stderr;
    };
    // In the quoting case printf repeats its format '%s|' for each of the five arguments, and the
    // shell turns $((1 + 2)) into 3, which gives "it's|a\b|100%|hi!|3|". The backslash at the line
    // end joins the echo line with the "; exit 3" after it.
    const QList<Case> cases = {
        {QStringLiteral("echo hello; echo oops >&2"), ExecutionStatus::success, 0, QStringLiteral("hello\n"),
         QStringLiteral("oops\n")},
        {QStringLiteral("echo partial; exit 2"), ExecutionStatus::failed, 2, QStringLiteral("partial\n"),
         QString()},
        // Bytes that are not UTF-8 become replacement characters.
        {QStringLiteral("printf 'a\\377b'"), ExecutionStatus::success, 0,
         QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b"), QString()},
        // The login shell reads the command as it was written: quotes, escapes, lines and all.
        {QStringLiteral("printf '%s|' \"it's\" 'a\\b' '100%' 'hi!' \"$((1 + 2))\"\n"
                        "\techo '日本'\\\n  ; exit 3\n"),
         ExecutionStatus::failed, 3, QStringLiteral("it's|a\\b|100%|hi!|3|日本\n"), QString()},
        // A shell ended by a signal has no exit status.
        {QStringLiteral("echo before; kill -9 $$"), ExecutionStatus::failed, std::nullopt,
         QStringLiteral("before\n"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const ExecutionLog log = run(keyLogin(), c.command);
        EXPECT_EQ(log.status, c.status);
        EXPECT_EQ(log.exitCode, c.exitCode);
        EXPECT_EQ(log.stdout, c.stdout);
        EXPECT_EQ(log.stderr, c.stderr);
        // What the callback received piece by piece has to add up to what the log keeps,
        // separately for each stream.
        EXPECT_EQ(joined(chunks, false), log.stdout);
        EXPECT_EQ(joined(chunks, true), log.stderr);
        EXPECT_EQ(log.taskId, QStringLiteral("task-1"));
        // QUuid::fromString returns a null id for text that is not a UUID, so this checks the form
        // of the id.
        EXPECT_FALSE(QUuid::fromString(log.id).isNull());
        // Has to be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(log.finishedAt);
        EXPECT_LE(log.startedAt, *log.finishedAt);
    }
}

TEST_F(SshExecutorTest, LogsInWithAKeyWithOrWithoutPassphrase) {
    struct Case {
        const char* name;
        QString passphrase;
        SshServer::KeyFormat format;
    };
    const QList<Case> cases = {
        {"OpenSSH key without passphrase", QString(), SshServer::KeyFormat::openssh},
        {"OpenSSH key with passphrase", QStringLiteral("合言葉 phrase"), SshServer::KeyFormat::openssh},
        {"PEM key with passphrase", QStringLiteral("pem-phrase"), SshServer::KeyFormat::pem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server makes and authorizes a new key for each case, and the same passphrase goes
        // into the profile, so the login depends on the key being unlocked.
        const SshProfile profile =
            keyProfile(server(), server().addAuthorizedKey(c.passphrase, c.format), c.passphrase);
        const ExecutionLog log = run(profile, QStringLiteral("whoami"));
        EXPECT_EQ(log.status, ExecutionStatus::success) << log.stderr.toStdString();
        EXPECT_EQ(log.stdout, server().account().name + QLatin1Char('\n'));
        EXPECT_TRUE(awaitTask(SshExecutor::testConnection(profile)));
    }
}

TEST_F(SshExecutorTest, LogsInWithAPassword) {
    const std::optional<QString> password = server().account().password;
    // GTEST_SKIP returns from the test, so the password is not dereferenced when there is none.
    if (!password)
        GTEST_SKIP() << "a password login needs a throwaway account, which only root can create";
    const SshProfile profile = passwordProfile(server(), *password);

    const ExecutionLog log = run(profile, QStringLiteral("whoami"));

    EXPECT_EQ(log.status, ExecutionStatus::success) << log.stderr.toStdString();
    EXPECT_EQ(log.stdout, server().account().name + QLatin1Char('\n'));
    EXPECT_TRUE(awaitTask(SshExecutor::testConnection(profile)));
}

TEST_F(SshExecutorTest, AWrongPasswordEndsInTheAuthenticationError) {
    const std::optional<QString> password = server().account().password;
    if (!password)
        GTEST_SKIP() << "a password login needs a throwaway account, which only root can create";
    // Built from the real password, so the two can never be equal.
    const QString wrongPassword = QStringLiteral("not-") + *password;
    const SshProfile profile = passwordProfile(server(), wrongPassword);

    const ExecutionLog log = run(profile, QStringLiteral("whoami"));

    expectConnectionError(log, {wrongPassword, *password});
    // Tells a refused login from other connection errors, which share the same prefix.
    EXPECT_TRUE(log.stderr.contains(QStringLiteral("Access denied"))) << log.stderr.toStdString();
    EXPECT_FALSE(awaitTask(SshExecutor::testConnection(profile)));
}

TEST_F(SshExecutorTest, ConnectionFailuresEndInTheErrorLineWithoutSecrets) {
    const QString passphrase = QStringLiteral("right-phrase");
    const QString lockedKey = server().addAuthorizedKey(passphrase);
    struct Case {
        const char* name;
        SshProfile profile;
    };
    // Each case has one thing wrong: the last one carries the right passphrase, so only the port
    // can make it fail.
    const QList<Case> cases = {
        {"wrong passphrase", keyProfile(server(), lockedKey, QStringLiteral("wrong-phrase"))},
        {"encrypted key without passphrase", keyProfile(server(), lockedKey)},
        {"closed port", withPort(keyProfile(server(), lockedKey, passphrase), closedPort())},
    };
    // The third line of the key text stands for the key itself: if the error quoted the key, this
    // line would appear in it.
    const QStringList secrets = {passphrase, QStringLiteral("wrong-phrase"), lockedKey.split('\n').value(2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Had the login succeeded, the echo would fill stdout, which expectConnectionError
        // requires to be empty.
        const ExecutionLog log = run(c.profile, QStringLiteral("echo should-not-run"));
        expectConnectionError(log, secrets);
        EXPECT_FALSE(awaitTask(SshExecutor::testConnection(c.profile)));
    }
}

TEST_F(SshExecutorTest, JoinsJapaneseCharactersSplitAcrossPackets) {
    // 日 is E6 97 A5: its first two bytes leave in one packet, the last one later in the next.
    const ExecutionLog log =
        run(keyLogin(), QStringLiteral("printf 'A\\346\\227'; sleep 0.3; printf '\\245本\\n'"));

    EXPECT_EQ(log.status, ExecutionStatus::success);
    EXPECT_EQ(log.stdout, QStringLiteral("A日本\n"));
    // "A" is passed on at once while the two bytes of the unfinished character are held back until
    // the third arrives. Decoding each packet by itself would give replacement characters instead.
    EXPECT_EQ(chunks, Chunks({{QStringLiteral("A"), false}, {QStringLiteral("日本\n"), false}}));
}

TEST_F(SshExecutorTest, RunsTheCommandWithoutTheTasksFolderAndVariables) {
    Task task = sshTask(QStringLiteral("pwd; echo \"[$ORVALE_PROBE]\""));
    task.workingDir = QDir::tempPath();
    task.encryptedEnv = {{QStringLiteral("ORVALE_PROBE"), EncryptionService::encrypt(QStringLiteral("set"))}};

    const ExecutionLog log = run(keyLogin(), task);

    EXPECT_EQ(log.status, ExecutionStatus::success);
    EXPECT_EQ(log.stdout, server().account().home + QStringLiteral("\n[]\n"));
}

// Unlocking the key makes the login slow: a timer started before the login ended would fire early.
TEST_F(SshExecutorTest, TimeoutCountsFromTheLoginAndEndsTheRemoteCommand) {
    const QString slowKey =
        server().addAuthorizedKey(QStringLiteral("slow"), SshServer::KeyFormat::openssh, 64);
    const SshProfile profile = keyProfile(server(), slowKey, QStringLiteral("slow"));
    QElapsedTimer clock;
    clock.start();
    // A first login measures how long this key takes. restart() returns that time and sets the
    // clock back to zero for the run.
    ASSERT_TRUE(awaitTask(SshExecutor::testConnection(profile)));
    const qint64 loginTime = clock.restart();

    const UniqueSleep sleep;
    // The limit is 2 seconds, the base of the 2000 ms in the bounds below.
    const ExecutionLog log = run(profile, QStringLiteral("echo started; ") + sleep.command(), 2);
    const qint64 runTime = clock.elapsed();

    EXPECT_EQ(log.status, ExecutionStatus::timeout);
    EXPECT_FALSE(log.exitCode);
    EXPECT_EQ(log.stdout, QStringLiteral("started\n"));
    EXPECT_EQ(log.stderr, QString());
    // With a login of 1000 ms the run must take at least 2500 ms, whereas a timer started before
    // the login would end it after about 2000. Only half the login time is demanded, since the
    // second login may be faster than the measured one.
    EXPECT_GE(runTime, 2000 + loginTime / 2) << "login " << loginTime << " ms";
    // The 3000 ms on top leave room for ending the session: with the same login the run must stay
    // below 6000 ms.
    EXPECT_LT(runTime, 2000 + loginTime + 3000) << "login " << loginTime << " ms";
    // An empty list means that no process of this sleep was left on the host.
    EXPECT_EQ(sleep.leftAfter(kRemoteEnd), QList<qint64>());
}

TEST_F(SshExecutorTest, StopEndsTheRemoteCommandAndRecordsTheReasonAsTheLastLine) {
    const auto stop = std::make_shared<RunStop>();
    const QString reason = QStringLiteral("アプリケーションの終了により中断されました");
    const UniqueSleep sleep;
    QElapsedTimer clock;
    clock.start();
    const ExecutionLog log = awaitTask(executor.execute(
        sshTask(QStringLiteral("echo started; printf 'no newline' >&2; ") + sleep.command()), keyLogin(),
        [&](const QString& chunk, bool isStderr) {
            if (isStderr)
                stop->request(reason);
            chunks.append({chunk, isStderr});
        },
        kRunTimeout, stop));

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(log.status, ExecutionStatus::failed);
    EXPECT_FALSE(log.exitCode);
    EXPECT_EQ(log.stdout, QStringLiteral("started\n"));
    EXPECT_EQ(log.stderr, QStringLiteral("no newline\n") + reason + QLatin1Char('\n'));
    EXPECT_EQ(joined(chunks, true), log.stderr);
    EXPECT_EQ(sleep.leftAfter(kRemoteEnd), QList<qint64>());
}

TEST_F(SshExecutorTest, KeepsTheFirstAndLastHalfMebibyteOfTheOutput) {
    const ExecutionLog log = run(keyLogin(), QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' a"));
    const QString half(512 * 1024, QLatin1Char('a'));
    EXPECT_EQ(log.status, ExecutionStatus::success);
    // Two halves of 524288 bytes are kept out of 3000000, so 3000000 - 1048576 = 1951424 are left
    // out. EXPECT_TRUE with the size keeps a failure from printing both texts in full.
    EXPECT_TRUE(log.stdout == half + QStringLiteral("\n… (1951424 バイト省略) …\n") + half)
        << log.stdout.size();
    // The shortening applies to the log alone; the callback still receives all of the output.
    EXPECT_EQ(joined(chunks, false).size(), 3000000);
}

TEST_F(SshExecutorTest, RecordsTheKeyOfAHostSeenForTheFirstTime) {
    // The same key under another port. It must not make the server known, because an entry holds
    // for one host and port together.
    const QByteArray otherHost = "[127.0.0.1]:1 ssh-ed25519 " + server().hostKey() + '\n';
    test::writeFile(knownHostsFile(), otherHost);

    ASSERT_EQ(run(keyLogin(), QStringLiteral("true")).status, ExecutionStatus::success);

    const QByteArray recorded = knownHosts();
    // The new entry is appended, and what was in the file stays as it was.
    ASSERT_TRUE(recorded.startsWith(otherHost));
    const QByteArray added = recorded.mid(otherHost.size());
    EXPECT_TRUE(added.startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(server().port()).toUtf8()))
        << added.toStdString();
    EXPECT_TRUE(added.contains(server().hostKey()));
    EXPECT_EQ(added.count('\n'), 1);

    // Known now: the next run adds nothing.
    ASSERT_EQ(run(keyLogin(), QStringLiteral("true")).status, ExecutionStatus::success);
    EXPECT_EQ(knownHosts(), recorded);
}

// A server of its own, since its host key changes.
TEST_F(SshExecutorTest, RefusesAChangedHostKeyAndKeepsTheKnownHostsFile) {
    SshServer changing;
    const SshProfile profile = keyProfile(changing, changing.addAuthorizedKey());
    // The first run records the original host key; without it the changed key would be accepted as
    // that of a new host.
    ASSERT_EQ(run(profile, QStringLiteral("true")).status, ExecutionStatus::success);
    const QByteArray recorded = knownHosts();
    changing.replaceHostKey();

    const ExecutionLog log = run(profile, QStringLiteral("echo should-not-run"));

    expectConnectionError(log, {});
    EXPECT_FALSE(awaitTask(SshExecutor::testConnection(profile)));
    // The new key may neither replace the recorded one nor be added next to it.
    EXPECT_EQ(knownHosts(), recorded);
}

TEST_F(SshExecutorTest, TestConnectionAnswersWhetherTheProfileLogsIn) {
    EXPECT_TRUE(awaitTask(SshExecutor::testConnection(keyLogin())));
    // A refused login is an answer of false here, not an exception.
    EXPECT_FALSE(awaitTask(SshExecutor::testConnection(passwordProfile(server(), QStringLiteral("wrong")))));
}

// A listener that takes connections and never says a word.
TEST_F(SshExecutorTest, GivesUpOnAHostThatDoesNotAnswer) {
    QTcpServer silent;
    // The system completes TCP connections for a listening socket by itself, so connecting works
    // and the wait for the server's first words is what runs into the limit.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const SshProfile profile = withPort(keyLogin(), silent.serverPort());
    QElapsedTimer clock;

    clock.start();
    // One second applies to connecting only. The run below still has its own 30 second timeout, so
    // ending within 3 seconds shows that the connection limit took effect.
    executor = SshExecutor(1s);
    const ExecutionLog log = run(profile, QStringLiteral("true"));
    const qint64 runTime = clock.restart();
    const bool connected = awaitTask(SshExecutor::testConnection(profile, 1s));
    const qint64 testTime = clock.elapsed();

    expectConnectionError(log, {});
    EXPECT_GE(runTime, 1000);
    EXPECT_LT(runTime, 3000);
    EXPECT_FALSE(connected);
    EXPECT_GE(testTime, 1000);
    EXPECT_LT(testTime, 3000);
}

// A plain TEST without the fixture, since reading the limits needs no server.
TEST(SshExecutorLimits, ConnectingMayTake15SecondsForARunAnd10ForATest) {
    EXPECT_EQ(SshExecutor().connectionTimeout(), 15s);
    EXPECT_EQ(SshExecutor::kTestConnectionTimeout, 10s);
}

// Each command waits until all three have started, which only happens when they run at the same time.
TEST_F(SshExecutorTest, RunsSeveralSessionsToOneHostAtOnce) {
    QTemporaryDir meeting(QStringLiteral("/tmp/orvale-meeting-XXXXXX")); // where the remote account can reach
    QFile::setPermissions(meeting.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther);
    std::vector<QCoro::Task<ExecutionLog>> runs;
    for (int i = 0; i < 3; ++i) {
        const QString command =
            QStringLiteral("touch %1/%2; until [ $(ls %1 | wc -l) -ge 3 ]; do sleep 0.05; done; "
                           "echo %2")
                .arg(meeting.path())
                .arg(i);
        runs.push_back(executor.execute(
            sshTask(command), keyLogin(), [](const QString&, bool) {}, 15));
    }

    for (int i = 0; i < 3; ++i) {
        const ExecutionLog log = awaitTask(std::move(runs[i]));
        EXPECT_EQ(log.status, ExecutionStatus::success) << log.stderr.toStdString();
        EXPECT_EQ(log.stdout, QString::number(i) + QLatin1Char('\n'));
    }
}

TEST_F(SshExecutorTest, QuittingTheProgramEndsARunningSession) {
    const UniqueSleep sleep;
    auto running = executor.execute(
        sshTask(QStringLiteral("echo started; ") + sleep.command()), keyLogin(),
        [](const QString&, bool) { QCoreApplication::quit(); }, kRunTimeout);
    QTimer fallback; // a run that never prints must not hold the suite
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &QCoreApplication::quit);
    fallback.start(10s);
    QElapsedTimer clock;

    clock.start();
    QCoreApplication::exec();
    const ExecutionLog log = awaitTask(std::move(running));

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(log.stdout, QStringLiteral("started\n"));
    EXPECT_EQ(log.status, ExecutionStatus::failed);
    EXPECT_FALSE(log.exitCode);
    EXPECT_EQ(sleep.leftAfter(kRemoteEnd), QList<qint64>());
}

} // namespace
