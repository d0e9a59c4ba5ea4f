/*
 * Runs the git service against real repositories in a temporary folder and compares the outcome
 * with what the git program itself reports. The fixture points HOME and git's variables at that
 * folder, so the machine's own configuration has no influence, and restores them afterwards. Most
 * tests take a prepared service from readyService, write data files, wait for one operation and
 * then read the repository through git(). A push goes on after its call has returned, so push
 * tests poll for the result and wait until isPushing is false before their folder and callback go
 * away.
 */
#include "services/git_service.h"

#include "fixtures/await_task.h"
#include "fixtures/eventually.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/stand_in_programs.h"
#include "fixtures/test_files.h"
#include "utils/error.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::eventually;
using orvale::test::readFile;
using orvale::test::writeFile;
using namespace std::chrono_literals;

namespace {

// The service puts these texts before git's own error, and the tests cut them off to look at the
// rest.
const QString kSyncErrorPrefix = QStringLiteral("リモートリポジトリへの同期に失敗しました: ");
const QString kRollbackErrorPrefix = QStringLiteral("指定されたコミット状態への復元に失敗しました: ");

// Sets environment variables (an empty optional unsets one) and puts the old values back on destruction.
class ScopedEnvironment {
public:
    // Goes backwards so that a name set twice ends with its oldest value. GIT_ASKPASS, for
    // instance, is unset in SetUp and then set by one test: undoing that gives first "unset", then
    // the value from before the test.
    ~ScopedEnvironment() {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            restore(it->first, it->second);
    }

    // Saves the current state before changing it. A variable that is set but empty is kept apart
    // from one that is not set.
    void set(const char* name, std::optional<QString> value) {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        restore(name, value ? std::optional(value->toUtf8()) : std::nullopt);
    }

private:
    static void restore(const QByteArray& name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }

    // One entry for each call of set, in call order; a name may appear more than once.
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// Every message the sync-error callback received; shared, so a late call never outlives it.
struct SyncErrors {
    std::shared_ptr<QStringList> messages = std::make_shared<QStringList>();

    // The lambda holds its own reference to the list, so it may be called even after this object
    // is gone.
    GitService::SyncErrorCallback callback() const {
        return [messages = messages](const QString& message) { messages->append(message); };
    }
};

// Each test gets a new temporary folder, with a home for git's configuration and a data folder for
// the repository.
class GitServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Looked up while PATH is still untouched; git() needs the full path once a test hides
        // git.
        gitProgram = QStandardPaths::findExecutable(QStringLiteral("git"));
        ASSERT_FALSE(gitProgram.isEmpty());
        // A git with no identity and no configuration but what a test writes into this home.
        environment.set("HOME", home());
        environment.set("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
        environment.set("GIT_CONFIG_NOSYSTEM", QStringLiteral("1"));
        // Git prefers these variables to its configuration files, and GIT_DIR or GIT_WORK_TREE
        // would lead it to a different repository altogether.
        for (const char* name :
             {"EMAIL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
              "GIT_ASKPASS", "SSH_ASKPASS", "GIT_DIR", "GIT_WORK_TREE"})
            environment.set(name, std::nullopt);
        QDir().mkpath(home());
    }

    QString home() const { return temp.filePath(QStringLiteral("home")); }
    // SetUp does not create this folder; that is left to the service or to the first file a test
    // writes.
    QString repo() const { return temp.filePath(QStringLiteral("data")); }

    // The real git, by its full path, so it still runs while a test hides git from PATH.
    QString git(const QStringList& arguments, const QString& folder = QString()) const {
        // Waits for git and returns only its trimmed standard output. The exit code is not looked
        // at, so a failed command usually shows as empty text.
        QProcess process;
        process.setWorkingDirectory(folder.isEmpty() ? repo() : folder);
        process.start(gitProgram, arguments);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Commits made by the test itself, not by the service.
    void commitByTest(const QString& folder) const {
        git({QStringLiteral("add"), QStringLiteral(".")}, folder);
        // The identity is given for this one command, since the test home has none and git would
        // refuse to commit.
        git({QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
             QStringLiteral("user.email=test@example.org"), QStringLiteral("commit"), QStringLiteral("-m"),
             QStringLiteral("by test")},
            folder);
    }

    QStringList subjects() const {
        // Newest commit first. Skipping empty parts turns empty output into an empty list and not
        // into a list with one empty text.
        return git({QStringLiteral("log"), QStringLiteral("--format=%s")}).split(u'\n', Qt::SkipEmptyParts);
    }

    QString head() const { return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}); }

    QStringList committedFiles(const QString& revision) const {
        // The empty format drops the commit header, so that only file names remain.
        return git({QStringLiteral("show"), QStringLiteral("--name-only"), QStringLiteral("--format="),
                    revision})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList remotes() const { return git({QStringLiteral("remote")}).split(u'\n', Qt::SkipEmptyParts); }

    QString originUrl() const {
        return git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
    }

    void writeData(const QString& name, const QByteArray& content) const {
        // Tests rely on missing folders being created here, as when tasks/a.json is written just
        // after the repository was removed.
        writeFile(repo() + u'/' + name, content);
    }

    QString bareRemote(const QString& name) const {
        const QString path = temp.filePath(name);
        // Bare, because git by default refuses a push to the branch checked out in a normal
        // repository. It runs in the temporary folder since repo() may not exist yet, and a
        // process cannot start in a missing folder.
        git({QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q"), path}, temp.path());
        return path;
    }

    // A service whose repository is set up, as the state holder prepares it.
    std::unique_ptr<GitService> readyService() const {
        auto service = std::make_unique<GitService>(repo());
        // The check has to come first: a new service counts git as unavailable until it has run.
        EXPECT_TRUE(awaitTask(service->checkGitAvailability()));
        awaitTask(service->initRepository());
        return service;
    }

    // Members are destroyed in reverse order, so the environment is restored before this folder is
    // deleted and HOME does not name a removed folder.
    QTemporaryDir temp;
    QString gitProgram;
    ScopedEnvironment environment;
};

TEST_F(GitServiceTest, AvailabilityIsUnknownUntilChecked) {
    GitService service(repo());
    EXPECT_EQ(service.repoPath(), repo());
    EXPECT_FALSE(service.isAvailable());
    EXPECT_TRUE(awaitTask(service.checkGitAvailability()));
    EXPECT_TRUE(service.isAvailable());
}

// The complete expected file, compared byte for byte, so the order of its lines counts too.
const QByteArray kIgnoreFile =
    "logs.json\n*.tmp\n*.tmp.*\nlogs.journal\n*.damaged-*\norvale.lock\nencryption.key\n.git.broken-*\n"
    "engine_watch.json\nrun_summary.json\n";

TEST_F(GitServiceTest, InitCreatesTheFolderTheIgnoreFileAndTheInitialCommit) {
    const auto service = readyService();

    EXPECT_TRUE(QFileInfo(repo() + QStringLiteral("/.git")).isDir());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(repo() + QStringLiteral("/.git")).constData(), &info), 0);
    // Only the owner may enter the repository folder, whose history holds every committed version
    // of the data.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(repo() + QStringLiteral("/.gitignore")), kIgnoreFile);
    EXPECT_EQ(subjects(), QStringList{QStringLiteral("Initial commit")});
    EXPECT_EQ(committedFiles(QStringLiteral("HEAD")), QStringList{QStringLiteral(".gitignore")});
}

TEST_F(GitServiceTest, ABrokenRepositoryIsMovedAsideAndOneWithoutACommitGetsItsFirst) {
    // Each row leaves the folder in one state and names the repair expected: a broken .git is
    // renamed, while a sound one without commits is kept and gets its first.
    const struct {
        const char* name;
        std::function<void()> leave; // what a crash or a full disk left behind
        bool movedAside;
        QString line;
    } cases[] = {
        {"an empty .git", [&] { QDir().mkpath(repo() + QStringLiteral("/.git")); }, true,
         QStringLiteral("が壊れていたため")},
        {"a .git that is a file", [&] { writeData(QStringLiteral(".git"), "half"); }, true,
         QStringLiteral("が壊れていたため")},
        {"a branch naming a commit that is not there",
         [&] {
             git({QStringLiteral("init"), QStringLiteral("-q"), repo()}, temp.path());
             // Which of the two names a new repository starts on depends on git, so both get the
             // reference. It names an object that does not exist.
             writeData(QStringLiteral(".git/refs/heads/master"), QByteArray(40, 'a') + '\n');
             writeData(QStringLiteral(".git/refs/heads/main"), QByteArray(40, 'a') + '\n');
         },
         true, QStringLiteral("が壊れていたため")},
        {"no commit",
         [&] {
             git({QStringLiteral("init"), QStringLiteral("-q"), repo()}, temp.path());
         },
         false, QStringLiteral("にコミットがなかったため")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous row left, including any repository that was moved aside.
        QDir(repo()).removeRecursively();
        writeData(QStringLiteral("tasks/a.json"), "{}");
        writeData(QStringLiteral("tasks.json"), "{}");
        c.leave();

        testing::internal::CaptureStderr();
        const auto service = readyService();
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

        // One repair prints exactly one line, and that line says which kind it was.
        EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.line)) << err.toStdString();
        // The name starts with a dot, so the listing has to include hidden entries.
        const QStringList aside =
            QDir(repo()).entryList({QStringLiteral(".git.broken-*")}, QDir::AllEntries | QDir::Hidden);
        EXPECT_EQ(aside.size(), c.movedAside ? 1 : 0);
        const QList<GitHistoryItem> history = awaitTask(service->getHistory(QStringLiteral("tasks/a.json")));
        // The data files were there before the repair, so the new first commit must already
        // contain them.
        ASSERT_EQ(history.size(), 1);
        EXPECT_EQ(history[0].message, QStringLiteral("Initial commit"));
        EXPECT_TRUE(committedFiles(QStringLiteral("HEAD")).contains(QStringLiteral("tasks.json")));
        EXPECT_FALSE(git({QStringLiteral("status"), QStringLiteral("--porcelain")})
                         .contains(QStringLiteral(".git.broken")));

        // Repaired once: the next start finds a working repository and says nothing.
        testing::internal::CaptureStderr();
        // A second start on the same folder; the service it returns is not needed.
        readyService();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(GitServiceTest, InitKeepsAnExistingRepositoryButEnsuresItsIgnoreLines) {
    // Lines already present stay in front and only missing ones are added. The old two lines are
    // also the first two of the full file, so adding the rest gives exactly that file; "*.bak"
    // first gets the line feed it lacks.
    const struct {
        const char* name;
        std::optional<QByteArray> ignoreFile; // none: a start was killed right after `git init`
        QByteArray expected;
    } cases[] = {
        {"no file", std::nullopt, kIgnoreFile},
        {"the old two lines", "logs.json\n*.tmp\n", kIgnoreFile},
        {"a line of the person's, no final line feed", "*.bak", "*.bak\n" + kIgnoreFile},
        {"complete", kIgnoreFile, kIgnoreFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(repo()).removeRecursively();
        git({QStringLiteral("init"), QStringLiteral("-q"), repo()}, temp.path());
        writeData(QStringLiteral("tasks.json"), "[]");
        if (c.ignoreFile)
            writeData(QStringLiteral(".gitignore"), *c.ignoreFile);
        commitByTest(repo());
        // The setup may change the ignore file on disk but must not add a commit to a repository
        // that already has one.
        const QString before = head();

        const auto service = readyService();
        // These files did not exist at the commit, so git status would list them as untracked if
        // their ignore lines were missing.
        writeData(QStringLiteral("logs.json"), "[]");
        writeData(QStringLiteral("logs.journal"), "{}\n");
        writeData(QStringLiteral("engine_watch.json"), "{}");
        writeData(QStringLiteral("run_summary.json"), "{}");

        EXPECT_EQ(head(), before);
        EXPECT_EQ(readFile(repo() + QStringLiteral("/.gitignore")), c.expected);
        const QString status = git({QStringLiteral("status"), QStringLiteral("--porcelain")});
        EXPECT_FALSE(status.contains(QStringLiteral("logs")) ||
                     status.contains(QStringLiteral("engine_watch")) ||
                     status.contains(QStringLiteral("run_summary")))
            << status.toStdString();
    }
}

TEST_F(GitServiceTest, CommitsEverythingButLogsAndTemporaryFilesOnlyWhenSomethingChanged) {
    const auto service = readyService();
    writeData(QStringLiteral("tasks.json"), "[]");
    writeData(QStringLiteral("tasks/a.json"), "{}");
    writeData(QStringLiteral("logs.json"), "[]");
    writeData(QStringLiteral("settings.json.tmp"), "{}");

    awaitTask(service->commitChanges(QStringLiteral("タスク \"a\" の新規追加")));
    // Nothing has changed since the commit before, so no empty commit may appear.
    awaitTask(service->commitChanges(QStringLiteral("nothing new")));
    // A change to an ignored file alone does not count as a change either.
    writeData(QStringLiteral("logs.json"), "[{}]");
    awaitTask(service->commitChanges(QStringLiteral("only logs")));

    EXPECT_EQ(subjects(), (QStringList{QStringLiteral("Auto-commit: タスク \"a\" の新規追加"),
                                       QStringLiteral("Initial commit")}));
    // The ignore file is missing from this list because the initial commit already holds it.
    EXPECT_EQ(committedFiles(QStringLiteral("HEAD")),
              (QStringList{QStringLiteral("tasks.json"), QStringLiteral("tasks/a.json")}));
}

TEST_F(GitServiceTest, CommitsNameOrvaleOnlyWhereGitKnowsNoIdentity) {
    struct Case {
        const char* userConfig;
        QString expectedIdentity; // author and committer
    };
    // Name and address are filled in separately: the last row keeps the person's name and takes
    // only the address from the service.
    const Case cases[] = {
        {"", QStringLiteral("Orvale <orvale@localhost>")},
        {"[user]\n\tname = Person\n\temail = person@example.org\n",
         QStringLiteral("Person <person@example.org>")},
        {"[user]\n\tname = Person\n", QStringLiteral("Person <orvale@localhost>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userConfig);
        // Replaces the previous row's configuration, in the home folder that HOME points to.
        writeFile(home() + QStringLiteral("/.gitconfig"), c.userConfig);
        QDir(repo()).removeRecursively();

        const auto service = readyService();
        writeData(QStringLiteral("tasks.json"), "[]");
        awaitTask(service->commitChanges(QStringLiteral("change")));

        const QString identities =
            git({QStringLiteral("log"), QStringLiteral("--format=%an <%ae>|%cn <%ce>")});
        const QString pair = c.expectedIdentity + u'|' + c.expectedIdentity;
        // Two lines are expected, because the initial commit must carry the same identity as the
        // later one.
        EXPECT_EQ(identities, pair + u'\n' + pair);
    }
}

TEST_F(GitServiceTest, HistoryListsTheFilesCommitsNewestFirst) {
    const auto service = readyService();
    writeData(QStringLiteral("tasks/a.json"), "{\"v\":1}");
    awaitTask(service->commitChanges(QStringLiteral("first")));
    writeData(QStringLiteral("tasks/a.json"), "{\"v\":2}");
    // Quotes, a pipe, an arrow and non-ASCII text, any of which could upset the splitting of git's
    // output into fields.
    awaitTask(service->commitChanges(QStringLiteral("名前: \"a|b\" -> \"c\"")));
    writeData(QStringLiteral("tasks/b.json"), "{}");
    awaitTask(service->commitChanges(QStringLiteral("other file")));

    const QList<GitHistoryItem> history = awaitTask(service->getHistory(QStringLiteral("tasks/a.json")));

    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].message, QStringLiteral("Auto-commit: 名前: \"a|b\" -> \"c\""));
    EXPECT_EQ(history[1].message, QStringLiteral("Auto-commit: first"));
    // HEAD is the commit of the other file, so the two commits of tasks/a.json are HEAD~1 and
    // HEAD~2.
    EXPECT_EQ(history[0].hash, git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")}));
    EXPECT_EQ(history[1].hash, git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~2")}));
    EXPECT_EQ(history[0].author, QStringLiteral("Orvale"));
    EXPECT_EQ(history[0].date, git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--date=iso"),
                                    QStringLiteral("--format=%ad"), history[0].hash}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"))
                    .match(history[0].date)
                    .hasMatch());
    // The comparison is on the text, so it also fixes the order of the keys.
    EXPECT_EQ(
        QString::fromStdString(history[1].toJson().dump()),
        QStringLiteral("{\"hash\":\"%1\",\"author\":\"Orvale\",\"date\":\"%2\",\"message\":\"Auto-commit: "
                       "first\"}")
            .arg(history[1].hash, history[1].date));

    // A file without commits gives an empty list and not an error.
    EXPECT_TRUE(awaitTask(service->getHistory(QStringLiteral("tasks/never.json"))).isEmpty());
}

TEST_F(GitServiceTest, RollbackRestoresTheFileAndCommitsTheRollback) {
    const auto service = readyService();
    writeData(QStringLiteral("tasks/a.json"), "{\"v\":1}");
    awaitTask(service->commitChanges(QStringLiteral("first")));
    const QString first = head();
    writeData(QStringLiteral("tasks/a.json"), "{\"v\":2}");
    awaitTask(service->commitChanges(QStringLiteral("second")));

    // The file goes from version 1 to 2 and back to 1. The return is a new commit on top, so
    // version 2 stays in the history.
    awaitTask(service->rollbackToCommit(QStringLiteral("tasks/a.json"), first));

    EXPECT_EQ(readFile(repo() + QStringLiteral("/tasks/a.json")), "{\"v\":1}");
    EXPECT_EQ(subjects().first(), QStringLiteral("Auto-commit: Rollback tasks/a.json to ") + first);
    // Empty status output means that the restored file was committed and nothing is left over.
    EXPECT_EQ(git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

TEST_F(GitServiceTest, RollbackToAnUnknownCommitFailsWithGitsErrorAndCommitsNothing) {
    const auto service = readyService();
    writeData(QStringLiteral("tasks/a.json"), "{}");
    awaitTask(service->commitChanges(QStringLiteral("first")));
    const QString before = head();

    try {
        awaitTask(service->rollbackToCommit(QStringLiteral("tasks/a.json"), QStringLiteral("0123abcd")));
        FAIL() << "the rollback did not fail";
    } catch (const Error& error) {
        ASSERT_TRUE(error.message().startsWith(kRollbackErrorPrefix)) << error.message().toStdString();
        // Git names the revision it could not find, so finding the hash behind the prefix shows
        // that its error was passed on.
        EXPECT_TRUE(error.message().mid(kRollbackErrorPrefix.size()).contains(QStringLiteral("0123abcd")))
            << error.message().toStdString();
    }
    EXPECT_EQ(head(), before);
}

TEST_F(GitServiceTest, SetRemoteAddsOriginOrChangesItsUrl) {
    struct Case {
        const char* name;
        QStringList remotesBefore;
        QStringList expectedRemotes;
    };
    // The last row catches a search for "origin" anywhere in the list of remotes: it would match
    // "origin2" and try to change the URL of a remote that does not exist.
    const Case cases[] = {
        {"no remote", {}, {QStringLiteral("origin")}},
        {"origin present", {QStringLiteral("origin")}, {QStringLiteral("origin")}},
        {"only a remote whose name contains origin",
         {QStringLiteral("origin2")},
         {QStringLiteral("origin"), QStringLiteral("origin2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(repo()).removeRecursively();
        const auto service = readyService();
        for (const QString& remote : c.remotesBefore)
            git({QStringLiteral("remote"), QStringLiteral("add"), remote, QStringLiteral("/old/url.git")});

        awaitTask(service->setRemote(QStringLiteral("/new/url.git")));

        EXPECT_EQ(remotes(), c.expectedRemotes);
        EXPECT_EQ(originUrl(), QStringLiteral("/new/url.git"));
        if (c.remotesBefore.contains(QStringLiteral("origin2"))) {
            // The remote with the similar name must keep its own URL.
            EXPECT_EQ(git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin2")}),
                      QStringLiteral("/old/url.git"));
        }
    }
}

TEST_F(GitServiceTest, ARemoteUrlThatLooksLikeAnOptionIsRefused) {
    const auto service = readyService();

    testing::internal::CaptureStderr();
    // Git would read a leading dash as an option and not as a URL. The refusal is a warning on
    // standard error, not an exception.
    awaitTask(service->setRemote(QStringLiteral("--mirror=fetch")));
    const std::string warning = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(remotes().isEmpty());
    EXPECT_FALSE(warning.empty());
    // The same rule holds for the connection test, which answers false.
    EXPECT_FALSE(awaitTask(service->testConnection(QStringLiteral("--upload-pack=true"))));
}

TEST_F(GitServiceTest, PushSendsTheCurrentBranchAndSetsItsUpstream) {
    const auto service = readyService();
    SyncErrors errors;
    service->onSyncError = errors.callback();
    const QString remote = bareRemote(QStringLiteral("remote.git"));
    awaitTask(service->setRemote(remote));
    writeData(QStringLiteral("tasks.json"), "[]");
    awaitTask(service->commitChanges(QStringLiteral("change")));
    // Asked from git, since the name of the first branch depends on git and its configuration.
    const QString branch = git({QStringLiteral("branch"), QStringLiteral("--show-current")});

    awaitTask(service->pushChanges());

    const QString local = head();
    // pushChanges returns before the push is done, so the branch on the remote has to be polled
    // for.
    ASSERT_TRUE(eventually(
        [&] {
            return git({QStringLiteral("rev-parse"), QStringLiteral("refs/heads/") + branch}, remote) ==
                   local;
        },
        10s));
    // The upstream is recorded in the local repository and not on the remote, so it needs a wait
    // of its own.
    EXPECT_TRUE(eventually(
        [&] {
            return git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                        QStringLiteral("@{upstream}")}) == QStringLiteral("origin/") + branch;
        },
        10s));
    EXPECT_TRUE(errors.messages->isEmpty());
    EXPECT_TRUE(
        eventually([&] { return !service->isPushing(); }, 10s)); // nothing of the push outlives the test
}

TEST_F(GitServiceTest, ADetachedHeadPushesMain) {
    const auto service = readyService();
    const QString remote = bareRemote(QStringLiteral("remote.git"));
    awaitTask(service->setRemote(remote));
    // If the repository already started on main, this command fails without effect; either way
    // main exists afterwards.
    git({QStringLiteral("branch"), QStringLiteral("main")});
    // Now no branch is current, and HEAD and main name the same commit, which is what the remote
    // should receive.
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});

    awaitTask(service->pushChanges());

    EXPECT_TRUE(eventually(
        [&] {
            return git({QStringLiteral("rev-parse"), QStringLiteral("refs/heads/main")}, remote) == head();
        },
        10s));
    EXPECT_TRUE(
        eventually([&] { return !service->isPushing(); }, 10s)); // nothing of the push outlives the test
}

TEST_F(GitServiceTest, AFailedPushReachesTheCallbackAndStandardOutput) {
    const auto service = readyService();
    SyncErrors errors;
    service->onSyncError = errors.callback();
    // Setting the remote succeeds although the path does not exist; only the push finds out.
    awaitTask(service->setRemote(temp.filePath(QStringLiteral("missing.git"))));

    testing::internal::CaptureStdout();
    awaitTask(service->pushChanges());
    // The wait has to stay inside the capture, because the failure is printed only when the
    // background push ends.
    const bool reported = eventually([&] { return !errors.messages->isEmpty(); }, 10s);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());

    ASSERT_TRUE(reported);
    // One failed push gives one message, not one for each line of git's output.
    ASSERT_EQ(errors.messages->size(), 1);
    const QString message = errors.messages->first();
    ASSERT_TRUE(message.startsWith(kSyncErrorPrefix)) << message.toStdString();
    const QString gitError = message.mid(kSyncErrorPrefix.size());
    EXPECT_TRUE(gitError.contains(QStringLiteral("missing.git"))) << gitError.toStdString();
    EXPECT_EQ(gitError, gitError.trimmed());
    // Standard output carries git's error behind an English text, without the prefix used for the
    // callback.
    EXPECT_EQ(printed, QStringLiteral("Git push failed: ") + gitError + u'\n');
    EXPECT_TRUE(
        eventually([&] { return !service->isPushing(); }, 10s)); // nothing of the push outlives the test
}

TEST_F(GitServiceTest, PushReturnsWhileTheRemoteIsStillSilent) {
    // Held by pointer so that the test can take the server away in the middle of the push.
    auto server = std::make_unique<test::LoopbackHttpServer>();
    server->answerWith(test::HttpAnswer::never());
    const auto service = readyService();
    SyncErrors errors;
    service->onSyncError = errors.callback();
    awaitTask(service->setRemote(server->url(QStringLiteral("/repo.git"))));

    testing::internal::CaptureStdout();
    awaitTask(service->pushChanges());
    const bool reachedRemote = eventually([&] { return !server->requests().isEmpty(); }, 10s);
    // Read before the server is reset: up to here the push is only waiting and has nothing to
    // report.
    const bool reportedEarly = !errors.messages->isEmpty();
    server.reset(); // the remote goes away: now the push fails
    const bool reportedLate = eventually([&] { return !errors.messages->isEmpty(); }, 10s);
    // Ends the capture and drops the text, since only one capture of standard output can be active
    // at a time.
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(reachedRemote);
    EXPECT_FALSE(reportedEarly);
    EXPECT_TRUE(reportedLate);
    EXPECT_TRUE(
        eventually([&] { return !service->isPushing(); }, 10s)); // nothing of the push outlives the test
}

TEST_F(GitServiceTest, CredentialsAreNeverAskedFor) {
    test::LoopbackHttpServer server;
    // Status 401 makes git look for a user name and password.
    server.answerWith(test::HttpAnswer{.status = 401});
    test::StandInPrograms programs;
    programs.addRecorder(QStringLiteral("askpass"));
    // Git can be told of a password program by either variable or by its configuration. All three
    // name the recorder, so a call through any of them would be noticed.
    environment.set("GIT_ASKPASS", QStringLiteral("askpass"));
    environment.set("SSH_ASKPASS", QStringLiteral("askpass"));
    writeFile(home() + QStringLiteral("/.gitconfig"), "[core]\n\taskPass = askpass\n");
    const auto service = readyService();
    SyncErrors errors;
    service->onSyncError = errors.callback();
    const QString url = server.url(QStringLiteral("/repo.git"));
    awaitTask(service->setRemote(url));

    EXPECT_FALSE(awaitTask(service->testConnection(url)));
    testing::internal::CaptureStdout();
    awaitTask(service->pushChanges());
    const bool reported = eventually([&] { return !errors.messages->isEmpty(); }, 10s);
    testing::internal::GetCapturedStdout();

    ASSERT_TRUE(reported);
    // Git's own words for needing a login while it may not ask on the terminal.
    EXPECT_TRUE(errors.messages->first().contains(QStringLiteral("terminal prompts disabled")))
        << errors.messages->first().toStdString();
    EXPECT_TRUE(programs.calls(QStringLiteral("askpass")).isEmpty());
    EXPECT_TRUE(
        eventually([&] { return !service->isPushing(); }, 10s)); // nothing of the push outlives the test
}

TEST_F(GitServiceTest, TestConnectionAnswersWhetherTheRemoteCanBeListed) {
    const auto service = readyService();
    const QString remote = bareRemote(QStringLiteral("remote.git"));

    EXPECT_TRUE(awaitTask(service->testConnection(remote)));
    // A remote that cannot be reached gives false and not an exception.
    EXPECT_FALSE(awaitTask(service->testConnection(temp.filePath(QStringLiteral("missing.git")))));
}

TEST_F(GitServiceTest, WithoutGitEveryOperationQuietlyDoesNothing) {
    // Prepared while git can still be found, so that there is a real repository in which an
    // unwanted change would show.
    const auto prepared = readyService();
    const QString remote = bareRemote(QStringLiteral("remote.git"));
    writeData(QStringLiteral("tasks/a.json"), "{}");
    const QString before = head();
    const QString missingFolder = temp.filePath(QStringLiteral("never"));

    test::StandInPrograms noGit(test::StandInPrograms::SystemPath::hidden);
    // New services, because the prepared one has already found git to be available.
    GitService service(repo());
    GitService fresh(missingFolder);
    SyncErrors errors;
    service.onSyncError = errors.callback();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    EXPECT_FALSE(awaitTask(service.checkGitAvailability()));
    EXPECT_FALSE(service.isAvailable());
    // With git present this would create the folder, which is checked for further down.
    awaitTask(fresh.initRepository());
    awaitTask(service.commitChanges(QStringLiteral("change")));
    awaitTask(service.setRemote(remote));
    awaitTask(service.pushChanges());
    // This file does have a commit, so an empty list shows that git was not asked.
    EXPECT_TRUE(awaitTask(service.getHistory(QStringLiteral(".gitignore"))).isEmpty());
    // With git present this unknown commit would throw; without git the call returns quietly.
    awaitTask(service.rollbackToCommit(QStringLiteral("tasks/a.json"), QStringLiteral("0123abcd")));
    EXPECT_FALSE(awaitTask(service.testConnection(remote)));
    awaitTask(QCoro::sleepFor(100ms)); // room for a push that should not have started

    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The fixture runs git by its full path, so the repository can be read although PATH hides
    // git.
    EXPECT_EQ(head(), before);
    EXPECT_TRUE(remotes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missingFolder));
    EXPECT_TRUE(errors.messages->isEmpty());
}

} // namespace
