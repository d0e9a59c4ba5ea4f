#include "services/storage_service.h"

#include "fixtures/await_task.h"
#include "fixtures/test_files.h"
#include "utils/error.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::readFile;
using orvale::test::writeFile;

namespace {

Task makeTask(const QString& id, const QString& name) {
    Task task;
    task.id = id;
    task.name = name;
    task.command = QStringLiteral("echo ") + name;
    task.cronExpression = QStringLiteral("*/5 * * * *");
    task.createdAt = DateTime(2025, 1, 1, 8);
    task.updatedAt = DateTime(2025, 1, 1, 8);
    return task;
}

ExecutionLog makeLog(const QString& id, const QString& taskId) {
    ExecutionLog log;
    log.id = id;
    log.taskId = taskId;
    log.startedAt = DateTime(2025, 1, 31, 9);
    log.finishedAt = DateTime(2025, 1, 31, 9, 0, 1);
    log.exitCode = 0;
    log.stdout = QStringLiteral("ok ") + id;
    log.status = ExecutionStatus::success;
    return log;
}

QStringList idsOf(const QList<ExecutionLog>& logs) {
    QStringList ids;
    for (const auto& log : logs)
        ids.append(log.id);
    return ids;
}

// The message a failed coroutine carries, or empty when it did not fail.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

class StorageServiceTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_root.path() + QStringLiteral("/data/") + name; }
    QStringList taskFolder() const { return QDir(path(QStringLiteral("tasks"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name); }

    QTemporaryDir m_root;
    StorageService m_storage{m_root.path() + QStringLiteral("/data")};
};

// ---- tasks

TEST_F(StorageServiceTest, missingTaskFileLoadsEmptyAndTheFirstSaveCreatesBothForms) {
    EXPECT_TRUE(awaitTask(m_storage.loadTasks()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tasks.json"))));

    const QList<Task> tasks = {makeTask(QStringLiteral("b-id"), QStringLiteral("二番")),
                               makeTask(QStringLiteral("a-id"), QStringLiteral("一番"))};
    awaitTask(m_storage.saveTasks(tasks));

    const QByteArray file = readFile(path(QStringLiteral("tasks.json")));
    EXPECT_TRUE(file.startsWith(R"({"version":1,"tasks":[{"id":"b-id")")) << file.constData();
    EXPECT_FALSE(file.contains('\n'));
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("a-id.json"), QStringLiteral("b-id.json")}));
    EXPECT_EQ(readFile(path(QStringLiteral("tasks/a-id.json"))), QByteArray::fromStdString(tasks[1].toJson().dump()));
    EXPECT_EQ(awaitTask(m_storage.loadTasks()), tasks);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tasks.json.tmp"))));
}

TEST_F(StorageServiceTest, unusableTaskFilesFailWithTheLoadMessageAndStayUntouched) {
    const QString prefix = QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ");
    const QByteArray task = R"({"id":"x","name":"日次","command":"true","scheduleType":"cron","enabled":true,)"
                            R"("notifyMethod":"system","createdAt":"2025-01-01T00:00:00.000")";
    const struct {
        QByteArray content;
        QString message; // what follows the prefix; empty: only the prefix is checked
    } cases[] = {
        {R"({"version":1,"tasks":{}})", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。")},
        {R"({"version":1})", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。")},
        {R"({"tasks":[1]})", QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。")},
        {R"({"tasks":[)" + task + "}]}", QStringLiteral("タスク \"日次\" に必須項目 \"updatedAt\" が存在しません。")},
        {R"({"tasks":[{"command":"x"}]})", QStringLiteral("タスク \"不明\" に必須項目 \"id\" が存在しません。")},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","enabled":"yes"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","scheduleType":"hourly"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"someday"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","retryCount":1.5}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","encryptedEnv":{"K":1}}]})", {}},
        {R"([])", {}},
        {R"({"tasks":[)", {}},
        {"{\"tasks\":[],\"x\":\"\xff\xfe\"}", {}},
    };
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("tasks.json")), c.content);
        const QString message = failureOf(m_storage.loadTasks());
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
        EXPECT_GT(message.size(), prefix.size()) << c.content.constData();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, prefix + c.message);
        }
        EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), c.content);
    }
}

TEST_F(StorageServiceTest, lenientTimesAreReadAndWrittenBackInTheStoredForm) {
    writeFile(path(QStringLiteral("tasks.json")),
              R"({"tasks":[{"id":"x","name":"n","command":"c","scheduleType":"once","enabled":true,)"
              R"("notifyMethod":"none","runAt":"2025-01-31 09:00:00","createdAt":"2025-01-01T00:00:00Z",)"
              R"("updatedAt":"2025-01-01T00:00:00.5"}]})");
    const QList<Task> tasks = awaitTask(m_storage.loadTasks());
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].runTarget, u"local");
    awaitTask(m_storage.saveTasks(tasks));
    const QByteArray file = readFile(path(QStringLiteral("tasks.json")));
    EXPECT_TRUE(file.contains(R"("runAt":"2025-01-31T09:00:00.000")")) << file.constData();
    EXPECT_TRUE(file.contains(R"("updatedAt":"2025-01-01T00:00:00.500")")) << file.constData();
}

TEST_F(StorageServiceTest, mirrorFolderFollowsTheSavedList) {
    awaitTask(m_storage.saveTasks({makeTask(QStringLiteral("keep"), QStringLiteral("k")),
                                        makeTask(QStringLiteral("gone"), QStringLiteral("g"))}));
    writeFile(path(QStringLiteral("tasks/notes.txt")), "stray");
    writeFile(path(QStringLiteral("tasks/sub/inner.json")), "{}");

    awaitTask(m_storage.saveTasks({makeTask(QStringLiteral("keep"), QStringLiteral("k"))}));
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("keep.json"), QStringLiteral("sub")}));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("tasks/sub/inner.json"))));

    awaitTask(m_storage.saveTasks({}));
    EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), R"({"version":1,"tasks":[]})");
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("sub")}));
}

TEST_F(StorageServiceTest, idsThatAreNoPlainFileNameNeverReachOutsideTheTaskFolder) {
    writeFile(path(QStringLiteral("victim.json")), "precious");
    writeFile(m_root.path() + QStringLiteral("/victim.json"), "precious");
    const QList<Task> tasks = {makeTask(QStringLiteral("../victim"), QStringLiteral("a")),
                               makeTask(QStringLiteral("../../victim"), QStringLiteral("b")),
                               makeTask(QStringLiteral(".."), QStringLiteral("c")),
                               makeTask(QStringLiteral("."), QStringLiteral("d")),
                               makeTask(QString(), QStringLiteral("e")),
                               makeTask(QStringLiteral("a/b"), QStringLiteral("f")),
                               makeTask(QStringLiteral("fine"), QStringLiteral("g"))};
    testing::internal::CaptureStdout();
    awaitTask(m_storage.saveTasks(tasks));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(readFile(path(QStringLiteral("victim.json"))), "precious");
    EXPECT_EQ(readFile(m_root.path() + QStringLiteral("/victim.json")), "precious");
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("fine.json")}));
    EXPECT_NE(out.find("個別タスクファイルの保存に失敗しました: "), std::string::npos) << out;
    EXPECT_EQ(awaitTask(m_storage.loadTasks()).size(), tasks.size());
}

TEST_F(StorageServiceTest, aFailedWriteFailsTheSaveAndKeepsTheOldFile) {
    const QList<Task> old = {makeTask(QStringLiteral("old"), QStringLiteral("o"))};
    awaitTask(m_storage.saveTasks(old));
    const QByteArray before = readFile(path(QStringLiteral("tasks.json")));
    // Every write to /dev/full fails with "no space left on device".
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path(QStringLiteral("tasks.json.tmp"))));

    const QString message = failureOf(m_storage.saveTasks({makeTask(QStringLiteral("new"), QStringLiteral("n"))}));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), before);
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("old.json")}));
    EXPECT_EQ(awaitTask(m_storage.loadTasks()), old);
}

// ---- settings

TEST_F(StorageServiceTest, firstSettingsLoadCreatesTheDefaults) {
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), Settings::defaultSettings());
    EXPECT_EQ(readFile(path(QStringLiteral("settings.json"))),
              QByteArray::fromStdString(Settings::defaultSettings().toJson().dump()));
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), Settings::defaultSettings());
}

TEST_F(StorageServiceTest, settingsWithOnlyTheRequiredKeysTakeTheDefaults) {
    writeFile(path(QStringLiteral("settings.json")),
              R"({"version":3,"defaultNotifyMethod":"slack","defaultTimeout":1,"launchAtLogin":false,"theme":"light"})");
    Settings expected = Settings::defaultSettings();
    expected.version = 3;
    expected.defaultNotifyMethod = NotifyMethod::slack;
    expected.defaultTimeout = 1;
    expected.launchAtLogin = false;
    expected.theme = QStringLiteral("light");
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), expected);

    Settings changed = expected;
    changed.customExecutionPaths = {QStringLiteral("/opt/bin")};
    changed.encryptedEnv = {{QStringLiteral("TOKEN"), QStringLiteral("ENC")}};
    changed.geminiApiKey = QStringLiteral("KEY");
    awaitTask(m_storage.saveSettings(changed));
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), changed);
}

TEST_F(StorageServiceTest, unusableSettingsFailWithTheirMessagesAndAreNeverReplaced) {
    const QString prefix = QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ");
    const QString timeout = QStringLiteral("defaultTimeout の値は正の整数である必要があります。");
    const QString theme = QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。");
    const QString list = QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。");
    auto settings = [](const char* timeoutValue, const char* themeValue, const char* extra = "") {
        return QByteArray(R"({"version":1,"defaultNotifyMethod":"system","defaultTimeout":)") + timeoutValue +
               R"(,"launchAtLogin":true,"theme":)" + themeValue + extra + "}";
    };
    const struct {
        QByteArray content;
        QString message; // empty: only the prefix is checked
    } cases[] = {
        {settings("0", "\"dark\""), timeout},
        {settings("-5", "\"dark\""), timeout},
        {settings("30.5", "\"dark\""), timeout},
        {settings("\"600\"", "\"dark\""), timeout},
        {settings("null", "\"dark\""), timeout},
        {settings("600", "\"blue\""), theme},
        {settings("600", "\"Dark\""), theme},
        {settings("600", "5"), {}},
        {settings("600", "\"dark\"", R"(,"customExecutionPaths":"/usr/bin")"), list},
        {settings("600", "\"dark\"", R"(,"preventSleep":"yes")"), {}},
        {settings("600", "\"dark\"", R"(,"encryptedEnv":{"A":false})"), {}},
        {R"({"version":1,"defaultNotifyMethod":"system","defaultTimeout":600,"launchAtLogin":true})",
         QStringLiteral("設定ファイルに必須項目 \"theme\" が存在しません。")},
        {R"({"defaultTimeout":600})", QStringLiteral("設定ファイルに必須項目 \"version\" が存在しません。")},
        {settings("600", "\"dark\"").replace("system", "sometimes"), {}},
        {"[]", {}},
        {"{", {}},
    };
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("settings.json")), c.content);
        const QString message = failureOf(m_storage.loadSettings());
        EXPECT_TRUE(message.startsWith(prefix)) << c.content.constData() << " -> " << message.toStdString();
        EXPECT_GT(message.size(), prefix.size());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, prefix + c.message) << c.content.constData();
        }
        EXPECT_EQ(readFile(path(QStringLiteral("settings.json"))), c.content);
    }
}

// ---- logs

TEST_F(StorageServiceTest, logsAreStoredNewestFirst) {
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("1"), QStringLiteral("a"))));
    const Json first = Json::parse(readFile(path(QStringLiteral("logs.json"))).toStdString());
    ASSERT_TRUE(first.is_array());
    EXPECT_EQ(first.size(), 1u);

    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("2"), QStringLiteral("b"))));
    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("3"), QStringLiteral("a"))));
    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    EXPECT_EQ(idsOf(logs), QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(logs[2], makeLog(QStringLiteral("1"), QStringLiteral("a")));

    // A second storage reads the file cold, sees the same, and writes its entry in front of the old text.
    StorageService fresh(m_root.path() + QStringLiteral("/data"));
    EXPECT_EQ(awaitTask(fresh.loadLogs()), logs);
    awaitTask(fresh.saveLog(makeLog(QStringLiteral("4"), QStringLiteral("c"))));
    awaitTask(fresh.saveLog(makeLog(QStringLiteral("5"), QStringLiteral("c"))));
    const QByteArray written = readFile(path(QStringLiteral("logs.json")));
    EXPECT_EQ(written, QByteArray::fromStdString(Json::parse(written.toStdString()).dump())) << "not compact";
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
              QStringList({QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                           QStringLiteral("1")}));
}

TEST_F(StorageServiceTest, logsSavedAtTheSameMomentAreAllKept) {
    std::vector<QCoro::Task<>> saves;
    for (int i = 0; i < 20; ++i)
        saves.push_back(m_storage.saveLog(makeLog(QString::number(i), QStringLiteral("t"))));
    for (auto& save : saves)
        awaitTask(std::move(save));
    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    ASSERT_EQ(logs.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(logs[i].id, QString::number(19 - i));
}

TEST_F(StorageServiceTest, clearingRemovesOneTasksLogsOrAll) {
    for (const char* id : {"1", "2", "3", "4"})
        awaitTask(m_storage.saveLog(makeLog(QString::fromLatin1(id), QString::fromLatin1(id[0] % 2 ? "odd" : "even"))));
    awaitTask(m_storage.clearLogs(QStringLiteral("odd")));
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("4"), QStringLiteral("2")}));

    writeFile(path(QStringLiteral("logs.json")), "not json");
    awaitTask(m_storage.clearLogs(std::nullopt));
    EXPECT_EQ(readFile(path(QStringLiteral("logs.json"))), "[]");
}

TEST_F(StorageServiceTest, aDamagedLogFileLoadsEmptyAndIsReplacedByTheNextSave) {
    const QByteArray damaged =
        R"([{"id":"1","taskId":"t","startedAt":"2025-01-31T09:00:00.000","stdout":"","status":"success"}])";
    writeFile(path(QStringLiteral("logs.json")), damaged);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QString::fromStdString(err),
              QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ログ項目に必須フィールド \"stderr\" が不足しています。\n"));
    EXPECT_EQ(readFile(path(QStringLiteral("logs.json"))), damaged);

    for (const QByteArray& other : {QByteArray("{}"), QByteArray("[1]"), QByteArray("[{\"id\":\"\xff\"}]")}) {
        writeFile(path(QStringLiteral("logs.json")), other);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("実行ログの読み込みに失敗しました（初期化されます）: "), std::string::npos);
    }

    testing::internal::CaptureStderr();
    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("new"), QStringLiteral("t"))));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("new")}));
}

TEST_F(StorageServiceTest, aLogFileChangedElsewhereIsReadAgain) {
    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("1"), QStringLiteral("t"))));
    EXPECT_EQ(awaitTask(m_storage.loadLogs()).size(), 1);

    // Rewritten in place by another program, pretty-printed: the next save still writes one valid array.
    const QByteArray foreign = "[\n  " + QByteArray::fromStdString(makeLog(QStringLiteral("x"), QStringLiteral("t")).toJson().dump(2)) +
                               ",\n  " + QByteArray::fromStdString(makeLog(QStringLiteral("y"), QStringLiteral("t")).toJson().dump()) + "\n]\n";
    writeFile(path(QStringLiteral("logs.json")), foreign);
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("x"), QStringLiteral("y")}));

    awaitTask(m_storage.saveLog(makeLog(QStringLiteral("2"), QStringLiteral("t"))));
    const QByteArray written = readFile(path(QStringLiteral("logs.json")));
    EXPECT_EQ(written, QByteArray::fromStdString(Json::parse(written.toStdString()).dump())) << "not compact";
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
              QStringList({QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("y")}));
}

// ---- SSH profiles

TEST_F(StorageServiceTest, profilesRoundTrip) {
    EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
    SshProfile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("本番");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = 2222;
    profile.username = QStringLiteral("me");
    profile.authType = QStringLiteral("privateKey");
    profile.encryptedPrivateKey = QStringLiteral("ENC");
    awaitTask(m_storage.saveSshProfiles({profile}));
    EXPECT_FALSE(readFile(path(QStringLiteral("ssh_profiles.json"))).contains("encryptedPassword"));
    EXPECT_TRUE(readFile(path(QStringLiteral("ssh_profiles.json"))).startsWith(R"({"version":1,"profiles":[{"id":"p1")"));
    EXPECT_EQ(awaitTask(m_storage.loadSshProfiles()), QList<SshProfile>({profile}));
}

TEST_F(StorageServiceTest, unusableProfileFilesLoadEmptyWithTheConsoleLine) {
    const QString prefix = QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ");
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {R"({"version":1})", QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。")},
        {R"({"profiles":{}})", QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。")},
        {R"({"profiles":["x"]})", QStringLiteral("プロファイルデータが不正です。")},
        {R"({"profiles":[{"id":"p","name":"web","host":"h","username":"u","authType":"password"}]})",
         QStringLiteral("プロファイル \"web\" に必須項目 \"port\" が存在しません。")},
        {R"({"profiles":[{"id":"p"}]})", QStringLiteral("プロファイル \"不明\" に必須項目 \"name\" が存在しません。")},
        {R"({"profiles":[{"id":"p","name":"n","host":"h","port":"22","username":"u","authType":null}]})", {}},
        {"nonsense", {}},
    };
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("ssh_profiles.json")), c.content);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(out.startsWith(prefix)) << out.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(out, prefix + c.message + u'\n');
        }
        EXPECT_EQ(readFile(path(QStringLiteral("ssh_profiles.json"))), c.content);
    }
}

} // namespace
