// Runs a headless engine with many every-minute tasks and reports, for each whole minute: how many tasks
// started, the seconds from second 0 to the last start, the peak resident memory, the CPU time of the process
// itself and the lines the engine wrote to standard error. Beside it, at the same time and with the same
// tasks:
// - Debian's cron, when installed and this runs as root (its daemon's memory and CPU; its errors go to
//   syslog);
// - the floor: this program in a mode of its own that, at second 0 of each minute, starts every task's shell
//   with posix_spawn and reaps them, and does nothing else (a Qt Core program that never builds a Qt object);
// - with ORVALE_BASELINE_BINARY set to another build of the program, that build as "before" (its library is
//   taken from the program's folder), so a change is measured against its predecessor in one run.
// Each task is `echo $EPOCHREALTIME >> FILE`, shell builtins only, so a start is the moment the task's shell
// ran. Before the first minute, each engine's memory at rest is taken with one task and with all of them
// (memory per task); the peak of the first minute over the rest gives the memory per run waiting to start.
// Each minute ends with the ratios of the engine's figures to cron's and to the floor's. At the end each
// engine gets SIGTERM in the middle of a minute's burst and the time it takes to end is reported.
// Run by hand, as root for cron: scale_bench [tasks] [minutes] [second] (default 1000 tasks, 3 minutes,
// SIGTERM at second 0.5).
#include "models/settings.h"
#include "models/task.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace orvale;

namespace {

const QString kCronProgram = QStringLiteral("/usr/sbin/cron");
const QString kCronPidFile = QStringLiteral("/run/crond.pid");
const char* const kFloorMode = "--floor";

QString startCommand(const QString& startsFile) {
    return QStringLiteral("echo $EPOCHREALTIME >> ") + startsFile;
}

void writeBenchFile(const QString& path, const QByteArray& bytes) {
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
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    writeBenchFile(folder + QStringLiteral("/tasks.json"),
                   json::dump(Json{{"version", 1}, {"tasks", tasks}}));
    Settings settings; // the defaults: the heartbeat watches for sleep, as it would for a person
    settings.preventSleep = false;
    writeBenchFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
}

// Named after this bench's process, so another bench never replaces or removes it.
QString cronFile() {
    return QStringLiteral("/etc/cron.d/orvale-scale-bench-%1").arg(QCoreApplication::applicationPid());
}

// The crontab lines of the same tasks, run by bash as the engine runs them.
bool writeCronTable(int taskCount, const QString& startsFile) {
    QByteArray table = "SHELL=/bin/bash\n";
    for (int i = 0; i < taskCount; ++i)
        table += "* * * * * root " + startCommand(startsFile).toUtf8() + '\n';
    QFile file(cronFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(table);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

// Another cron daemon (another bench, or the system's) would run this bench's table too, or keep this one
// from starting.
bool cronAlreadyRunning() {
    const QByteArray pid = readFile(kCronPidFile).trimmed();
    return !pid.isEmpty() && ::kill(pid_t(pid.toLongLong()), 0) == 0;
}

struct ProcessFigures {
    double peakMegabytes = 0;
    double residentMegabytes = 0;
    double cpuSeconds = 0; // user and system time of the process itself
};

double statusMegabytes(const QByteArray& status, const QByteArray& field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

ProcessFigures figuresOf(qint64 pid) {
    ProcessFigures figures;
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    figures.peakMegabytes = statusMegabytes(status, "VmHWM");
    figures.residentMegabytes = statusMegabytes(status, "VmRSS");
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

qsizetype lineCount(const QString& path) {
    return readFile(path).count('\n');
}

double nowSeconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void sleepUntil(double epochSeconds) {
    const double now = nowSeconds();
    if (epochSeconds > now)
        QThread::msleep(static_cast<unsigned long>((epochSeconds - now) * 1000));
}

// The floor: at second 0 of each minute every task's shell, started with posix_spawn, then reaped. Runs
// before any Qt object exists, so its memory is what such a loop costs.
int runFloor(int taskCount, const char* startsFile) {
    const std::string command = "echo $EPOCHREALTIME >> " + std::string(startsFile);
    char shell[] = "/bin/bash";
    char dashC[] = "-c";
    std::vector<char> commandText(command.begin(), command.end());
    commandText.push_back('\0');
    char* arguments[] = {shell, dashC, commandText.data(), nullptr};
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const timespec next{.tv_sec = (now.tv_sec / 60 + 1) * 60, .tv_nsec = 0};
        while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        for (int i = 0; i < taskCount; ++i) {
            pid_t child = 0;
            ::posix_spawn(&child, shell, nullptr, nullptr, arguments, environ);
        }
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
    }
}

// Git makes its objects read-only; the whole tree is made writable first, so nothing of the bench stays.
void removeTree(const QString& path) {
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        QFile::setPermissions(entry, QFile::permissions(entry) | QFile::ReadOwner | QFile::WriteOwner |
                                         (QFileInfo(entry).isDir() ? QFile::ExeOwner : QFile::Permissions()));
    }
    if (!QDir(path).removeRecursively())
        std::fprintf(stderr, "could not remove all of %s\n", qPrintable(path));
}

// One measured system: an engine, cron or the floor, each with its own file of start instants.
struct System {
    const char* name;
    QString startsFile;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString errorsFile;    // engines only
    double cpuSeconds = 0; // at the start of the minute
    qsizetype errorLines = 0;
    // Engines only: resident memory at rest with one task and with all of them, and the first minute's peak.
    double oneTaskMegabytes = 0;
    double allTasksMegabytes = 0;
    double firstPeakMegabytes = 0;
    // CPU time and starts over the measured minutes, for the CPU per run.
    double measuredCpuSeconds = 0;
    qsizetype measuredStarts = 0;
    // This minute's figures.
    Minute minute;
    ProcessFigures figures;

    bool isEngine() const { return !errorsFile.isEmpty(); }
    qint64 pid() const { return process->processId(); }
};

QProcessEnvironment engineEnvironment(const QString& temp, const QString& binary) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALE_QUIET"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVALE_ENCRYPTION_KEY"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    env.insert(QStringLiteral("HOME"), temp + QStringLiteral("/home"));
    if (binary != QStringLiteral(ORVALE_BINARY))
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(binary).absolutePath());
    return env;
}

// Starts the engine on the folder and gives its resident memory once it has loaded and settled; 0 when it
// did not start.
double startEngine(QProcess& engine, const QString& binary, const QString& folder, const QString& errorsFile,
                   const QProcessEnvironment& env) {
    engine.setProcessEnvironment(env);
    engine.setStandardErrorFile(errorsFile, QIODevice::Append);
    engine.start(binary, {QStringLiteral("--headless"), QStringLiteral("--data-dir"), folder});
    if (!engine.waitForStarted() || !engine.waitForReadyRead(120000))
        return 0;
    QThread::sleep(3);
    return figuresOf(engine.processId()).residentMegabytes;
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void printHeader() {
    std::printf("%-7s %6s %8s %14s %10s %8s %7s\n", "system", "minute", "started", "last start (s)",
                "peak (MB)", "CPU (s)", "errors");
}

void printRow(const System& system, int minute, double cpuSeconds, const QString& errors) {
    const Minute& figures = system.minute;
    std::printf("%-7s %6d %8lld %14s %10.1f %8.2f %7s\n", system.name, minute,
                static_cast<long long>(figures.started),
                figures.lastStartSeconds ? qPrintable(QString::number(*figures.lastStartSeconds, 'f', 2))
                                         : "-",
                system.figures.peakMegabytes, cpuSeconds, qPrintable(errors));
}

QString ratio(double value, double anchor) {
    return anchor > 0 ? QString::number(value / anchor, 'f', 2) : QStringLiteral("-");
}

// The engine's last start, peak and CPU over the anchor's.
void printRatios(const System& engine, const System& anchor, double engineCpu, double anchorCpu) {
    std::printf("  %s / %s: last start %s, peak %s, CPU %s\n", engine.name, anchor.name,
                qPrintable(ratio(engine.minute.lastStartSeconds.value_or(0),
                                 anchor.minute.lastStartSeconds.value_or(0))),
                qPrintable(ratio(engine.figures.peakMegabytes, anchor.figures.peakMegabytes)),
                qPrintable(ratio(engineCpu, anchorCpu)));
}

double cpuPerRunMs(const System& system) {
    return system.measuredStarts > 0 ? system.measuredCpuSeconds * 1000 / double(system.measuredStarts) : 0;
}

// The process's own CPU time over the runs it started; cron's daemon only forks, its child does the rest.
void printCpuPerRun(const std::vector<System>& systems) {
    for (const System& system : systems)
        std::printf("CPU per run: %s %.3f ms over %lld starts\n", system.name, cpuPerRunMs(system),
                    static_cast<long long>(system.measuredStarts));
    for (const System& engine : systems)
        if (engine.isEngine())
            for (const System& anchor : systems)
                if (!anchor.isEngine())
                    std::printf("  %s / %s per run: %s\n", engine.name, anchor.name,
                                qPrintable(ratio(cpuPerRunMs(engine), cpuPerRunMs(anchor))));
}

void printMemoryAtRest(const System& engine, int taskCount) {
    const double perTaskKb =
        taskCount > 1 ? (engine.allTasksMegabytes - engine.oneTaskMegabytes) * 1024 / (taskCount - 1) : 0;
    const double perRunKb = (engine.firstPeakMegabytes - engine.allTasksMegabytes) * 1024 / taskCount;
    std::printf("%s memory: one task %.1f MB at rest; %d tasks %.1f MB at rest (%.2f KB per task); first "
                "minute's peak %.1f MB (%.2f KB per run waiting to start)\n",
                engine.name, engine.oneTaskMegabytes, taskCount, engine.allTasksMegabytes, perTaskKb,
                engine.firstPeakMegabytes, perRunKb);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kFloorMode) == 0)
        return runFloor(std::atoi(argv[2]), argv[3]);
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 3;
    const double quitSecond = argc > 3 ? std::atof(argv[3]) : 0.5;
    const QString baseline = qEnvironmentVariable("ORVALE_BASELINE_BINARY");
    QTemporaryDir tempDir;
    tempDir.setAutoRemove(false);
    const QString temp = tempDir.path();

    std::vector<System> systems;
    const auto add = [&](const char* name, bool engine) -> System& {
        System& system = systems.emplace_back(System{name, temp + QStringLiteral("/%1-starts").arg(name)});
        if (engine)
            system.errorsFile = temp + QStringLiteral("/%1-stderr").arg(name);
        return system;
    };
    add("orvale", true);
    if (!baseline.isEmpty())
        add("before", true);

    // Each engine at rest, first with one task and then with all of them.
    bool started = true;
    for (System& engine : systems) {
        const QString binary =
            engine.name == std::string("before") ? baseline : QStringLiteral(ORVALE_BINARY);
        const QProcessEnvironment env = engineEnvironment(temp, binary);
        const QString oneTask = temp + QStringLiteral("/%1-one").arg(engine.name);
        writeDataFolder(oneTask, 1, engine.startsFile);
        QProcess single;
        engine.oneTaskMegabytes = startEngine(single, binary, oneTask, engine.errorsFile, env);
        stopProcess(single);
        const QString data = temp + QStringLiteral("/%1-data").arg(engine.name);
        writeDataFolder(data, taskCount, engine.startsFile);
        engine.allTasksMegabytes = startEngine(*engine.process, binary, data, engine.errorsFile, env);
        started = started && engine.oneTaskMegabytes > 0 && engine.allTasksMegabytes > 0;
    }

    const bool cronBusy = cronAlreadyRunning();
    const bool withCron = !cronBusy && QFileInfo(kCronProgram).isExecutable() && ::geteuid() == 0 &&
                          writeCronTable(taskCount, temp + QStringLiteral("/cron-starts"));
    if (withCron) {
        System& cron = add("cron", false);
        cron.process->setStandardOutputFile(QProcess::nullDevice());
        cron.process->setStandardErrorFile(QProcess::nullDevice());
        cron.process->start(kCronProgram, {QStringLiteral("-f")});
        cron.process->waitForStarted();
    }
    System& floor = add("floor", false);
    floor.process->start(QCoreApplication::applicationFilePath(),
                         {QString::fromLatin1(kFloorMode), QString::number(taskCount), floor.startsFile});
    floor.process->waitForStarted();

    std::printf("%d every-minute tasks, %d minutes; cron %s; the floor beside them%s\n", taskCount, minutes,
                withCron   ? "beside it"
                : cronBusy ? "not started: another cron daemon runs (another bench?)"
                           : "not installed (or not root)",
                baseline.isEmpty() ? "" : "; \"before\" is ORVALE_BASELINE_BINARY");
    if (!started)
        std::printf("an engine did not start: see %s\n", qPrintable(temp));
    printHeader();

    // The first whole minute after all have settled in.
    double minuteStart = std::floor(nowSeconds() / 60 + 1) * 60;
    if (minuteStart - nowSeconds() < 5)
        minuteStart += 60;
    sleepUntil(minuteStart);
    for (System& system : systems) {
        system.cpuSeconds = figuresOf(system.pid()).cpuSeconds;
        system.errorLines = system.isEngine() ? lineCount(system.errorsFile) : 0;
    }
    const System* cron = withCron ? &systems[systems.size() - 2] : nullptr;
    for (int minute = 1; minute <= minutes; ++minute, minuteStart += 60) {
        sleepUntil(minuteStart + 60);
        std::vector<double> cpu;
        for (System& system : systems) {
            system.figures = figuresOf(system.pid());
            system.minute = minuteOf(startsIn(system.startsFile), minuteStart);
            cpu.push_back(system.figures.cpuSeconds - system.cpuSeconds);
            QString errors = QStringLiteral("-");
            if (system.isEngine()) {
                const qsizetype errorsNow = lineCount(system.errorsFile);
                errors = QString::number(errorsNow - system.errorLines);
                system.errorLines = errorsNow;
                if (minute == 1)
                    system.firstPeakMegabytes = system.figures.peakMegabytes;
            }
            printRow(system, minute, cpu.back(), errors);
            system.cpuSeconds = system.figures.cpuSeconds;
            system.measuredCpuSeconds += cpu.back();
            system.measuredStarts += system.minute.started;
        }
        for (std::size_t i = 0; i < systems.size() && systems[i].isEngine(); ++i) {
            if (cron)
                printRatios(systems[i], *cron, cpu[i], cpu[systems.size() - 2]);
            printRatios(systems[i], floor, cpu[i], cpu.back());
        }
        std::fflush(stdout);
    }
    for (const System& engine : systems)
        if (engine.isEngine())
            printMemoryAtRest(engine, taskCount);
    printCpuPerRun(systems);

    // Quitting is measured in the middle of a minute's burst of runs, each engine at once.
    sleepUntil(minuteStart + quitSecond);
    bool allEnded = true;
    QElapsedTimer quitting;
    quitting.start();
    for (System& engine : systems)
        if (engine.isEngine())
            ::kill(pid_t(engine.pid()), SIGTERM);
    for (System& engine : systems) {
        if (!engine.isEngine())
            continue;
        const bool ended = engine.process->waitForFinished(60000);
        allEnded = allEnded && ended;
        std::printf("SIGTERM at second %.1f of a minute: %s %s after %.2f s\n", quitSecond, engine.name,
                    ended ? "ended" : "had not ended", quitting.nsecsElapsed() / 1e9);
    }
    for (System& system : systems)
        stopProcess(*system.process);
    if (withCron)
        QFile::remove(cronFile());
    for (const System& engine : systems)
        if (engine.isEngine())
            std::printf("standard error of %s (first lines):\n%s\n", engine.name,
                        readFile(engine.errorsFile).left(2000).constData());
    removeTree(temp);
    return allEnded && started ? 0 : 1;
}
