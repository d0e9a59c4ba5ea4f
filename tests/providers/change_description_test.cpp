/*
 * Pins the exact text that ChangeDescription::_generateTaskDiff makes from two versions of a task,
 * and what _compareDependencies takes as equal. Diff tests start from two equal tasks made by
 * baseTask(), alter one or both, and compare the result with text put together by entry(). Because
 * the whole string is compared, an entry for a field that was not meant to change fails the test
 * too. The fixture sets the encryption key beforehand, since edits encrypt secrets and the diff
 * must judge secrets by their plain text.
 */
#include "providers/change_description.h"

#include "fixtures/test_key.h"
#include "services/encryption_service.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvale;
using orvale::test::kTestKey;

namespace {

// The dates are fixed rather than taken from the clock, so two calls give equal tasks and a diff
// shows nothing but the edit. Fields left out here, such as the working folder and the webhooks,
// start unset, which lets a case show a value appearing. Two environment entries and two
// dependencies with different rules make a swap visible.
Task baseTask() {
    Task task;
    task.id = QStringLiteral("t1");
    task.name = QStringLiteral("backup");
    task.command = QStringLiteral("echo a");
    task.cronExpression = QStringLiteral("0 9 * * *");
    task.createdAt = DateTime(2025, 1, 1, 8);
    task.updatedAt = DateTime(2025, 1, 1, 8);
    task.encryptedEnv = {{QStringLiteral("API_KEY"), QStringLiteral("v1")},
                         {QStringLiteral("HOST"), QStringLiteral("h")}};
    task.dependencies = {{QStringLiteral("p1"), DependencyRule::success},
                         {QStringLiteral("p2"), DependencyRule::failed}};
    return task;
}

// The form of one diff entry: a name changed from backup to nightly reads 名前: "backup" ->
// "nightly". An unset value is passed as QString() and leaves an empty pair of quotes.
QString entry(const QString& label, const QString& oldValue, const QString& newValue) {
    return label + QStringLiteral(": \"") + oldValue + QStringLiteral("\" -> \"") + newValue + u'"';
}

// Stands on both sides of a changed secret, even when one side has no value, so the text does not
// tell whether the secret was set, replaced or removed.
const QString kMasked = QStringLiteral("********");

using Change = std::function<void(Task& oldTask, Task& newTask)>;

struct Edit {
    const char* what;
    // Gets both tasks because some cases have to prepare the old side, such as a removed Discord
    // URL, which exists only in the old task.
    Change apply;
    QString expected;
};

// Has no expected text, because the result must be empty for each of these edits.
struct UnlistedEdit {
    const char* what;
    Change apply;
};

class ChangeDescriptionTest : public ::testing::Test {
protected:
    // Must come before any test body: the edits call encrypt() when they are applied, and
    // comparing secrets needs the same key.
    void SetUp() override { EncryptionService::setKey(kTestKey); }

    // Builds both tasks afresh for each call, so one edit leaves no trace in the next case.
    static QString diffAfter(const Change& change) {
        Task oldTask = baseTask();
        Task newTask = baseTask();
        change(oldTask, newTask);
        return ChangeDescription::_generateTaskDiff(oldTask, newTask);
    }
};

TEST_F(ChangeDescriptionTest, EachComparedFieldHasItsLabelAndValueForm) {
    // The run time case shows the precision kept: the last argument 250 is microseconds and comes
    // out as .000250. The dependency cases show the form parent(rule), joined by a comma and a
    // space.
    const Edit edits[] = {
        {"name", [](Task&, Task& n) { n.name = QStringLiteral("nightly"); },
         entry(QStringLiteral("名前"), QStringLiteral("backup"), QStringLiteral("nightly"))},
        {"command", [](Task&, Task& n) { n.command = QStringLiteral("echo b"); },
         entry(QStringLiteral("コマンド"), QStringLiteral("echo a"), QStringLiteral("echo b"))},
        {"working folder set", [](Task&, Task& n) { n.workingDir = QStringLiteral("/tmp"); },
         entry(QStringLiteral("作業ディレクトリ"), QString(), QStringLiteral("/tmp"))},
        {"schedule type", [](Task&, Task& n) { n.scheduleType = ScheduleType::once; },
         entry(QStringLiteral("スケジュールタイプ"), QStringLiteral("cron"), QStringLiteral("once"))},
        {"cron expression removed", [](Task&, Task& n) { n.cronExpression.reset(); },
         entry(QStringLiteral("Cron式"), QStringLiteral("0 9 * * *"), QString())},
        {"run time set", [](Task&, Task& n) { n.runAt = DateTime(2025, 3, 1, 9, 30, 0, 250); },
         entry(QStringLiteral("実行日時"), QString(), QStringLiteral("2025-03-01T09:30:00.000250"))},
        {"enabled", [](Task&, Task& n) { n.enabled = false; },
         entry(QStringLiteral("有効状態"), QStringLiteral("true"), QStringLiteral("false"))},
        {"notify method", [](Task&, Task& n) { n.notifyMethod = NotifyMethod::none; },
         entry(QStringLiteral("通知方法"), QStringLiteral("システム通知のみ"), QStringLiteral("通知なし"))},
        {"slack",
         [](Task&, Task& n) { n.slackWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://s")); },
         entry(QStringLiteral("Slack Webhook"), kMasked, kMasked)},
        {"discord", [](Task& o, Task&) { o.discordWebhookUrl = QStringLiteral("https://d"); },
         entry(QStringLiteral("Discord Webhook"), kMasked, kMasked)},
        {"first LINE token",
         [](Task&, Task& n) { n.lineNotifyToken = EncryptionService::encrypt(QStringLiteral("tok")); },
         entry(QStringLiteral("LINEトークン"), kMasked, kMasked)},
        {"custom webhook",
         [](Task& o, Task& n) {
             // Both sides hold a secret, and the plain texts differ. The entry then looks the same
             // on both sides, and its presence is the sole sign of the change.
             o.customWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://a"));
             n.customWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://b"));
         },
         entry(QStringLiteral("カスタムWebhook"), kMasked, kMasked)},
        {"notification title", [](Task&, Task& n) { n.customNotificationTitle = QStringLiteral("done"); },
         entry(QStringLiteral("カスタム通知タイトル"), QString(), QStringLiteral("done"))},
        {"notification body", [](Task& o, Task&) { o.customNotificationBody = QStringLiteral("body"); },
         entry(QStringLiteral("カスタム通知本文"), QStringLiteral("body"), QString())},
        {"retry count", [](Task&, Task& n) { n.retryCount = 3; },
         entry(QStringLiteral("リトライ回数"), QStringLiteral("0"), QStringLiteral("3"))},
        {"retry interval", [](Task&, Task& n) { n.retryInterval = 60; },
         entry(QStringLiteral("リトライ間隔"), QStringLiteral("0"), QStringLiteral("60"))},
        {"first tag", [](Task&, Task& n) { n.tags = {QStringLiteral("daily")}; },
         entry(QStringLiteral("タグ"), QString(), QStringLiteral("daily"))},
        {"tags reordered",
         [](Task& o, Task& n) {
             // The order of tags counts: the same two tags swapped are listed as a change, unlike
             // environment entries, whose order is ignored.
             o.tags = {QStringLiteral("a"), QStringLiteral("b")};
             n.tags = {QStringLiteral("b"), QStringLiteral("a")};
         },
         entry(QStringLiteral("タグ"), QStringLiteral("a, b"), QStringLiteral("b, a"))},
        {"environment value only", [](Task&, Task& n) { n.encryptedEnv[0].second = QStringLiteral("v2"); },
         entry(QStringLiteral("環境変数キー"), QStringLiteral("API_KEY, HOST"),
               QStringLiteral("API_KEY, HOST"))},
        {"environment key added",
         [](Task&, Task& n) {
             // An environment entry is a pair of key and value. The key PORT shows up in the text,
             // its value does not.
             n.encryptedEnv.append({QStringLiteral("PORT"), QStringLiteral("p")});
         },
         entry(QStringLiteral("環境変数キー"), QStringLiteral("API_KEY, HOST"),
               QStringLiteral("API_KEY, HOST, PORT"))},
        {"dependencies swapped", [](Task&, Task& n) { std::swap(n.dependencies[0], n.dependencies[1]); },
         entry(QStringLiteral("依存タスク"), QStringLiteral("p1(success), p2(failed)"),
               QStringLiteral("p2(failed), p1(success)"))},
        {"dependency rule", [](Task&, Task& n) { n.dependencies[1].rule = DependencyRule::completed; },
         entry(QStringLiteral("依存タスク"), QStringLiteral("p1(success), p2(failed)"),
               QStringLiteral("p1(success), p2(completed)"))},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        EXPECT_EQ(diffAfter(edit.apply), edit.expected);
    }
}

// Here the two tasks do differ in their fields, yet the description must stay empty, either
// because the field is not reported or because both forms mean the same.
TEST_F(ChangeDescriptionTest, ChangesThatAreNotListed) {
    const QString slackPlain = QStringLiteral("https://hooks.example/secret");
    const UnlistedEdit edits[] = {
        {"ssh profile and run target",
         [](Task&, Task& n) {
             // An edit that touches nothing but where the task runs therefore yields an empty
             // description.
             n.runTarget = QStringLiteral("ssh");
             n.sshProfileId = QStringLiteral("profile-1");
         }},
        {"id and times",
         [](Task&, Task& n) {
             n.id = QStringLiteral("t2");
             n.createdAt = DateTime(2026, 1, 1);
             n.updatedAt = DateTime(2026, 1, 1);
         }},
        {"secret only encrypted again",
         [&](Task& o, Task& n) {
             // Encrypted in two separate calls, so the comparison must rest on the decrypted text
             // and not on the stored one.
             o.slackWebhookUrl = EncryptionService::encrypt(slackPlain);
             n.slackWebhookUrl = EncryptionService::encrypt(slackPlain);
         }},
        {"secret moved from plain to encrypted form",
         [&](Task& o, Task& n) {
             // A secret may be stored unencrypted; it must count as equal to the encrypted form of
             // the same text.
             o.lineNotifyToken = slackPlain;
             n.lineNotifyToken = EncryptionService::encrypt(slackPlain);
         }},
        {"absent secret and empty secret", [](Task&, Task& n) { n.discordWebhookUrl = QString(); }},
        {"environment in another order",
         [](Task&, Task& n) { std::swap(n.encryptedEnv[0], n.encryptedEnv[1]); }},
    };
    for (const UnlistedEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // A null and an empty QString compare equal in Qt, so either result passes.
        EXPECT_EQ(diffAfter(edit.apply), QString());
    }
}

TEST_F(ChangeDescriptionTest, NeitherPlainNorStoredSecretIsEverWritten) {
    Task oldTask = baseTask();
    Task newTask = baseTask();
    oldTask.slackWebhookUrl = QStringLiteral("https://old.example/hook");
    newTask.slackWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://new.example/hook"));
    // Changes a value but no key. The environment entry has to appear, listing the same keys
    // twice, without giving away either form of the value.
    newTask.encryptedEnv[0].second = EncryptionService::encrypt(QStringLiteral("hunter2"));

    const QString diff = ChangeDescription::_generateTaskDiff(oldTask, newTask);

    EXPECT_EQ(diff, entry(QStringLiteral("Slack Webhook"), kMasked, kMasked) + QStringLiteral(", ") +
                        entry(QStringLiteral("環境変数キー"), QStringLiteral("API_KEY, HOST"),
                              QStringLiteral("API_KEY, HOST")));
    // Searches for both the plain texts and the stored encrypted forms, so a failure names the
    // secret that got into the text.
    for (const QString& secret :
         {QStringLiteral("old.example"), QStringLiteral("new.example"), *newTask.slackWebhookUrl,
          newTask.encryptedEnv[0].second, QStringLiteral("hunter2")})
        EXPECT_FALSE(diff.contains(secret)) << secret.toStdString();
}

// The order comes from the diff's own sequence of fields, not from the order of the edits: name,
// enabled, LINE token, tags, dependencies.
TEST_F(ChangeDescriptionTest, EntriesFollowTheFieldOrderJoinedByCommaAndSpace) {
    Task oldTask = baseTask();
    Task newTask = baseTask();
    // Set in reverse of the listing order.
    newTask.dependencies.removeLast();
    // Tags are joined by the same comma and space as whole entries, so only the quotes show where
    // the tag list ends.
    newTask.tags = {QStringLiteral("x"), QStringLiteral("y")};
    newTask.lineNotifyToken = QStringLiteral("token");
    newTask.enabled = false;
    newTask.name = QStringLiteral("nightly");

    EXPECT_EQ(ChangeDescription::_generateTaskDiff(oldTask, newTask),
              entry(QStringLiteral("名前"), QStringLiteral("backup"), QStringLiteral("nightly")) +
                  QStringLiteral(", ") +
                  entry(QStringLiteral("有効状態"), QStringLiteral("true"), QStringLiteral("false")) +
                  QStringLiteral(", ") + entry(QStringLiteral("LINEトークン"), kMasked, kMasked) +
                  QStringLiteral(", ") + entry(QStringLiteral("タグ"), QString(), QStringLiteral("x, y")) +
                  QStringLiteral(", ") +
                  entry(QStringLiteral("依存タスク"), QStringLiteral("p1(success), p2(failed)"),
                        QStringLiteral("p1(success)")));
}

// The limit is 300 characters in total, dots included. The 14 fixed characters are the label コマンド
// (4), the colon, space and quote (3), the arrow with its quotes and spaces (6) and the closing
// quote (1).
TEST_F(ChangeDescriptionTest, ALongListIsCutTo297CharactersAndThreeDots) {
    struct Case {
        qsizetype oldLength;
        qsizetype newLength;
        bool cut;
    };
    // A command entry is 14 characters plus the two values.
    const Case cases[] = {{143, 143, false}, {143, 144, true}, {193, 193, true}};
    // The totals are 143+143+14 = 300, which stays whole, 143+144+14 = 301, the shortest that is
    // cut, and 193+193+14 = 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldLength + c.newLength + 14);
        Task oldTask = baseTask();
        Task newTask = baseTask();
        oldTask.command = QString(c.oldLength, u'a');
        newTask.command = QString(c.newLength, u'b');
        const QString full = entry(QStringLiteral("コマンド"), oldTask.command, newTask.command);

        const QString diff = ChangeDescription::_generateTaskDiff(oldTask, newTask);

        // In the case of 400 characters, 206 come before the new value, so 91 of its letters are
        // kept and the closing quote is lost.
        EXPECT_EQ(diff, c.cut ? full.left(297) + QStringLiteral("...") : full);
        EXPECT_LE(diff.size(), 300);
    }
}

TEST_F(ChangeDescriptionTest, DependenciesAreEqualOnlyInTheSameOrder) {
    // p1Failed differs from p1 in its rule alone and p3 in its parent alone, so each part of a
    // dependency is tested by itself.
    const TaskDependency p1{QStringLiteral("p1"), DependencyRule::success};
    const TaskDependency p2{QStringLiteral("p2"), DependencyRule::failed};
    const TaskDependency p1Failed{QStringLiteral("p1"), DependencyRule::failed};
    const TaskDependency p3{QStringLiteral("p3"), DependencyRule::success};
    struct Case {
        const char* what;
        QList<TaskDependency> a;
        QList<TaskDependency> b;
        bool equal;
    };
    // In "one more" the first list is the beginning of the second, which catches a comparison that
    // stops at the end of the shorter list.
    const Case cases[] = {
        {"both empty", {}, {}, true},
        {"same", {p1, p2}, {p1, p2}, true},
        {"one more", {p1}, {p1, p2}, false},
        {"other parent", {p1}, {p3}, false},
        {"other rule", {p1}, {p1Failed}, false},
        {"swapped", {p1, p2}, {p2, p1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChangeDescription::_compareDependencies(c.a, c.b), c.equal);
    }
}

} // namespace
