/*
 * Checks how many runs per task survive in logs.json and how the limit itself is stored in
 * settings.json. The tests set a limit, save numbered runs through the storage service and trigger
 * a rewrite by folding the journal or clearing a task. They then parse the files on disk directly,
 * so the service's own reading cannot hide a wrong file.
 */
#include "services/storage_service.h"

#include "fixtures/await_task.h"
#include "fixtures/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

class LogRetentionTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }

    // Saves a fresh Settings object, so everything but the limit goes back to its default.
    void keep(std::optional<qint64> perTask) {
        Settings settings;
        settings.logRetentionPerTask = perTask;
        awaitTask(m_storage.saveSettings(settings));
    }
    void save(const QString& taskId, int count) {
        for (int i = 0; i < count; ++i) {
            ExecutionLog log;
            // The counter is shared by all tasks of a test, so ids do not repeat and start times
            // rise: after a1 to a5 the next task begins with b6.
            log.id = taskId + QString::number(++m_runs);
            log.taskId = taskId;
            // Run 61 starts at 00:01:01; the split into minutes and seconds holds up to run 3599.
            log.startedAt = DateTime(2025, 1, 1, 0, m_runs / 60, m_runs % 60);
            log.finishedAt = log.startedAt;
            log.exitCode = 0;
            log.stdout = QStringLiteral("出力 ") + log.id;
            log.status = ExecutionStatus::success;
            awaitTask(m_storage.saveLog(log));
        }
    }
    // The ids stored in logs.json for a task, newest first, as another program reads the file.
    QStringList storedIds(const QString& taskId) const {
        QStringList ids;
        for (const Json& log : json::parse(test::readFile(file(QStringLiteral("logs.json")))))
            if (json::text(log["taskId"].get<std::string>()) == taskId)
                ids.append(json::text(log["id"].get<std::string>()));
        return ids;
    }
    // Counts down with both ends included: 5 to 3 gives a5, a4, a3, the newest first order of
    // storedIds.
    static QStringList ids(const QString& taskId, int from, int to) {
        QStringList made;
        for (int i = from; i >= to; --i)
            made.append(taskId + QString::number(i));
        return made;
    }

    // Must stay declared before m_storage, which takes its path on construction.
    QTemporaryDir m_dir;
    StorageService m_storage{m_dir.path()};
    int m_runs = 0;
};

TEST_F(LogRetentionTest, eachRewriteKeepsExactlyTheNewestRunsOfEachTaskAndLeavesOthersUntouched) {
    keep(3);
    save(QStringLiteral("a"), 5); // a1..a5
    save(QStringLiteral("b"), 2); // b6, b7
    awaitTask(m_storage.foldLogJournal());
    EXPECT_EQ(storedIds(QStringLiteral("a")), ids(QStringLiteral("a"), 5, 3));
    EXPECT_EQ(storedIds(QStringLiteral("b")), ids(QStringLiteral("b"), 7, 6));

    save(QStringLiteral("a"), 2); // a8, a9
    awaitTask(m_storage.foldLogJournal());
    // The two new runs push out a3 and a4. The limit counts per task, so b6 and b7 stay although
    // they are older than a8.
    EXPECT_EQ(storedIds(QStringLiteral("a")), (QStringList{"a9", "a8", "a5"}));
    EXPECT_EQ(storedIds(QStringLiteral("b")), ids(QStringLiteral("b"), 7, 6));

    // A clear of another task rewrites the file too; the kept runs read back whole.
    save(QStringLiteral("a"), 1); // a10
    awaitTask(m_storage.clearLogs(QStringLiteral("b")));
    EXPECT_EQ(storedIds(QStringLiteral("a")), (QStringList{"a10", "a9", "a8"}));
    EXPECT_TRUE(storedIds(QStringLiteral("b")).isEmpty());
    const QList<ExecutionLog> loaded = awaitTask(m_storage.loadLogs());
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[2].stdout, QStringLiteral("出力 a8"));

    // Without a limit, nothing is dropped any more.
    keep(std::nullopt);
    save(QStringLiteral("a"), 4);
    awaitTask(m_storage.foldLogJournal());
    // The three runs kept so far plus four new ones.
    EXPECT_EQ(storedIds(QStringLiteral("a")).size(), 7);
}

TEST_F(LogRetentionTest, theLimitIsWrittenAfterTheOtherKeysOnlyWhenSetAndDoubtfulValuesKeepAll) {
    keep(std::nullopt);
    const QByteArray plain = test::readFile(file(QStringLiteral("settings.json")));
    EXPECT_FALSE(plain.contains("logRetentionPerTask"));
    keep(50);
    const QByteArray withLimit = test::readFile(file(QStringLiteral("settings.json")));
    // Compares the whole file: chopping the closing brace and appending the key shows that it
    // comes last and that the other keys keep their bytes.
    EXPECT_EQ(withLimit, plain.chopped(1) + ",\"logRetentionPerTask\":50}");
    EXPECT_EQ(awaitTask(m_storage.loadSettings()).logRetentionPerTask, 50);

    // value -> limit read
    const struct {
        QByteArray value;
        std::optional<qint64> limit;
    } cases[] = {{"7", 7},
                 {"0", std::nullopt},
                 {"-3", std::nullopt},
                 {"null", std::nullopt},
                 {"\"10\"", std::nullopt},
                 {"2.5", std::nullopt}};
    for (const auto& c : cases) {
        // The unknown key behind the limit shows that reading copes with keys it does not know.
        test::writeFile(file(QStringLiteral("settings.json")),
                        plain.chopped(1) + ",\"logRetentionPerTask\":" + c.value + ",\"someLaterKey\":true}");
        EXPECT_EQ(awaitTask(m_storage.loadSettings()).logRetentionPerTask, c.limit) << c.value.toStdString();
    }
}

} // namespace
