// Measures what reading the history costs the command line with a large logs.json: `list`, `check` and
// `logs export` of one task, each as its own process (time from start to exit, peak resident memory), beside
// two anchors measured in the same run on the same file: a raw read of it and a bare parse of it by the JSON
// parser. The first `list` on a folder builds the derived run summary; the later ones read it.
// Run by hand: history_bench [runs] [orvale binary ...] (default 1000000 runs and the orvale of this build;
// give several binaries to measure them side by side on one folder).
#include "models/task.h"
#include "anchors.h"
#include "sample_data.h"
#include "utils/json.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>


#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvale;

namespace {

// The program with its output thrown away.
bench::Cost command(const QByteArray& binary, const QStringList& arguments) {
    return bench::inChild([&] {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<QByteArray> texts{binary};
        for (const QString& argument : arguments)
            texts.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        ::execv(binary.constData(), argv.data());
        return 127;
    });
}

void writeTasks(const QString& folder) {
    Json tasks = Json::array();
    for (int i = 0; i < 40; ++i) {
        Task task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.name = QStringLiteral("バックアップ %1").arg(i);
        task.command = QStringLiteral("rsync -a ~/docs /mnt/backup/%1").arg(i);
        task.cronExpression = QStringLiteral("%1 3 * * *").arg(i);
        task.notifyMethod = NotifyMethod::none;
        task.createdAt = DateTime(2026, 1, 1);
        task.updatedAt = task.createdAt;
        tasks.push_back(task.toJson());
    }
    QFile file(folder + QStringLiteral("/tasks.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(json::dump(Json{{"version", 1}, {"tasks", tasks}}));
}

void print(const char* what, const bench::Cost& cost, const bench::Anchors& anchors) {
    std::printf("  %-34s %8.1f ms %7.1f MB  %6.1fx read %5.2fx DOM %5.2fx walk  %6.1fx read's memory%s\n",
                what, cost.milliseconds, cost.peakMegabytes, cost.milliseconds / anchors.read.milliseconds,
                cost.milliseconds / anchors.parse.milliseconds, cost.milliseconds / anchors.walk.milliseconds,
                cost.peakMegabytes / anchors.read.peakMegabytes, cost.status == 0 ? "" : "  (failed)");
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    QList<QByteArray> binaries;
    for (int i = 2; i < argc; ++i)
        binaries.append(argv[i]);
    if (binaries.isEmpty())
        binaries.append(ORVALE_BINARY);
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QStringLiteral("/data");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeTasks(folder);
    bench::writeLogsFile(folder, runs);
    const QByteArray logs = QFile::encodeName(folder + QStringLiteral("/logs.json"));
    std::printf("%d runs over 40 tasks (logs.json %.1f MB)\n", runs, double(QFile(logs).size()) / 1e6);

    const bench::Anchors anchors = bench::measureAnchors(logs);
    const bench::Cost& read = anchors.read;
    const bench::Cost& parse = anchors.parse;
    const bench::Cost& walk = anchors.walk;
    std::printf("  %-34s %8.1f ms %7.1f MB\n", "anchor: raw read of logs.json", read.milliseconds,
                read.peakMegabytes);
    std::printf("  %-34s %8.1f ms %7.1f MB\n", "anchor: bare parse (simdjson DOM)", parse.milliseconds,
                parse.peakMegabytes);
    std::printf("  %-34s %8.1f ms %7.1f MB\n", "anchor: on-demand walk of each field", walk.milliseconds,
                walk.peakMegabytes);
    const QString exported = temporary.path() + QStringLiteral("/export.json");
    for (const QByteArray& binary : binaries) {
        std::printf("%s\n", binary.constData());
        const QStringList on{QStringLiteral("--data-dir"), folder};
        QFile::remove(folder + QStringLiteral("/run_summary.json"));
        print("list (first, summary missing)", command(binary, on + QStringList{QStringLiteral("list")}),
              anchors);
        print("list", command(binary, on + QStringList{QStringLiteral("list")}), anchors);
        print("check", command(binary, on + QStringList{QStringLiteral("check")}), anchors);
        print("logs export task-7 --format json",
              command(binary, on + QStringList{QStringLiteral("logs"), QStringLiteral("export"),
                                               QStringLiteral("task-7"), QStringLiteral("--format"),
                                               QStringLiteral("json"), QStringLiteral("--output"), exported}),
              anchors);
    }
    return 0;
}
