// Runs a headless engine with many every-minute tasks and reports, for each whole minute: how many tasks
// started, the seconds from second 0 to the last start, the engine's peak resident memory, its own CPU time
// and the lines it wrote to standard error. When Debian's cron is installed, the same tasks run under cron at
// the same time and get the same figures (its daemon's memory and CPU; its errors go to syslog). Each task is
// `echo $EPOCHREALTIME >> FILE`, shell builtins only, so a start is the moment the task's shell ran.
// At the end the engine gets SIGTERM and the time it takes to end is reported.
// Run by hand, as root for cron: scale_bench [tasks] [minutes] (default 1000 tasks, 3 minutes).
#include "models/settings.h"
#include "models/task.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <csignal>
#include <unistd.h>

using namespace orvale;

namespace {

const QString kCronFile = QStringLiteral("/etc/cron.d/orvale-scale-bench");
const QString kCronProgram = QStringLiteral("/usr/sbin/cron");

QString startCommand(const QString& startsFile) {
    return QStringLiteral("echo $EPOCHREALTIME >> ") + startsFile;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeDataFolder(const QString& folder, int taskCount, const QString& startsFile) {
    QDir().mkpath(folder);
    Json tasks = Json::array();
    for (int i = 0; i < taskCount; ++i) {
        Task task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.name = QStringLiteral("毎分 %1").arg(i);
        task.command = startCommand(startsFile);
        task.cronExpression = QStringLiteral("* * * * *");
        task.notifyMethod = NotifyMethod::none;
        task.createdAt = DateTime(2026, 1, 1);
        task.updatedAt = DateTime(2026, 1, 1);
        tasks.push_back(task.toJson());
    }
    writeFile(folder + QStringLiteral("/tasks.json"), json::dump(Json{{"version", 1}, {"tasks", tasks}}));
    Settings settings; // the defaults: the heartbeat watches for sleep, as it would for a person
    settings.preventSleep = false;
    writeFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
}

// The crontab lines of the same tasks, run by bash as the engine runs them.
bool writeCronTable(int taskCount, const QString& startsFile) {
    QByteArray table = "SHELL=/bin/bash\n";
    for (int i = 0; i < taskCount; ++i)
        table += "* * * * * root " + startCommand(startsFile).toUtf8() + '\n';
    QFile file(kCronFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(table);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

struct ProcessFigures {
    double peakMegabytes = 0;
    double cpuSeconds = 0; // user and system time of the process itself
};

ProcessFigures figuresOf(qint64 pid) {
    ProcessFigures figures;
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:"))
            figures.peakMegabytes = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        figures.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
    return figures;
}

// The start instants (seconds since the epoch) noted in the file.
QList<double> startsIn(const QString& startsFile) {
    QList<double> starts;
    for (const QByteArray& line : readFile(startsFile).split('\n'))
        if (!line.isEmpty())
            starts.append(line.toDouble());
    return starts;
}

struct Minute {
    qsizetype started = 0;
    std::optional<double> lastStartSeconds; // after second 0
};

Minute minuteOf(const QList<double>& starts, double minuteStart) {
    Minute minute;
    for (double start : starts) {
        if (start < minuteStart || start >= minuteStart + 60)
            continue;
        ++minute.started;
        minute.lastStartSeconds = std::max(minute.lastStartSeconds.value_or(0), start - minuteStart);
    }
    return minute;
}

// The process's own CPU time over the runs it started, from the first minute measured on.
struct CpuPerRun {
    double cpuAtStart;
    double cpuSeconds = 0;
    qsizetype runs = 0;
    void add(const Minute& minute, const ProcessFigures& now) {
        runs += minute.started;
        cpuSeconds = now.cpuSeconds - cpuAtStart;
    }
    double ms() const { return runs > 0 ? cpuSeconds * 1000 / double(runs) : 0; }
};

qsizetype lineCount(const QString& path) {
    return readFile(path).count('\n');
}

void sleepUntil(double epochSeconds) {
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    if (epochSeconds > now)
        QThread::msleep(static_cast<unsigned long>((epochSeconds - now) * 1000));
}

void printRow(const char* system, int minute, const Minute& figures, const ProcessFigures& process,
              double cpuSeconds, const QString& errors) {
    std::printf("%-7s %6d %8lld %14s %10.1f %8.2f %7s\n", system, minute, static_cast<long long>(figures.started),
                figures.lastStartSeconds ? qPrintable(QString::number(*figures.lastStartSeconds, 'f', 2)) : "-",
                process.peakMegabytes, cpuSeconds, qPrintable(errors));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir temp;
    const QString data = temp.filePath(QStringLiteral("data"));
    const QString engineStarts = temp.filePath(QStringLiteral("orvale-starts"));
    const QString cronStarts = temp.filePath(QStringLiteral("cron-starts"));
    const QString engineErrors = temp.filePath(QStringLiteral("orvale-stderr"));
    writeDataFolder(data, taskCount, engineStarts);

    QProcess engine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVALE_ENCRYPTION_KEY"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    env.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
    engine.setProcessEnvironment(env);
    engine.setStandardOutputFile(temp.filePath(QStringLiteral("orvale-stdout")));
    engine.setStandardErrorFile(engineErrors);
    engine.start(QStringLiteral(ORVALE_BINARY), {QStringLiteral("--headless"), QStringLiteral("--data-dir"), data});
    if (!engine.waitForStarted()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    QProcess cron;
    const bool withCron = QFileInfo(kCronProgram).isExecutable() && ::geteuid() == 0 &&
                          writeCronTable(taskCount, cronStarts);
    if (withCron) {
        cron.setStandardOutputFile(QProcess::nullDevice());
        cron.setStandardErrorFile(QProcess::nullDevice());
        cron.start(kCronProgram, {QStringLiteral("-f")});
        cron.waitForStarted();
    }
    std::printf("%d every-minute tasks, %d minutes; cron %s\n", taskCount, minutes,
                withCron ? "beside it" : "not installed (or not root): engine only");
    std::printf("%-7s %6s %8s %14s %10s %8s %7s\n", "system", "minute", "started", "last start (s)", "peak (MB)",
                "CPU (s)", "errors");

    // The first whole minute after both have settled in.
    double minuteStart = std::floor(QDateTime::currentMSecsSinceEpoch() / 60000.0 + 1) * 60;
    if (minuteStart - QDateTime::currentMSecsSinceEpoch() / 1000.0 < 5)
        minuteStart += 60;
    sleepUntil(minuteStart);
    double engineCpu = figuresOf(engine.processId()).cpuSeconds;
    double cronCpu = withCron ? figuresOf(cron.processId()).cpuSeconds : 0;
    qsizetype errorLines = lineCount(engineErrors);
    CpuPerRun engineCost{engineCpu};
    CpuPerRun cronCost{cronCpu};
    for (int minute = 1; minute <= minutes; ++minute, minuteStart += 60) {
        sleepUntil(minuteStart + 60);
        const ProcessFigures engineNow = figuresOf(engine.processId());
        const qsizetype errorsNow = lineCount(engineErrors);
        const Minute engineMinute = minuteOf(startsIn(engineStarts), minuteStart);
        printRow("orvale", minute, engineMinute, engineNow, engineNow.cpuSeconds - engineCpu,
                 QString::number(errorsNow - errorLines));
        engineCost.add(engineMinute, engineNow);
        engineCpu = engineNow.cpuSeconds;
        errorLines = errorsNow;
        if (withCron) {
            const ProcessFigures cronNow = figuresOf(cron.processId());
            const Minute cronMinute = minuteOf(startsIn(cronStarts), minuteStart);
            printRow("cron", minute, cronMinute, cronNow, cronNow.cpuSeconds - cronCpu, QStringLiteral("-"));
            cronCost.add(cronMinute, cronNow);
            cronCpu = cronNow.cpuSeconds;
        }
        std::fflush(stdout);
    }
    if (withCron)
        std::printf("CPU per run: orvale %.3f ms, cron's daemon %.3f ms per job; ratio %.2f\n",
                    engineCost.ms(), cronCost.ms(), engineCost.ms() / cronCost.ms());
    else
        std::printf("CPU per run: orvale %.3f ms\n", engineCost.ms());

    // Quitting is measured in the middle of a minute's burst of runs.
    sleepUntil(minuteStart + 0.5);
    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(engine.processId()), SIGTERM);
    const bool ended = engine.waitForFinished(60000);
    std::printf("SIGTERM at second 0.5 of a minute: the engine %s after %.2f s\n",
                ended ? "ended" : "had not ended", quitting.nsecsElapsed() / 1e9);
    if (withCron) {
        cron.terminate();
        cron.waitForFinished(5000);
        QFile::remove(kCronFile);
    }
    std::printf("standard error of the engine (first lines):\n%s\n", readFile(engineErrors).left(2000).constData());
    return ended ? 0 : 1;
}
