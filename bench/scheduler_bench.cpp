// Measures what a user feels of the scheduler: how close to the second boundary a cron task starts its
// process, beside how long a bare `bash -c` takes to start on this machine in the same run; the run path's
// overhead over the process's own run time; and how often an idle program wakes.
// Run by hand: scheduler_bench [every-second firings=60] [minute firings=2] [idle seconds=130]
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace orvale;
using namespace std::chrono_literals;

namespace {

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. No samples give 0.
double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Counts the timer events the event loop delivers.
class TimerCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            ++count;
        // False passes the event on to its receiver. True would swallow the timers being counted,
        // the bench's own sleep among them.
        return false;
    }
};

Task benchTask(const QString& id, const QString& command, const QString& expression) {
    Task task;
    task.id = id;
    task.name = id;
    task.command = command;
    task.cronExpression = expression;
    task.notifyMethod = NotifyMethod::none;
    task.createdAt = DateTime::now();
    task.updatedAt = task.createdAt;
    return task;
}

// Members are constructed in the order they are declared, whatever the initialiser list says. The
// scheduler is handed the other three, so it must stay last; it is then also the first to be
// destroyed.
struct Engine {
    explicit Engine(const QString& folder)
        : storage(folder)
        , scheduler(storage, notifications, sleepPreventer) {}
    StorageService storage;
    NotificationService notifications{true, nullptr, nullptr};
    SleepPreventer sleepPreventer;
    SchedulerService scheduler;
};

// initScheduler is given no tasks, so settings and tasks must be in the storage before it runs.
// The engine is taken by reference and has to live until this coroutine ends; the callers keep it
// in their own frames while they await.
QCoro::Task<> prepare(Engine& engine, QList<Task> tasks, bool heartbeat) {
    Settings settings;
    settings.preventSleep = false;
    settings.executeMissedTasksOnWake = heartbeat;
    co_await engine.storage.saveSettings(settings);
    co_await engine.storage.saveTasks(tasks);
    co_await engine.scheduler.initScheduler();
}

// The shell's own clock reading: no program of its own is started to tell the time.
const QString kPrintTime = QStringLiteral("echo $EPOCHREALTIME");

double realTimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Milliseconds from just before a posix_spawn of `bash -c 'echo $EPOCHREALTIME'` to the moment the shell ran
// the command: the least a start of a task's shell can take here.
double bareStartMs() {
    int output[2];
    if (::pipe(output) != 0)
        return NAN;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, output[0]);
    char shell[] = "/bin/bash";
    char flag[] = "-c";
    QByteArray command = kPrintTime.toUtf8();
    char* arguments[] = {shell, flag, command.data(), nullptr};
    const double before = realTimeSeconds();
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, shell, &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    QByteArray printed;
    char buffer[64];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, got);
    ::close(output[0]);
    if (failed != 0)
        return NAN;
    ::waitpid(pid, nullptr, 0);
    return (printed.trimmed().toDouble() - before) * 1000;
}

struct Firings {
    std::vector<double> offsets;    // milliseconds after the whole second at which each run's shell ran
    std::vector<double> bareStarts; // bare shell starts, measured between the firings
};

// Runs the task until it fired the given number of times; a bare start is measured at each half second
// between, so both see the same machine.
QCoro::Task<Firings> firingOffsets(QString expression, int firings, std::chrono::milliseconds wait) {
    QTemporaryDir folder;
    Engine engine(folder.path());
    const QList<Task> tasks = {benchTask(QStringLiteral("fire"), kPrintTime, expression)};
    co_await prepare(engine, tasks, false);
    Firings result;
    while (true) {
        const double now = realTimeSeconds();
        const double fraction = now - std::floor(now);
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(qint64(((fraction < 0.5 ? 0.5 : 1.5) - fraction) * 1000)));
        result.bareStarts.push_back(bareStartMs());
        co_await QCoro::sleepFor(wait);
        if ((co_await engine.storage.loadLogs()).size() >= firings)
            break;
    }
    engine.scheduler.cancelAllSchedules();
    for (const ExecutionLog& log : co_await engine.storage.loadLogs()) {
        const double printed = log.stdout.trimmed().toDouble();
        result.offsets.push_back((printed - std::floor(printed)) * 1000);
    }
    co_return result;
}

// Outside the coroutine: GCC 12 cannot keep a braced list of string literals in a coroutine frame.
void startBareRun(QProcess& process) {
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("true")});
}

// The baseline for measureOverhead: the same command in a plain bash, timed from before the start
// until the coroutine resumes after the process has finished.
QCoro::Task<double> bareRunMs() {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    startBareRun(process);
    co_await qCoro(process).waitForFinished();
    co_return timer.nsecsElapsed() / 1e6;
}

QCoro::Task<> measureOverhead() {
    QTemporaryDir folder;
    Engine engine(folder.path());
    const Task task = benchTask(QStringLiteral("overhead"), QStringLiteral("true"), QString());
    // No tasks are stored, so nothing fires by itself during the measurement. The task above has
    // an empty expression because it is handed straight to the run path.
    co_await prepare(engine, QList<Task>(), false);
    std::vector<double> bare, path;
    // Bare and scheduled runs alternate, so a change in the machine's load affects both sets
    // alike.
    for (int i = 0; i < 50; ++i) {
        bare.push_back(co_await bareRunMs());
        QElapsedTimer timer;
        timer.start();
        co_await engine.scheduler._executeWithConcurrencyLock(task, true);
        path.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("run path of `true`: median %.1f ms; bare bash -c true: median %.1f ms; overhead %.1f ms\n",
                median(path), median(bare), median(path) - median(bare));
}

QCoro::Task<> measureIdle(int seconds, bool heartbeat) {
    QTemporaryDir folder;
    Engine engine(folder.path());
    // One is due at 03:00, the other every quarter hour from 02:00 to 02:45 on weekdays. At other
    // hours no run falls in the idle span, and the wake-ups left are those of waiting.
    const QList<Task> tasks = {
        benchTask(QStringLiteral("a"), QStringLiteral("true"), QStringLiteral("0 3 * * *")),
        benchTask(QStringLiteral("b"), QStringLiteral("true"), QStringLiteral("*/15 2 * * 1-5"))};
    co_await prepare(engine, tasks, heartbeat);
    TimerCounter counter;
    // Installed on the application object, the filter sees events for every object in the main
    // thread. It goes in after prepare, which keeps start-up timers out of the count, and comes
    // out before the counter is destroyed.
    QCoreApplication::instance()->installEventFilter(&counter);
    co_await QCoro::sleepFor(std::chrono::seconds(seconds));
    QCoreApplication::instance()->removeEventFilter(&counter);
    // The bench's own sleep adds one timer event.
    std::printf("idle with two 5-field tasks, heartbeat %s: %d timer wake-ups in %d s\n",
                heartbeat ? "on" : "off", counter.count - 1, seconds);
}

QCoro::Task<int> run(int secondFirings, int minuteFirings, int idleSeconds) {
    const Firings seconds = co_await firingOffsets(QStringLiteral("* * * * * *"), secondFirings, 0ms);
    std::printf("every-second task: %zu firings, median start %.2f ms after the second (max %.2f); "
                "bare bash -c start: median %.2f ms (%zu); ratio %.2f\n",
                seconds.offsets.size(), median(seconds.offsets),
                seconds.offsets.empty() ? 0
                                        : *std::max_element(seconds.offsets.begin(), seconds.offsets.end()),
                median(seconds.bareStarts), seconds.bareStarts.size(),
                median(seconds.offsets) / median(seconds.bareStarts));
    if (minuteFirings > 0) {
        const Firings minutes = co_await firingOffsets(QStringLiteral("* * * * *"), minuteFirings, 5s);
        std::printf("every-minute task: %zu firings, median start %.2f ms after second 0; "
                    "bare bash -c start: median %.2f ms; ratio %.2f\n",
                    minutes.offsets.size(), median(minutes.offsets), median(minutes.bareStarts),
                    median(minutes.offsets) / median(minutes.bareStarts));
    }
    co_await measureOverhead();
    if (idleSeconds > 0) {
        co_await measureIdle(idleSeconds, false);
        co_await measureIdle(idleSeconds, true);
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qputenv("ORVALE_ENCRYPTION_KEY", "bench-key-0123456789abcdefghijkl");
    const int secondFirings = argc > 1 ? std::atoi(argv[1]) : 60;
    const int minuteFirings = argc > 2 ? std::atoi(argv[2]) : 2;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 130;
    // Runs the event loop until the coroutine ends, which its timers and processes need, and
    // returns its value as the exit code. With the defaults the two idle spans alone take 260 s.
    return QCoro::waitFor(run(secondFirings, minuteFirings, idleSeconds));
}
