/*
 * Pins the export of run logs: the CSV and JSON documents, the file name, the choice of folder,
 * and the complete path from logs to a file on disk. The first tests call the text and naming
 * functions directly with fixed logs. The file tests then redirect the platform's Downloads
 * folder, run exportToFile to its end and compare the file's bytes with what toCsv or toJson gives
 * for the same logs.
 */
#include "utils/log_exporter.h"

#include "fixtures/await_task.h"
#include "fixtures/test_files.h"
#include "utils/error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::readFile;
using orvale::test::writeFile;

namespace {

// The id matches the taskId of the logs below; the name is the part that the tests vary, since it
// appears in the CSV rows and the file name.
Task taskNamed(const QString& name) {
    Task task;
    task.id = QStringLiteral("t1");
    task.name = name;
    task.command = QStringLiteral("echo hi");
    return task;
}

// Start and end lie 1.5 seconds apart, which is the 1500 in the duration column of the CSV.
ExecutionLog finishedLog() {
    ExecutionLog log;
    log.id = QStringLiteral("l1");
    log.taskId = QStringLiteral("t1");
    log.startedAt = DateTime(2025, 1, 31, 9, 0, 0);
    log.finishedAt = DateTime(2025, 1, 31, 9, 0, 1, 500000);
    log.exitCode = 0;
    log.stdout = QStringLiteral("完了");
    log.status = ExecutionStatus::success;
    return log;
}

// finishedAt and exitCode stay unset. CSV then writes null for the exit code and 0 for the
// duration, and JSON writes null for both fields. The start has microseconds, so it is written
// with six fraction digits.
ExecutionLog runningLog() {
    ExecutionLog log;
    log.id = QStringLiteral("l2");
    log.taskId = QStringLiteral("t1");
    log.startedAt = DateTime(2025, 1, 31, 8, 59, 58, 123456);
    log.stdout = QStringLiteral("partial");
    log.status = ExecutionStatus::running;
    return log;
}

// Ends with a line break, so rows can follow directly and an export without runs is just this
// line. Error output comes before standard output here, the other way round than in the JSON.
const QString kHeader =
    QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n");

TEST(LogExporterTest, CsvHasTheHeaderAndOneLinePerRunInTheGivenOrder) {
    ExecutionLog failed = finishedLog();
    failed.id = QStringLiteral("l3");
    failed.exitCode = 2;
    failed.status = ExecutionStatus::failed;
    failed.stderr = QStringLiteral("boom");
    failed.stdout.clear();

    // The running log started first but is passed second, and it stays second: rows are not sorted
    // by time.
    EXPECT_EQ(
        LogExporter::toCsv({finishedLog(), runningLog(), failed}, taskNamed(QStringLiteral("バックアップ"))),
        kHeader + QStringLiteral("2025-01-31T09:00:00.000,バックアップ,success,0,1500,,完了\n"
                                 "2025-01-31T08:59:58.123456,バックアップ,running,null,0,,partial\n"
                                 "2025-01-31T09:00:00.000,バックアップ,failed,2,1500,boom,\n"));
    EXPECT_EQ(LogExporter::toCsv({}, taskNamed(QStringLiteral("x"))), kHeader);
}

TEST(LogExporterTest, CsvQuotesOnlyValuesWithCommaLineBreakOrQuote) {
    struct Case {
        QString value;
        QString written;
    };
    // A comma, a line feed, a carriage return or a double quote puts the value in quotes, and
    // inner quotes are doubled: say "hi" becomes "say ""hi""". Tabs and single quotes change
    // nothing.
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QString(), QString()},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("one\ntwo"), QStringLiteral("\"one\ntwo\"")},
        {QStringLiteral("one\rtwo"), QStringLiteral("\"one\rtwo\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("tab\tand 'single'"), QStringLiteral("tab\tand 'single'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        ExecutionLog log = finishedLog();
        // The same value goes into the task name and both outputs, so quoting is checked in each
        // column that holds free text.
        log.stdout = c.value;
        log.stderr = c.value;
        EXPECT_EQ(LogExporter::toCsv({log}, taskNamed(c.value)),
                  kHeader + QStringLiteral("2025-01-31T09:00:00.000,") + c.written +
                      QStringLiteral(",success,0,1500,") + c.written + u',' + c.written + u'\n');
    }
}

TEST(LogExporterTest, JsonIsPrettyWithTwoSpacesAndUnescapedText) {
    ExecutionLog finished = finishedLog();
    finished.stdout = QStringLiteral("完了 \"ok\" C:\\tmp\nnext\x01");

    EXPECT_EQ(LogExporter::toJson({finished, runningLog()}),
              QStringLiteral("[\n"
                             "  {\n"
                             "    \"id\": \"l1\",\n"
                             "    \"taskId\": \"t1\",\n"
                             "    \"startedAt\": \"2025-01-31T09:00:00.000\",\n"
                             "    \"finishedAt\": \"2025-01-31T09:00:01.500\",\n"
                             "    \"exitCode\": 0,\n"
                             "    \"stdout\": \"完了 \\\"ok\\\" C:\\\\tmp\\nnext\\u0001\",\n"
                             "    \"stderr\": \"\",\n"
                             "    \"status\": \"success\"\n"
                             "  },\n"
                             "  {\n"
                             "    \"id\": \"l2\",\n"
                             "    \"taskId\": \"t1\",\n"
                             "    \"startedAt\": \"2025-01-31T08:59:58.123456\",\n"
                             "    \"finishedAt\": null,\n"
                             "    \"exitCode\": null,\n"
                             "    \"stdout\": \"partial\",\n"
                             "    \"stderr\": \"\",\n"
                             "    \"status\": \"running\"\n"
                             "  }\n"
                             "]"));
    EXPECT_EQ(LogExporter::toJson({}), QStringLiteral("[]"));
}

TEST(LogExporterTest, FileNameReplacesOnlyCharactersFilesCannotHold) {
    struct Case {
        ExportFormat format;
        QString taskName;
        QString fileName;
    };
    // Each forbidden character turns into one underscore, so nine of them give nine. Spaces, dots,
    // parentheses and Japanese text are kept.
    const Case cases[] = {
        {ExportFormat::csv, QStringLiteral("a/b:c"), QStringLiteral("orvale_log_a_b_c_1700000000123.csv")},
        {ExportFormat::json, QStringLiteral("\\/:*?\"<>|"),
         QStringLiteral("orvale_log_") + QString(9, u'_') + QStringLiteral("_1700000000123.json")},
        {ExportFormat::csv, QStringLiteral("夜間 バックアップ.v2 (db)"),
         QStringLiteral("orvale_log_夜間 バックアップ.v2 (db)_1700000000123.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskName.toStdString());
        // The timestamp is passed in here, which makes the complete name predictable.
        EXPECT_EQ(LogExporter::_fileName(c.format, c.taskName, 1700000000123), c.fileName);
    }
    // A long task name is not shortened; all 300 characters reach the file name.
    const QString longName(300, u'x');
    EXPECT_EQ(LogExporter::_fileName(ExportFormat::csv, longName, 1),
              QStringLiteral("orvale_log_") + longName + QStringLiteral("_1.csv"));
}

TEST(LogExporterTest, DownloadsIsUsedAndDocumentsWhenNoDownloadsIsReported) {
    // The documents folder is used only when the first argument is empty.
    EXPECT_EQ(
        LogExporter::_exportFolder(QStringLiteral("/home/u/Downloads"), QStringLiteral("/home/u/Documents")),
        QStringLiteral("/home/u/Downloads"));
    EXPECT_EQ(LogExporter::_exportFolder(QString(), QStringLiteral("/home/u/Documents")),
              QStringLiteral("/home/u/Documents"));
}

// Points the platform's Downloads folder somewhere of the test's own (the test main gave us a private home).
class LogExporterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(downloads.isValid());
        // The subfolder is only named here, not created, so the successful exports also cover a
        // Downloads folder that the test has not made.
        pointDownloadsAt(downloads.filePath(QStringLiteral("Downloads")));
    }

    // The settings file lies outside the temporary folder, so it needs removing by hand, or later
    // tests would still be sent to this test's Downloads.
    void TearDown() override { QFile::remove(userDirsFile()); }

    // On Linux Qt looks up the Downloads folder in this file, below XDG_CONFIG_HOME, which
    // therefore has to be set before these tests run.
    static QString userDirsFile() {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    }

    // May be called again within a test to move Downloads elsewhere, as the failure test does
    // after SetUp.
    static void pointDownloadsAt(const QString& folder) {
        writeFile(userDirsFile(), "XDG_DOWNLOAD_DIR=\"" + folder.toUtf8() + "\"\n");
    }

    QTemporaryDir downloads;
};

TEST_F(LogExporterFileTest, WritesTheDocumentIntoDownloadsAndReturnsItsPath) {
    struct Case {
        ExportFormat format;
        QList<ExecutionLog> logs;
        QString document;
        const char* extension;
    };
    const Task task = taskNamed(QStringLiteral("db/backup"));
    const QList<ExecutionLog> logs = {finishedLog(), runningLog()};
    const Case cases[] = {
        {ExportFormat::csv, logs, LogExporter::toCsv(logs, task), ".csv"},
        {ExportFormat::json, logs, LogExporter::toJson(logs), ".json"},
        {ExportFormat::csv, {}, kHeader, ".csv"},
        {ExportFormat::json, {}, QStringLiteral("[]"), ".json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The export stamps the file name with its own clock reading, so the test can only check
        // that it falls between the readings before and after.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString path = awaitTask(LogExporter::exportToFile(c.format, c.logs, task));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QFileInfo file(path);
        EXPECT_EQ(file.path(), downloads.filePath(QStringLiteral("Downloads")));
        const QString name = file.fileName();
        ASSERT_TRUE(name.startsWith(QStringLiteral("orvale_log_db_backup_"))) << name.toStdString();
        ASSERT_TRUE(name.endsWith(QString::fromLatin1(c.extension))) << name.toStdString();
        // The prefix orvale_log_db_backup_ has 21 characters, the slash of the task name having
        // become an underscore. What remains before the extension is the timestamp; text that is
        // no number would convert to 0 and fail the check against the earlier reading.
        const qint64 milliseconds =
            name.mid(21, name.size() - 21 - qsizetype(qstrlen(c.extension))).toLongLong();
        EXPECT_GE(milliseconds, before);
        EXPECT_LE(milliseconds, after);
        EXPECT_EQ(readFile(path), c.document.toUtf8()); // UTF-8 without a byte order mark
        QFile::remove(path);
    }
}

TEST_F(LogExporterFileTest, AnUnwritableFolderFailsWithTheFilesError) {
    // A regular file stands where a parent folder is needed, so creating the folder fails even for
    // a user whom permissions would not stop.
    const QString blocker = downloads.filePath(QStringLiteral("not-a-folder"));
    writeFile(blocker, "file");
    pointDownloadsAt(blocker + QStringLiteral("/Downloads"));

    try {
        awaitTask(
            LogExporter::exportToFile(ExportFormat::json, {finishedLog()}, taskNamed(QStringLiteral("x"))));
        // Reached only when the export finished without throwing.
        FAIL() << "the export did not fail";
    } catch (const Error& error) {
        // The wording comes from the failed file operation and can vary, so only its presence is
        // checked.
        EXPECT_FALSE(error.message().isEmpty());
    }
}

} // namespace
