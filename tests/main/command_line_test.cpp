#include "fixtures/test_files.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using orvale::test::writeFile;

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real program with the given arguments and environment additions.
Result runOrvale(const QStringList& arguments, const QStringList& environment = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVALE_BINARY), arguments);
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray taskJson(const char* id) {
    return QByteArray(R"({"id":")") + id +
           R"(","name":"n","command":"true","scheduleType":"cron","cronExpression":"* * * * *","enabled":true,)"
           R"("notifyMethod":"none","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"})";
}

} // namespace

TEST(CommandLineTest, checkReportsEveryFileOfAGoodFolder) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/tasks.json"),
              "{\"version\":1,\"tasks\":[" + taskJson("a") + "," + taskJson("b") + "," + taskJson("c") + "]}");
    writeFile(dir.path() + QStringLiteral("/logs.json"), "[]");

    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("tasks.json: 3 tasks\n"
                                         "settings.json: created with defaults, theme dark, timeout 600 s\n"
                                         "logs.json: 0 logs\n"
                                         "ssh_profiles.json: 0 profiles\n"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/settings.json")));

    // The environment names the folder when no option does.
    const Result again = runOrvale({QStringLiteral("check")}, {QStringLiteral("ORVALE_DATA_DIR=") + dir.path()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("tasks.json: 3 tasks\nsettings.json: theme dark")));
}

TEST(CommandLineTest, checkPrintsTheSystemsOwnMessagesAndFailsOnAnUnloadableFile) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/tasks.json"), R"({"version":1,"tasks":{}})");
    writeFile(dir.path() + QStringLiteral("/settings.json"), R"({"version":1})");
    writeFile(dir.path() + QStringLiteral("/logs.json"), "[{]");

    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = result.out.split(u'\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("tasks.json: タスク定義ファイルの読み込みに失敗しました: "
                                       "タスク定義ファイルのルートフォーマットが不正です。"));
    EXPECT_EQ(lines[1], QStringLiteral("settings.json: 設定ファイルの読み込みまたは解析に失敗しました: "
                                       "設定ファイルに必須項目 \"defaultNotifyMethod\" が存在しません。"));
    EXPECT_EQ(lines[2], QStringLiteral("logs.json: 0 logs"));
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ")))
        << result.err.toStdString();
}

TEST(CommandLineTest, aDamagedLogFileAloneDoesNotFailTheCheck) {
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/logs.json"), "{}");
    const Result result = runOrvale({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains(QStringLiteral("logs.json: 0 logs\n")));
    EXPECT_TRUE(result.err.contains(QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ")));
}

TEST(CommandLineTest, versionAndUnknownCommands) {
    const Result version = runOrvale({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Orvale "))) << version.out.toStdString();

    const Result unknown = runOrvale({QStringLiteral("frobnicate")});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("frobnicate")));
}
