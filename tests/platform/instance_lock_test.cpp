#include "fixtures/await_task.h"
#include "platform/instance_lock.h"

#include <QCoroFuture>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

QCoro::Task<InstanceLock::HolderAnswer> finished(QFuture<InstanceLock::HolderAnswer> future) {
    co_return co_await future;
}

// The later start asks from another thread, as another process would, while this loop answers.
InstanceLock::HolderAnswer askFromAnotherThread(const InstanceLock& later) {
    return test::awaitTask(finished(QtConcurrent::run([&later] { return later.askHolderToShowWindow(); })));
}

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
        QSignalSpy requests(&first, &InstanceLock::showWindowRequested);

        // The same folder under another spelling is the same folder.
        InstanceLock later(dir.path() + QStringLiteral("/./"), InstanceLock::Mode::window);
        EXPECT_FALSE(later.tryAcquire());
        EXPECT_EQ(later.holderPid(), QCoreApplication::applicationPid());
        EXPECT_EQ(askFromAnotherThread(later), c.answer);
        EXPECT_EQ(requests.size(), c.windowRequests);
    }
}

TEST(InstanceLockTest, foldersAreHeldApartAndReleasedWithTheirHolder) {
    QTemporaryDir one;
    QTemporaryDir two;
    auto first = std::make_unique<InstanceLock>(one.path(), InstanceLock::Mode::headless);
    ASSERT_TRUE(first->tryAcquire());
    EXPECT_TRUE(InstanceLock(two.path(), InstanceLock::Mode::headless).tryAcquire());

    first.reset();
    InstanceLock next(one.path(), InstanceLock::Mode::window);
    EXPECT_TRUE(next.tryAcquire());
}
