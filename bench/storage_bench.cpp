// Measures the log store as the file grows: saveLog against a plain write-and-sync of the same bytes,
// loadLogs of an unchanged file, and a cold loadLogs. Run by hand: storage_bench [logs] (default 100000).
#include "sample_data.h"
#include "services/storage_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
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

// The floor: writing and syncing the same number of bytes to a new file.
double plainWriteMs(const QString& folder, qint64 bytes) {
    const QByteArray data(bytes, 'x');
    QElapsedTimer timer;
    timer.start();
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/plain.bin"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size() || ::fsync(fd) != 0)
        std::perror("plain write");
    ::close(fd);
    ::unlink(path.constData());
    return timer.nsecsElapsed() / 1e6;
}

QCoro::Task<int> run(int count) {
    QTemporaryDir folder;
    bench::writeLogsFile(folder.path(), count);
    const qint64 size = QFile(folder.path() + QStringLiteral("/logs.json")).size();
    std::printf("logs: %d, logs.json: %.1f MB\n", count, size / 1e6);

    StorageService storage(folder.path());
    QElapsedTimer timer;
    timer.start();
    const auto cold = co_await storage.loadLogs();
    std::printf("cold loadLogs: %.1f ms (%lld logs)\n", timer.nsecsElapsed() / 1e6,
                static_cast<long long>(cold.size()));

    std::vector<double> warm;
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        const auto logs = co_await storage.loadLogs();
        warm.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("loadLogs of an unchanged file: median %.3f ms\n", medianMs(warm));

    std::vector<double> saves, plain;
    for (int i = 0; i < 10; ++i) {
        timer.restart();
        co_await storage.saveLog(bench::sampleLog(count + i));
        saves.push_back(timer.nsecsElapsed() / 1e6);
        plain.push_back(plainWriteMs(folder.path(), size));
    }
    const double save = medianMs(saves), floor = medianMs(plain);
    std::printf("saveLog: median %.1f ms; writing and syncing %.1f MB: median %.1f ms; ratio %.2f\n", save,
                size / 1e6, floor, save / floor);
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    return QCoro::waitFor(run(count));
}
