/*
 * Checks how a Task is stored as JSON and read back, which keys may be missing, and which values
 * make the read fail. Nearly all of it starts from one filled sample: a test changes the sample or
 * its JSON, passes it through toJson or fromJson, and compares whole tasks, so a field changed by
 * accident shows too. Further tests cover copies that share data, copyWith, the defaults of a new
 * task and the names of the enums.
 */
#include "models/task.h"
#include "utils/error.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

// Values differ from the defaults where a default could hide a lost field, such as 2 retries, an
// interval of 30 and "ssh". cronExpression and several notification fields stay unset so that
// nulls are written as well. The expected text in the key order test spells out these values, so
// change both together.
Task sampleTask() {
    Task task;
    task.id = QStringLiteral("3f2a1c9e-0000-4000-8000-000000000001");
    task.name = QStringLiteral("バックアップ");
    task.command = QStringLiteral("rsync -a ~/docs /backup");
    task.workingDir = QStringLiteral("/tmp");
    task.scheduleType = ScheduleType::once;
    task.runAt = DateTime(2025, 1, 31, 9);
    task.notifyMethod = NotifyMethod::bothDiscord;
    task.slackWebhookUrl = QStringLiteral("ENC1");
    task.customNotificationTitle = QStringLiteral("題");
    // The single microsecond forces six fraction digits, 08:00:00.000001, while updatedAt without
    // one is written with three, 08:00:00.000.
    task.createdAt = DateTime(2025, 1, 1, 8, 0, 0, 1);
    task.updatedAt = DateTime(2025, 1, 2, 8);
    task.tags = {QStringLiteral("a"), QStringLiteral("b")};
    task.retryCount = 2;
    task.retryInterval = 30;
    // Z_KEY before A_KEY is deliberate input: the pairs must keep their given order, and a
    // container sorted by key would swap them in the text.
    task.encryptedEnv = {{QStringLiteral("Z_KEY"), QStringLiteral("x")}, {QStringLiteral("A_KEY"), QStringLiteral("y")}};
    task.dependencies = {{QStringLiteral("parent"), DependencyRule::completed}};
    task.runTarget = QStringLiteral("ssh");
    task.sshProfileId = QStringLiteral("p1");
    return task;
}

// Takes the object by value, so erasing the key leaves the caller's copy whole.
Json withoutKey(Json object, const char* key) {
    object.erase(key);
    return object;
}

} // namespace

TEST(TaskTest, writesEveryKeyInOrderWithNullsAndMemberNames) {
    const std::string expected =
        R"({"id":"3f2a1c9e-0000-4000-8000-000000000001","name":"バックアップ","command":"rsync -a ~/docs /backup",)"
        R"("workingDir":"/tmp","scheduleType":"once","cronExpression":null,"runAt":"2025-01-31T09:00:00.000",)"
        R"("enabled":true,"notifyMethod":"bothDiscord","slackWebhookUrl":"ENC1","discordWebhookUrl":null,)"
        R"("lineNotifyToken":null,"customWebhookUrl":null,"customNotificationTitle":"題",)"
        R"("customNotificationBody":null,"createdAt":"2025-01-01T08:00:00.000001",)"
        R"("updatedAt":"2025-01-02T08:00:00.000","tags":["a","b"],"retryCount":2,"retryInterval":30,)"
        R"("encryptedEnv":{"Z_KEY":"x","A_KEY":"y"},"dependencies":[{"parentTaskId":"parent","rule":"completed"}],)"
        R"("runTarget":"ssh","sshProfileId":"p1"})";
    EXPECT_EQ(sampleTask().toJson().dump(), expected);
}

TEST(TaskTest, roundTripsThroughJson) {
    const Task task = sampleTask();
    // Goes through text rather than handing the DOM straight over, so escaping and number forms
    // are part of the round trip.
    EXPECT_EQ(Task::fromJson(Json::parse(task.toJson().dump())), task);
}

TEST(TaskTest, missingOptionalKeysTakeTheirDefaults) {
    Json object = sampleTask().toJson();
    for (const char* key : {"workingDir", "cronExpression", "runAt", "slackWebhookUrl", "tags", "retryCount",
                            "retryInterval", "encryptedEnv", "dependencies", "runTarget", "sshProfileId"})
        object.erase(key);
    // Puts one erased key back as null, so both ways of lacking a number are tried: retryCount is
    // null, retryInterval is missing, and each must read as 0.
    object["retryCount"] = nullptr;
    const Task task = Task::fromJson(object);
    EXPECT_FALSE(task.workingDir);
    EXPECT_FALSE(task.runAt);
    EXPECT_FALSE(task.slackWebhookUrl);
    EXPECT_TRUE(task.tags.isEmpty());
    EXPECT_EQ(task.retryCount, 0);
    EXPECT_EQ(task.retryInterval, 0);
    EXPECT_TRUE(task.encryptedEnv.isEmpty());
    EXPECT_TRUE(task.dependencies.isEmpty());
    EXPECT_EQ(task.runTarget, u"local");
    EXPECT_FALSE(task.sshProfileId);
}

// The sparse texts keep an empty text apart from an unset one, through the file and in comparisons.
TEST(TaskTest, anEmptyTextStaysApartFromAnUnsetOne) {
    // Two tasks that differ only in these fields: here a text that is set but empty, below no text
    // at all. The explicit optional around QString() makes it a set value, where a bare
    // std::optional<QString>() would be unset.
    Task empty = sampleTask();
    empty.workingDir = QString();
    empty.sshProfileId = std::optional<QString>(QString());
    Task unset = sampleTask();
    unset.workingDir = std::nullopt;
    unset.sshProfileId.reset();

    const Json emptyJson = empty.toJson();
    // The file keeps them apart as "" and null; writing both the same way would make one read back
    // as the other.
    EXPECT_EQ(emptyJson.at("workingDir"), "");
    EXPECT_EQ(emptyJson.at("sshProfileId"), "");
    EXPECT_TRUE(unset.toJson().at("workingDir").is_null());
    EXPECT_NE(empty, unset);
    EXPECT_EQ(Task::fromJson(Json::parse(emptyJson.dump())), empty);
    EXPECT_EQ(Task::fromJson(Json::parse(unset.toJson().dump())), unset);

    // Each comparison form is tried on both tasks, because a set empty text must equal QString()
    // and an unset one must not, whichever type stands on the right.
    EXPECT_TRUE(empty.workingDir == std::optional<QString>(QString()));
    EXPECT_FALSE(unset.workingDir == std::optional<QString>(QString()));
    EXPECT_TRUE(unset.workingDir == std::optional<QString>());
    EXPECT_FALSE(empty.workingDir == std::nullopt);
    EXPECT_TRUE(empty.workingDir == QString());
    EXPECT_FALSE(unset.workingDir == QString());

    // A copy shares the text; setting the copy's leaves the original as it was.
    Task copy = empty;
    copy.workingDir = QStringLiteral("/srv");
    EXPECT_EQ(empty.workingDir, QString());
    EXPECT_EQ(copy.workingDir.value_or(QString()), u"/srv");
}

// A copy of a task shares its lists until one of them changes its own.
TEST(TaskTest, aCopysListsChangeApartFromTheOriginal) {
    const Task original = sampleTask();
    Task copy = original;
    copy.encryptedEnv[0].second = QStringLiteral("changed");
    copy.tags.append(QStringLiteral("c"));
    // The sample has one dependency, so this leaves a list that was filled and then emptied, which
    // is needed for the comparison with a freshly assigned empty list below.
    copy.dependencies.removeLast();
    EXPECT_EQ(original.encryptedEnv[0].second, u"x");
    EXPECT_EQ(original.tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(original.dependencies.size(), 1);
    EXPECT_EQ(copy.encryptedEnv[0].second, u"changed");
    EXPECT_EQ(copy.tags.size(), 3);
    EXPECT_TRUE(copy.dependencies.isEmpty());

    // An emptied list is the same as one never set, in comparisons and in the file.
    Task unset = original;
    unset.dependencies = {};
    EXPECT_EQ(copy.dependencies, unset.dependencies);
    copy.tags.clear();
    EXPECT_EQ(copy.toJson().at("tags"), Json::array());
    EXPECT_EQ(copy.toJson().at("dependencies"), Json::array());
}

TEST(TaskTest, wrongTypesAndUnknownNamesFailTheBuild) {
    const Json good = sampleTask().toJson();
    // Each value goes into an otherwise good object. The big numbers need Json::parse to reach the
    // reader as they would from a file: 9223372036854775808 is one above the signed maximum, and
    // 18446744073709551615 would turn into -1 if it were simply cast. The dependency cases cover
    // an entry without parentTaskId and one with an unknown rule.
    const struct {
        const char* key;
        Json value;
    } cases[] = {
        {"enabled", "true"},       {"retryCount", 1.5},           {"retryCount", "3"},
        {"scheduleType", "daily"}, {"notifyMethod", "System"},    {"createdAt", "not a date"},
        {"tags", "a,b"},           {"encryptedEnv", {{"K", 1}}},  {"dependencies", {{{"rule", "success"}}}},
        {"name", nullptr},         {"dependencies", {{{"parentTaskId", "p"}, {"rule", "always"}}}},
        // Outside the signed 64-bit range: would wrap to a negative number.
        {"retryCount", Json::parse("9223372036854775808")}, {"retryInterval", Json::parse("18446744073709551615")},
        {"retryCount", Json::parse("-9223372036854775809")},
    };
    for (const auto& c : cases) {
        Json object = good;
        object[c.key] = c.value;
        EXPECT_THROW(Task::fromJson(object), Error) << c.key << " = " << c.value.dump();
    }
    // updatedAt is required, unlike the keys that may be missing, so its absence fails instead of
    // giving a default date.
    EXPECT_THROW(Task::fromJson(withoutKey(good, "updatedAt")), Error);
}

TEST(TaskTest, copyWithReplacesOnlyTheGivenValues) {
    const Task task = sampleTask();
    EXPECT_EQ(task.copyWith({}), task);

    // A value left out means "keep", so leaving out sshProfileId cannot remove it; the separate
    // clear flag does that.
    const Task local = task.copyWith({.clearSshProfileId = true});
    EXPECT_FALSE(local.sshProfileId);
    Task expected = task;
    expected.sshProfileId.reset();
    EXPECT_EQ(local, expected);

    // enabled is given as false, which must be told apart from not given. The expected task is
    // built from the original by hand, so a change to any other compared field also fails.
    const Task disabled = task.copyWith({.enabled = false, .updatedAt = DateTime(2030, 1, 1), .runTarget = QStringLiteral("local")});
    expected = task;
    expected.enabled = false;
    expected.updatedAt = DateTime(2030, 1, 1);
    expected.runTarget = QStringLiteral("local");
    EXPECT_EQ(disabled, expected);
}

TEST(TaskTest, newTaskStartsWithTheEditorDefaults) {
    const Task task;
    EXPECT_TRUE(task.id.isEmpty());
    EXPECT_TRUE(task.enabled);
    EXPECT_EQ(task.retryCount, 0);
    EXPECT_EQ(task.retryInterval, 0);
    EXPECT_TRUE(task.encryptedEnv.isEmpty());
    EXPECT_TRUE(task.dependencies.isEmpty());
    EXPECT_EQ(task.runTarget, u"local");
    EXPECT_FALSE(task.workingDir || task.runAt || task.sshProfileId);
}

TEST(EnumsTest, namesTextFormsAndLabels) {
    EXPECT_EQ(textForm(DependencyRule::completed), u"DependencyRule.completed");
    EXPECT_EQ(textForm(ExecutionStatus::success), u"ExecutionStatus.success");
    // Lookup goes by the exact member name without the type prefix that textForm adds; an unknown
    // name gives an absent result, not some default member.
    EXPECT_EQ(memberFromName<NotifyMethod>("bothWebhook"), NotifyMethod::bothWebhook);
    EXPECT_FALSE(memberFromName<NotifyMethod>("Both"));
    // Matched to the members by position, so the labels must follow the order of allMembers.
    const char16_t* labels[] = {u"システム通知のみ", u"Slackのみ", u"Discordのみ", u"LINEのみ", u"汎用Webhookのみ",
                                u"システム通知 + Slack", u"システム通知 + Discord", u"システム通知 + LINE",
                                u"システム通知 + 汎用Webhook", u"通知なし"};
    const auto methods = allMembers<NotifyMethod>();
    // Has to stop the test on a mismatch, since the loop below indexes both arrays by the same
    // count. A new member without a label here is caught at this line.
    ASSERT_EQ(methods.size(), std::size(labels));
    for (std::size_t i = 0; i < methods.size(); ++i)
        EXPECT_EQ(notifyMethodLabel(methods[i]), QString::fromUtf16(labels[i]));
}

// Keys beyond the text follow the text's keys, each only when on, so the text's reader, which reads keys by
// name and passes over any it does not know, loads the file as before.
TEST(TaskTest, catchUpAndConditionKeysAreWrittenLastAndOnlyWhenOn) {
    Task task = sampleTask();
    // The text with all three switches off, which each case extends. The word "require" in the
    // next check covers both condition keys at once.
    const QByteArray plain = QByteArray::fromStdString(task.toJson().dump());
    EXPECT_FALSE(plain.contains("catchUpMissed") || plain.contains("require"));
    const struct {
        bool catchUp, power, network;
        QByteArray tail;
    } cases[] = {
        {true, false, false, R"(,"catchUpMissed":true})"},
        {false, true, false, R"(,"requireAcPower":true})"},
        {false, false, true, R"(,"requireNetwork":true})"},
        {true, true, true, R"(,"catchUpMissed":true,"requireAcPower":true,"requireNetwork":true})"},
    };
    for (const auto& c : cases) {
        // The same task is used for each case, so all three switches are assigned every time;
        // otherwise one left on would leak into the next case.
        task.catchUpMissed = c.catchUp;
        task.requireAcPower = c.power;
        task.requireNetwork = c.network;
        const QByteArray written = QByteArray::fromStdString(task.toJson().dump());
        // Removes the closing brace of the plain text and adds the tail, which brings its own.
        // This fixes the position at the end and the order catchUpMissed, requireAcPower,
        // requireNetwork.
        EXPECT_EQ(written, plain.chopped(1) + c.tail);
        EXPECT_EQ(Task::fromJson(Json::parse(written.toStdString())), task);

        // Read as the text's reader reads it: its keys alone, whatever follows them.
        Json object = Json::parse(written.toStdString());
        object["someLaterKey"] = Json::array({1, 2});
        Task textOnly = Task::fromJson(object);
        // With the switches reset, everything else must equal the sample, which shows that neither
        // they nor the unknown key disturbed another field.
        textOnly.catchUpMissed = textOnly.requireAcPower = textOnly.requireNetwork = false;
        EXPECT_EQ(textOnly, sampleTask());
    }
}

TEST(TaskTest, aDoubtfulSwitchValueReadsAsOffAndBlocksNothing) {
    // Only a JSON true switches these on: the text "true" and the number 1 read as off. That is
    // looser than enabled, where the text "true" makes fromJson throw, so the two kinds of flag
    // cannot share one strict reader.
    for (const Json& value : {Json(nullptr), Json("true"), Json(1), Json::object(), Json(false)}) {
        Json object = sampleTask().toJson();
        object["catchUpMissed"] = value;
        object["requireAcPower"] = value;
        object["requireNetwork"] = value;
        const Task task = Task::fromJson(object);
        EXPECT_FALSE(task.catchUpMissed || task.requireAcPower || task.requireNetwork) << value.dump();
    }
}
