/*
 * Checks that one data folder has one holder at a time and that a later start can find out who
 * holds it and ask it for something. Both sides live in this process: one lock acquires the
 * folder, and a second on the same folder fails and then reads the holder or sends it a request.
 * Requests go out from a worker thread while this thread's event loop serves the holder. What
 * comes back depends on the holder's mode: a window shows itself, a headless engine can run tasks,
 * and a command holds the folder without answering.
 */
#include "fixtures/await_task.h"
#include "platform/instance_lock.h"

#include <QFileInfo>

#include <QCoroFuture>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// Wraps the future in a coroutine, because awaitTask waits for a QCoro task and not for a QFuture.
QCoro::Task<InstanceLock::HolderAnswer> finished(QFuture<InstanceLock::HolderAnswer> future) {
    co_return co_await future;
}

// The later start asks from another thread, as another process would, while this loop answers.
InstanceLock::HolderAnswer askFromAnotherThread(const InstanceLock& later) {
    // The asking call blocks until it has its answer, so made on this thread it would keep the
    // holder from answering. The lambda borrows later, which outlives the run because this
    // function returns only with the answer.
    return test::awaitTask(finished(QtConcurrent::run([&later] { return later.askHolderToShowWindow(); })));
}

QCoro::Task<std::optional<CommandOutput>> answered(QFuture<std::optional<CommandOutput>> future) {
    co_return co_await future;
}

QCoro::Task<CommandOutput> ranWhileAsked(QPointer<QObject> requester) {
    // The exit code tells whether the requester was still alive when the run took place: 0 if so,
    // 9 if it had already gone.
    co_return CommandOutput{requester ? 0 : 9, QStringLiteral("success 0 12"), {}};
}

// Points the user's runtime folder somewhere else until it goes, as a start from cron or ssh would.
class RuntimeFolder {
public:
    RuntimeFolder() {
        // A runtime folder has to belong to its user alone, so the rights are narrowed before the
        // variable points at it.
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_folder.path().toUtf8());
    }
    ~RuntimeFolder() {
        // A null value stands for a variable that was not set before, which is removed again
        // instead of being left set but empty.
        if (m_saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved);
    }

private:
    // This initializer runs before the constructor body changes the variable, so it keeps the
    // outer value. Nested objects therefore unwind correctly, each putting back what the one
    // around it had set.
    QByteArray m_saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir m_folder;
};

} // namespace

TEST(InstanceLockTest, theHolderOfAFolderAnswersALaterStartByItsKind) {
    struct Case {
        InstanceLock::Mode holder;
        InstanceLock::HolderAnswer answer;
        int windowRequests;
    };
    const Case cases[] = {
        {InstanceLock::Mode::window, InstanceLock::HolderAnswer::windowShown, 1},
        {InstanceLock::Mode::headless, InstanceLock::HolderAnswer::headless, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        InstanceLock first(dir.path(), c.holder);
        ASSERT_TRUE(first.tryAcquire());
        // The spy must be listening before the question is asked, or the window request would be
        // missed.
        QSignalSpy requests(&first, &InstanceLock::showWindowRequested);

        // The same folder under another spelling is the same folder.
        InstanceLock later(dir.path() + QStringLiteral("/./"), InstanceLock::Mode::window);
        EXPECT_FALSE(later.tryAcquire());
        // Both locks belong to this process, so the holder's pid is our own. The refusal above
        // shows that the lock also keeps out a second object within one process.
        EXPECT_EQ(later.holderPid(), QCoreApplication::applicationPid());
        EXPECT_EQ(askFromAnotherThread(later), c.answer);
        EXPECT_EQ(requests.size(), c.windowRequests);
    }
}

TEST(InstanceLockTest, foldersAreHeldApartAndReleasedWithTheirHolder) {
    QTemporaryDir one;
    QTemporaryDir two;
    // Held by pointer so that the test can release the lock halfway through by destroying it.
    auto first = std::make_unique<InstanceLock>(one.path(), InstanceLock::Mode::headless);
    ASSERT_TRUE(first->tryAcquire());
    EXPECT_TRUE(InstanceLock(two.path(), InstanceLock::Mode::headless).tryAcquire());

    first.reset();
    InstanceLock next(one.path(), InstanceLock::Mode::window);
    EXPECT_TRUE(next.tryAcquire());
}

TEST(InstanceLockTest, theLockLivesInTheFolderSoAnotherRuntimeFolderFindsTheHolder) {
    QTemporaryDir dir;
    // This subfolder does not exist yet. Acquiring the lock has to create it, and neither the
    // folder nor the lock file may be readable by group or others.
    const QString folder = dir.path() + QStringLiteral("/new data");
    InstanceLock first(folder, InstanceLock::Mode::headless);
    const RuntimeFolder firstRuntime;
    ASSERT_TRUE(first.tryAcquire());
    const QFileInfo lockFile(folder + QStringLiteral("/orvale.lock"));
    EXPECT_TRUE(lockFile.isFile());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(lockFile.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // The second runtime folder replaces the first while the lock is held. The later start must
    // still find the holder, so what it needs cannot depend on XDG_RUNTIME_DIR.
    const RuntimeFolder elsewhere;
    InstanceLock later(folder, InstanceLock::Mode::window);
    EXPECT_FALSE(later.tryAcquire());
    const auto holder = later.holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->mode, InstanceLock::Mode::headless);
    EXPECT_EQ(holder->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(askFromAnotherThread(later), InstanceLock::HolderAnswer::headless);
}

TEST(InstanceLockTest, anEngineRunsATaskForACommandAndAnswersWhenTheRunHasEnded) {
    QTemporaryDir dir;
    InstanceLock engine(dir.path(), InstanceLock::Mode::headless);
    ASSERT_TRUE(engine.tryAcquire());
    QStringList asked;
    // The handler runs on this thread while the command waits on the worker. It notes the text it
    // was given and returns the run as a coroutine, whose result becomes the command's answer.
    engine.setRunHandler([&asked](QString idOrName, QPointer<QObject> requester) {
        asked.append(idOrName);
        return ranWhileAsked(requester);
    });

    InstanceLock command(dir.path(), InstanceLock::Mode::command);
    EXPECT_FALSE(command.tryAcquire());
    const std::optional<CommandOutput> output = test::awaitTask(answered(
        QtConcurrent::run([&command] { return command.askHolderToRun(QStringLiteral("task \"ü\" 1")); })));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->exitCode, 0);
    EXPECT_EQ(output->out, u"success 0 12");
    // The quotes, the spaces and the ü must arrive unchanged, and the request must have been
    // handed over exactly once.
    EXPECT_EQ(asked, QStringList{QStringLiteral("task \"ü\" 1")});
}

TEST(InstanceLockTest, aCommandHoldsTheFolderWithoutAnsweringAndLetsGoWhenDone) {
    QTemporaryDir dir;
    auto command = std::make_unique<InstanceLock>(dir.path(), InstanceLock::Mode::command);
    ASSERT_TRUE(command->tryAcquire());
    InstanceLock engine(dir.path(), InstanceLock::Mode::window);
    EXPECT_FALSE(engine.tryAcquire());
    ASSERT_TRUE(engine.holder());
    EXPECT_EQ(engine.holder()->mode, InstanceLock::Mode::command);
    // A command that holds the folder offers no socket, so a later start can see who it is but has
    // nowhere to send a question.
    EXPECT_TRUE(engine.holder()->socketPath.isEmpty());

    command.reset();
    // The same engine object that was refused above sees the folder free and can acquire it on a
    // second try.
    EXPECT_FALSE(engine.holder());
    EXPECT_TRUE(engine.tryAcquire());
}
