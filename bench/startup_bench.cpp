// Measures what a person waits for when Orvale starts with a full data folder: the time until the program has
// loaded everything and says it runs, its peak memory then, and its resident memory a second later; for the
// first start (which makes the data folder a git repository) and for later starts.
// Run by hand: startup_bench [tasks] [logs] [starts] [program...] (default 1000 tasks, 100000 logs, 7 starts:
// the first and six later ones). Further programs (another build, or a script that starts one) take turns
// with this build on the same folder, so their figures are measured side by side. Drawn offscreen.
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
#include <cstdlib>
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

Start startOnce(const QString& path, const QString& folder) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    program.start(path, {QStringLiteral("--data-dir"), folder});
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

// The goals a start is held to, with 1,000 tasks and 100,000 runs.
// The goals with 100,000 runs, and with a history of a million.
struct Goals {
    double readyMs;
    double peakMegabytes;
};
Goals goalsFor(int logCount) {
    return logCount >= 1000000 ? Goals{800, 300} : Goals{400, 120};
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The first start (which makes the data folder a git repository) apart; of the later ones the median.
bool report(const QString& program, const Start& first, std::vector<Start> later, const Goals& goals,
            const bench::Anchors& anchors) {
    std::sort(later.begin(), later.end(),
              [](const Start& a, const Start& b) { return a.readyMs < b.readyMs; });
    const Start& median = later[later.size() / 2];
    double peak = 0;
    for (const Start& start : later)
        peak = std::max(peak, start.peakMegabytes);
    std::printf("%s\n", qPrintable(program));
    std::printf(
        "  first start (git repository made): ready after %.0f ms, peak memory %.0f MB, idle %.0f MB\n",
        first.readyMs, first.peakMegabytes, first.idleMegabytes);
    std::printf(
        "  later starts: ready after median %.0f ms over %zu (best %.0f, worst %.0f); goal %.0f ms: %s\n",
        median.readyMs, later.size(), later.front().readyMs, later.back().readyMs, goals.readyMs,
        verdict(median.readyMs <= goals.readyMs));
    std::printf("  later starts: peak memory at most %.0f MB (median %.0f), idle %.0f MB; goal %.0f MB: %s\n",
                peak, median.peakMegabytes, median.idleMegabytes, goals.peakMegabytes,
                verdict(peak <= goals.peakMegabytes));
    std::printf("  median start against the anchors: %.1fx the raw read, %.2fx the DOM parse, %.2fx the walk; "
                "peak %.2fx the DOM parse's, %.2fx the walk's\n",
                median.readyMs / anchors.read.milliseconds, median.readyMs / anchors.parse.milliseconds,
                median.readyMs / anchors.walk.milliseconds, peak / anchors.parse.peakMegabytes,
                peak / anchors.walk.peakMegabytes);
    return first.readyMs > 0 && later.front().readyMs > 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int logCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int starts = std::max(2, argc > 3 ? std::atoi(argv[3]) : 7);
    QStringList programs{QStringLiteral(ORVALE_BINARY)};
    for (int i = 4; i < argc; ++i)
        programs.append(QString::fromLocal8Bit(argv[i]));
    QTemporaryDir folder;
    writeDataFolder(folder.path(), taskCount, logCount);
    std::printf("%d tasks, %d logs (logs.json %.1f MB)\n", taskCount, logCount,
                QFile(folder.path() + QStringLiteral("/logs.json")).size() / 1e6);
    const bench::Anchors anchors =
        bench::measureAnchors(QFile::encodeName(folder.path() + QStringLiteral("/logs.json")));
    bench::printAnchors(anchors);

    // Each program makes its own first start on a copy without the repository; then they take turns.
    std::vector<Start> first;
    for (const QString& program : programs) {
        QTemporaryDir fresh;
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            QFile::copy(folder.path() + u'/' + name, fresh.path() + u'/' + name);
        first.push_back(startOnce(program, fresh.path()));
    }
    startOnce(programs.front(), folder.path()); // makes the shared folder's repository
    std::vector<std::vector<Start>> later(programs.size());
    for (int i = 1; i < starts; ++i)
        for (qsizetype p = 0; p < programs.size(); ++p)
            later[p].push_back(startOnce(programs[p], folder.path()));
    bool ok = true;
    for (qsizetype p = 0; p < programs.size(); ++p)
        ok = report(programs[p], first[p], later[p], goalsFor(logCount), anchors) && ok;
    return ok ? 0 : 1;
}
