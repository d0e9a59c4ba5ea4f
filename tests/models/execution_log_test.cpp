#include "models/execution_log.h"
#include "utils/error.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(ExecutionLogTest, writesEveryKeyInOrder) {
    ExecutionLog log;
    log.id = QStringLiteral("r1");
    log.taskId = QStringLiteral("t1");
    log.startedAt = DateTime(2025, 1, 31, 9);
    log.stdout = QStringLiteral("出力\n");
    log.stderr = QString();
    log.status = ExecutionStatus::timeout;
    EXPECT_EQ(log.toJson().dump(),
              R"({"id":"r1","taskId":"t1","startedAt":"2025-01-31T09:00:00.000","finishedAt":null,"exitCode":null,)"
              R"("stdout":"出力\n","stderr":"","status":"timeout"})");
    EXPECT_EQ(ExecutionLog::fromJson(log.toJson()), log);
}

TEST(ExecutionLogTest, durationIsCutTowardZeroAndAbsentWhileUnfinished) {
    ExecutionLog log;
    log.startedAt = DateTime(2025, 1, 31, 9);
    EXPECT_FALSE(log.durationMilliseconds());
    log.finishedAt = DateTime(2025, 1, 31, 9, 0, 1, 999600);
    EXPECT_EQ(log.durationMilliseconds(), 1999);
    log.finishedAt = log.startedAt;
    EXPECT_EQ(log.durationMilliseconds(), 0);
}

TEST(ExecutionLogTest, readsOptionalFieldsAndRejectsBadTypes) {
    const Json base = Json::parse(R"({"id":"","taskId":"t","startedAt":"2025-01-31 09:00:00","stdout":"","stderr":"e","status":"skipped"})");
    const ExecutionLog log = ExecutionLog::fromJson(base);
    EXPECT_FALSE(log.finishedAt);
    EXPECT_FALSE(log.exitCode);
    EXPECT_EQ(log.status, ExecutionStatus::skipped);
    EXPECT_EQ(log.startedAt, DateTime(2025, 1, 31, 9));

    const struct {
        const char* key;
        Json value;
    } bad[] = {{"status", "done"}, {"stdout", 3}, {"startedAt", "later"}, {"exitCode", "0"}, {"exitCode", 0.5}};
    for (const auto& c : bad) {
        Json object = base;
        object[c.key] = c.value;
        EXPECT_THROW(ExecutionLog::fromJson(object), Error) << c.key;
    }
}
