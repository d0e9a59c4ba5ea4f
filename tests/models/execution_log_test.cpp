/*
 * Fixes how one stored run is written and read: the exact JSON text, the optional and leniently
 * read fields, the derived duration, and a second writer that has to agree with the first. Each
 * test builds its own record, so they share no state and can run in any order. Where a test reads
 * a record back, equality of the whole record decides, not a look at single fields.
 */
#include "models/execution_log.h"
#include "utils/error.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvale;

// Comparing the whole dump makes the key order part of the check. The unset finishedAt and
// exitCode must appear as null rather than vanish, while the null QString in stderr must come out
// as an empty text.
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
    // The last argument is in microseconds: 1 s and 999600 µs make 1999.6 ms, cut to 1999 where
    // rounding would give 2000.
    log.finishedAt = DateTime(2025, 1, 31, 9, 0, 1, 999600);
    EXPECT_EQ(log.durationMilliseconds(), 1999);
    // Equal times give a present 0, which stays distinct from the absent duration of an unfinished
    // run.
    log.finishedAt = log.startedAt;
    EXPECT_EQ(log.durationMilliseconds(), 0);
}

TEST(ExecutionLogTest, readsOptionalFieldsAndRejectsBadTypes) {
    // finishedAt and exitCode are left out altogether, and the date has a space where toJson
    // writes a T; both must be accepted.
    const Json base = Json::parse(R"({"id":"","taskId":"t","startedAt":"2025-01-31 09:00:00","stdout":"","stderr":"e","status":"skipped"})");
    const ExecutionLog log = ExecutionLog::fromJson(base);
    EXPECT_FALSE(log.finishedAt);
    EXPECT_FALSE(log.exitCode);
    EXPECT_EQ(log.status, ExecutionStatus::skipped);
    EXPECT_EQ(log.startedAt, DateTime(2025, 1, 31, 9));

    // One key is replaced per case, so a throw points to that key. The 0.5 must be refused, not
    // cut to an exit code of 0.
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

// A catch-up run's mark follows the text's keys, only when set; a value that is no time is left out rather
// than failing the whole log file.
TEST(ExecutionLogTest, theCatchUpMarkIsWrittenLastOnlyWhenSetAndReadLeniently) {
    ExecutionLog log;
    log.id = QStringLiteral("r1");
    log.taskId = QStringLiteral("t1");
    log.startedAt = DateTime(2025, 1, 31, 9, 0, 5);
    log.status = ExecutionStatus::success;
    // Taken before the mark is set, so the two dumps can differ by the mark alone.
    const std::string plain = log.toJson().dump();
    log.missedFireTime = DateTime(2025, 1, 31, 8, 30);
    const std::string marked = log.toJson().dump();
    // Cutting the last character of the plain text removes its closing brace; the mark and a new
    // brace must then complete it exactly.
    EXPECT_EQ(marked, plain.substr(0, plain.size() - 1) + R"(,"missedFireTime":"2025-01-31T08:30:00.000"})");
    EXPECT_EQ(ExecutionLog::fromJson(Json::parse(marked)), log);

    const struct {
        Json value;
        std::optional<DateTime> read;
    } cases[] = {{"2025-01-31 08:30:00", DateTime(2025, 1, 31, 8, 30)},
                 {nullptr, std::nullopt},
                 {"later", std::nullopt},
                 {42, std::nullopt}};
    for (const auto& c : cases) {
        Json object = Json::parse(plain);
        object["missedFireTime"] = c.value;
        EXPECT_EQ(ExecutionLog::fromJson(object).missedFireTime, c.read) << c.value.dump();
    }
}

// The stored text is written without the DOM: it must be the DOM's dump byte for byte, whatever the outputs
// hold, or a reader that locates the id in the text, and every earlier reader, would see another record.
TEST(ExecutionLogTest, theStoredTextIsTheDumpOfTheDomByteForByte) {
    // Holds 0x00 to 0x1f, which JSON does not allow unescaped in a string. The NUL comes first, so
    // a writer that stopped at it would lose the rest.
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    // The ids carry a quote and a backslash so that escaping is checked outside the outputs too,
    // and each optional field is set.
    ExecutionLog full;
    full.id = QStringLiteral("9b1c-\"quoted\"");
    full.taskId = QStringLiteral("task\\back");
    full.startedAt = DateTime(2025, 12, 31, 23, 59, 59, 123456);
    full.finishedAt = DateTime(2026, 1, 1);
    full.exitCode = -9;
    full.status = ExecutionStatus::failed;
    full.missedFireTime = DateTime(2025, 12, 31, 23, 59);

    const struct {
        const char* what;
        QString stdout;
        QString stderr;
        std::optional<qint64> exitCode;
    } cases[] = {
        {"empty", QString(), QString(), std::nullopt},
        {"every control character", controls, QStringLiteral("a\tb\r\nc"), 0},
        {"quotes, backslashes and DEL", QStringLiteral("\"\\\\\"\x7f/"), QStringLiteral("\\u0041"), 255},
        {"text beyond ASCII", QStringLiteral("出力 ✅ 😀\n"), QStringLiteral("é\u2028\u2029"), 1},
        {"lone surrogates", QString(QChar(0xd83d)) + u'x' + QChar(0xde00), QString(QChar(0xdc00)),
         std::numeric_limits<qint64>::min()},
        {"a long output", QStringLiteral("行\n").repeated(100000), QStringLiteral("x").repeated(70000),
         std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases) {
        ExecutionLog log = full;
        log.stdout = c.stdout;
        log.stderr = c.stderr;
        log.exitCode = c.exitCode;
        EXPECT_EQ(log.toText(), json::dump(log.toJson())) << c.what;
    }
    // The opposite of the full record: empty ids and unset optionals, so the null branches of the
    // direct writer are compared as well.
    ExecutionLog bare;
    bare.startedAt = DateTime(2025, 1, 31, 9);
    EXPECT_EQ(bare.toText(), json::dump(bare.toJson()));
    EXPECT_EQ(ExecutionLog::fromJson(json::parse(full.toText())), full);
}
