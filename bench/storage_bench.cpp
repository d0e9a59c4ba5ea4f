// Measures the log store at a given history size: a cold load of the compact list (time and resident memory),
// saveLog (an append to the journal) beside the floor of appending the same record with a sync, the bytes a
// save writes, and one fold of the journal into logs.json. Run by hand: storage_bench [logs...] (default
// 100000 1000000).
#include "sample_data.h"
#include "services/storage_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace orvale;

namespace {

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// A memory line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
double ownMegabytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The floor: appending the same record to a file and syncing it.
double appendFloorMs(const QString& folder, const QByteArray& record) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/floor.journal"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    QElapsedTimer timer;
    timer.start();
    if (fd < 0 || ::write(fd, record.constData(), size_t(record.size())) != record.size() ||
        ::fdatasync(fd) != 0)
        std::perror("append");
    const double ms = timer.nsecsElapsed() / 1e6;
    ::close(fd);
    return ms;
}

QCoro::Task<> measure(int count) {
    QTemporaryDir folder;
    bench::writeLogsFile(folder.path(), count);
    const QString logsPath = folder.path() + QStringLiteral("/logs.json");
    const QString journalPath = folder.path() + QStringLiteral("/logs.journal");
    std::printf("== %d runs, logs.json %.1f MB\n", count, QFileInfo(logsPath).size() / 1e6);

    StorageService storage(folder.path());
    const double before = ownMegabytes("VmRSS");
    QElapsedTimer timer;
    timer.start();
    LogList logs = co_await storage.loadLogList();
    const double coldMs = timer.nsecsElapsed() / 1e6;
    std::printf("cold load: %.0f ms (%lld runs); resident +%.0f MB (now %.0f MB, peak %.0f MB)\n", coldMs,
                static_cast<long long>(logs.size()), ownMegabytes("VmRSS") - before, ownMegabytes("VmRSS"),
                ownMegabytes("VmHWM"));
    logs = {};

    const QByteArray record = json::dump(bench::sampleLog(count).toJson()) + '\n';
    std::vector<double> saves, floor;
    const qint64 historyBefore = QFileInfo(logsPath).size();
    for (int i = 0; i < 200; ++i) {
        timer.restart();
        co_await storage.saveLog(bench::sampleLog(count + i));
        saves.push_back(timer.nsecsElapsed() / 1e6);
        floor.push_back(appendFloorMs(folder.path(), record));
    }
    const qint64 journalBytes = QFileInfo(journalPath).size();
    std::printf("saveLog: median %.3f ms; floor (append one record + sync): median %.3f ms\n",
                medianMs(saves), medianMs(floor));
    std::printf("bytes written per save: %.0f (logs.json %s)\n", journalBytes / 200.0,
                QFileInfo(logsPath).size() == historyBefore ? "untouched" : "rewritten");

    timer.restart();
    const LogList warm = co_await storage.loadLogList();
    std::printf("load after the saves: %.1f ms (%lld runs)\n", timer.nsecsElapsed() / 1e6,
                static_cast<long long>(warm.size()));
    timer.restart();
    co_await storage.foldLogJournal();
    std::printf("fold of %lld journal bytes into logs.json: %.0f ms\n", static_cast<long long>(journalBytes),
                timer.nsecsElapsed() / 1e6);
}

QCoro::Task<int> run(QList<int> counts) {
    for (const int count : counts)
        co_await measure(count);
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {100000, 1000000};
    return QCoro::waitFor(run(counts));
}
