#include "fixtures/sample_task.h"
#include "fixtures/test_files.h"
#include "models/settings.h"
#include "models/task.h"
#include "utils/json.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace orvale {
namespace {

using namespace test;

// Every second a run is stored, and once tasks fall due, run and are disabled (tasks.json and its per-task
// copies rewritten), so a kill lands in the middle of some write most of the time.
void writeBusyFolder(const QString& folder) {
    QList<Task> tasks;
    for (int i = 0; i < 3; ++i) {
        Task every = sampleTask(QStringLiteral("every%1").arg(i), QStringLiteral("seq 1 2000"));
        every.cronExpression = QStringLiteral("* * * * * *");
        tasks.append(every);
    }
    const qint64 nowMicros = DateTime::now().toInstantMicros();
    for (int i = 0; i < 8; ++i) {
        Task once = sampleTask(QStringLiteral("once%1").arg(i), QStringLiteral("echo once"));
        once.scheduleType = ScheduleType::once;
        once.cronExpression.reset();
        once.runAt = DateTime::fromInstantMicros(nowMicros + (200 + 150 * i) * 1000);
        tasks.append(once);
    }
    Json array = Json::array();
    for (const Task& task : tasks)
        array.push_back(task.toJson());
    writeFile(folder + QStringLiteral("/tasks.json"), json::dump(Json{{"version", 1}, {"tasks", array}}));
    Settings settings;
    settings.preventSleep = false;
    settings.executeMissedTasksOnWake = false;
    writeFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
}

// The files of the folder that must parse whole, whatever moment the program died at.
QStringList unparseableJsonFiles(const QString& folder) {
    QStringList damaged;
    QDirIterator files(folder, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("/.git/")))
            continue;
        if (!Json::accept(readFile(path).toStdString()))
            damaged.append(path);
    }
    return damaged;
}

TEST(KillTest, everyJsonFileParsesAfterAKillAtAnyMoment) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    QDir().mkpath(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));

    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        writeBusyFolder(folder);
        QProcess engine;
        engine.setProcessEnvironment(environment);
        engine.start(QStringLiteral(ORVALE_BINARY),
                     {QStringLiteral("--headless"), QStringLiteral("--data-dir"), folder});
        ASSERT_TRUE(engine.waitForStarted());
        QThread::msleep(QRandomGenerator::global()->bounded(150, 1500));
        ::kill(pid_t(engine.processId()), SIGKILL);
        ASSERT_TRUE(engine.waitForFinished(5000));
        EXPECT_EQ(unparseableJsonFiles(folder), QStringList());
    }

    // What the kills left loads as the program loads it, the journal included.
    QProcess check;
    check.setProcessEnvironment(environment);
    check.start(QStringLiteral(ORVALE_BINARY), {QStringLiteral("--data-dir"), folder, QStringLiteral("check")});
    ASSERT_TRUE(check.waitForFinished(30000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << out.toStdString() << check.readAllStandardError().toStdString();
    // The rounds did write: runs were stored and the per-task copies exist.
    EXPECT_TRUE(out.contains(QStringLiteral("logs.json: ")) && !out.contains(QStringLiteral("logs.json: 0 logs")))
        << out.toStdString();
    EXPECT_FALSE(QDir(folder + QStringLiteral("/tasks")).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace orvale
