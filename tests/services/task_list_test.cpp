/*
 * Exercises looking up tasks by id in a TaskList backed by storage in a temporary directory. The
 * test swaps in whole lists through the fixture's helper, then compares the pointers that lookup
 * returns with addresses inside tasks(), first on an empty list, then a large one, a shortened one
 * and an emptied one.
 */
#include "fixtures/await_task.h"
#include "fixtures/sample_task.h"
#include "services/storage_service.h"
#include "services/task_list.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::sampleTask;

class TaskListTest : public ::testing::Test {
protected:
    void replaceWith(const QList<Task>& tasks) {
        awaitTask(m_list.change([tasks](QList<Task>& list) {
            list = tasks;
            return true;
        }));
    }

    // Declaration order matters: the list is destroyed before the storage it was built on, and the
    // directory goes last.
    QTemporaryDir m_dir;
    StorageService m_storage{m_dir.path() + QStringLiteral("/data")};
    TaskList m_list{m_storage};
};

// Enough tasks that many ids meet in the index's slots; the first of two with one id is the one found.
TEST_F(TaskListTest, lookupFindsEachTaskByItsIdAndTheFirstOfTwoWithOneId) {
    EXPECT_EQ(m_list.lookup(QStringLiteral("none")), nullptr);

    QList<Task> tasks;
    for (int i = 0; i < 3000; ++i)
        tasks.append(sampleTask(QStringLiteral("t%1").arg(i), QStringLiteral("true")));
    // Shares its id with the task at index 7 but lands at index 3000; the differing command tells
    // them apart.
    Task second = sampleTask(QStringLiteral("t7"), QStringLiteral("false"));
    tasks.append(second);
    replaceWith(tasks);

    for (int i = 0; i < 3000; ++i) {
        const Task* found = m_list.lookup(QStringLiteral("t%1").arg(i));
        ASSERT_NE(found, nullptr) << i;
        // Comparing addresses proves the position too: for i = 7, the duplicate at 3000 would
        // fail.
        EXPECT_EQ(found, &m_list.tasks()[i]) << i;
    }
    EXPECT_EQ(m_list.lookup(QStringLiteral("t7"))->command, u"true");
    EXPECT_EQ(m_list.lookup(QStringLiteral("t3000")), nullptr);
    EXPECT_EQ(m_list.lookup(QString()), nullptr);

    // After a change the index tells the list as it now is.
    tasks.remove(0, 2000);
    // t2000 moves from position 2000 to 0, so a position kept from before would be wrong.
    replaceWith(tasks);
    EXPECT_EQ(m_list.lookup(QStringLiteral("t0")), nullptr);
    EXPECT_EQ(m_list.lookup(QStringLiteral("t1999")), nullptr);
    ASSERT_NE(m_list.lookup(QStringLiteral("t2000")), nullptr);
    EXPECT_EQ(m_list.lookup(QStringLiteral("t2000")), &m_list.tasks()[0]);
    EXPECT_EQ(m_list.find(QStringLiteral("t2999"))->id, u"t2999");
    replaceWith({});
    EXPECT_EQ(m_list.lookup(QStringLiteral("t2000")), nullptr);
}
