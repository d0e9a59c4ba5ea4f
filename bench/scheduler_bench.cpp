// Measures what a user feels of the scheduler: how close to the second boundary a cron task starts its
// process, the run path's overhead over the process's own run time, and how often an idle program wakes.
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
#include <cstdio>
#include <vector>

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

// Milliseconds after the whole second at which each run's command printed the time.
QCoro::Task<std::vector<double>> firingOffsets(QString expression, int firings, std::chrono::seconds wait) {
    // Declared before the engine, so the folder is removed after the engine is gone.
    QTemporaryDir folder;
    Engine engine(folder.path());
    // The command prints the nanoseconds within the current second, so each log carries its own
    // start offset. That offset includes the time the shell and date take to start.
    const QList<Task> tasks = {benchTask(QStringLiteral("fire"), QStringLiteral("date +%N"), expression)};
    co_await prepare(engine, tasks, false);
    // Polls the stored logs until enough runs are there. More may finish between two polls, so the
    // result can hold more than the number asked for.
    while (true) {
        co_await QCoro::sleepFor(wait);
        if ((co_await engine.storage.loadLogs()).size() >= firings)
            break;
    }
    // Stops further firings before the logs are read for the result.
    engine.scheduler.cancelAllSchedules();
    // Nanoseconds become milliseconds: "012500000" gives 12.5. Values lie from 0 to just under
    // 1000.
    std::vector<double> offsets;
    for (const ExecutionLog& log : co_await engine.storage.loadLogs())
        offsets.push_back(log.stdout.trimmed().toLongLong() / 1e6);
    co_return offsets;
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

// Each measurement builds its own folder and engine and ends before the next begins, so they don't
// disturb one another. Zero minute firings or idle seconds skip that part.
QCoro::Task<int> run(int secondFirings, int minuteFirings, int idleSeconds) {
    const auto seconds = co_await firingOffsets(QStringLiteral("* * * * * *"), secondFirings, 1s);
    // The maximum is dereferenced only when there are samples, since an empty vector would give
    // its end iterator.
    std::printf("every-second task: %zu firings, median start %.1f ms after the second (max %.1f)\n",
                seconds.size(), median(seconds),
                seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()));
    if (minuteFirings > 0) {
        // The first firing can be almost a minute away, so two firings take between one and two
        // minutes, plus up to one 5 s poll.
        const auto minutes = co_await firingOffsets(QStringLiteral("* * * * *"), minuteFirings, 5s);
        std::printf("every-minute task: %zu firings, median start %.1f ms after second 0\n", minutes.size(),
                    median(minutes));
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
