// Measures what a person waits for when Orvale starts with a full data folder: the time until the program has
// loaded everything and says it runs, its peak memory then, and its resident memory a second later; for the
// first start (which makes the data folder a git repository) and for later starts.
// Run by hand: startup_bench [tasks] [logs] [starts] (default 200 tasks, 100000 logs, 5 starts). The window
// is drawn offscreen.
#include "models/settings.h"
#include "models/task.h"
#include "anchors.h"
#include "sample_data.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvale;

namespace {

struct Start {
    double readyMs = 0;
    double peakMegabytes = 0;
    double idleMegabytes = 0; // resident a second after loading
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Enabled daily tasks, so every one is scheduled; no sleep inhibitor and no heartbeat to keep out of the
// figures.
void writeDataFolder(const QString& folder, int taskCount, int logCount) {
    Json tasks = Json::array();
    for (int i = 0; i < taskCount; ++i) {
        Task task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.name = QStringLiteral("バックアップ %1").arg(i);
        task.command = QStringLiteral("rsync -a ~/docs /mnt/backup/%1").arg(i);
        task.cronExpression = QStringLiteral("%1 3 * * *").arg(i % 60);
        task.notifyMethod = NotifyMethod::none;
        task.createdAt = DateTime(2026, 1, 1);
        task.updatedAt = DateTime(2026, 1, 1);
        tasks.push_back(task.toJson());
    }
    writeFile(folder + QStringLiteral("/tasks.json"), json::dump(Json{{"version", 1}, {"tasks", tasks}}));
    Settings settings;
    settings.preventSleep = false;
    settings.executeMissedTasksOnWake = false;
    writeFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
    bench::writeLogsFile(folder, logCount);
}

// A memory line of /proc/<pid>/status ("VmHWM", "VmRSS") in megabytes.
double statusMegabytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

Start startOnce(const QString& folder) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(ORVALE_BINARY), {QStringLiteral("--data-dir"), folder});
    Start start;
    if (program.waitForReadyRead(60000) &&
        program.readAllStandardOutput().startsWith("Orvale is running on")) {
        start.readyMs = timer.nsecsElapsed() / 1e6;
        start.peakMegabytes = statusMegabytes(program.processId(), "VmHWM");
        QThread::sleep(1);
        start.idleMegabytes = statusMegabytes(program.processId(), "VmRSS");
    }
    program.terminate();
    program.waitForFinished(10000);
    return start;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 200;
    const int logCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int starts = std::max(2, argc > 3 ? std::atoi(argv[3]) : 5);
    QTemporaryDir folder;
    writeDataFolder(folder.path(), taskCount, logCount);
    std::printf("%d tasks, %d logs (logs.json %.1f MB)\n", taskCount, logCount,
                QFile(folder.path() + QStringLiteral("/logs.json")).size() / 1e6);
    const bench::Anchors anchors =
        bench::measureAnchors(QFile::encodeName(folder.path() + QStringLiteral("/logs.json")));
    bench::printAnchors(anchors);

    const Start first = startOnce(folder.path());
    std::printf("first start (git repository made): ready after %.0f ms, peak memory %.0f MB, idle %.0f MB\n",
                first.readyMs, first.peakMegabytes, first.idleMegabytes);
    std::vector<Start> later;
    for (int i = 1; i < starts; ++i)
        later.push_back(startOnce(folder.path()));
    std::sort(later.begin(), later.end(),
              [](const Start& a, const Start& b) { return a.readyMs < b.readyMs; });
    const Start& median = later[later.size() / 2];
    std::printf("later starts: median ready after %.0f ms (best %.0f, worst %.0f), peak memory %.0f MB, idle "
                "%.0f MB\n",
                median.readyMs, later.front().readyMs, later.back().readyMs, median.peakMegabytes,
                median.idleMegabytes);
    std::printf("median start against the anchors: %.1fx the raw read, %.2fx the DOM parse, %.2fx the walk; peak "
                "%.2fx the DOM parse's, %.2fx the walk's\n",
                median.readyMs / anchors.read.milliseconds, median.readyMs / anchors.parse.milliseconds,
                median.readyMs / anchors.walk.milliseconds, median.peakMegabytes / anchors.parse.peakMegabytes,
                median.peakMegabytes / anchors.walk.peakMegabytes);
    return first.readyMs > 0 && median.readyMs > 0 ? 0 : 1;
}
