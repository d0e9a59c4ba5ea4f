#include "services/process_executor.h"

#include "platform/spawned_process.h"
#include "services/kill_grace.h"
#include "services/output_pipe.h"
#include "services/run_mark.h"
#include "services/run_process_tree.h"
#include "services/run_record.h"
#include "services/run_stop.h"
#include "services/run_time_limit.h"
#include "utils/wake_up.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>

#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include <chrono>

namespace orvale {

namespace {

using namespace std::chrono_literals;

const QString kShell = QStringLiteral("/bin/bash");
const QString kStartFailurePrefix = QStringLiteral("プロセスの起動に失敗しました: ");

// How often a running run's processes are looked at.
constexpr auto kWatchInterval = 1s;

// Runs set up to start at once: the spawns run two at a time, each with the next one ready behind it.
constexpr int kStartsPrepared = 4;

// How often an ending run's processes are looked at.
constexpr auto kEndPollInterval = 50ms;

// SIGTERM, then SIGKILL after the grace period while anything of the run is still alive. Returns when nothing
// of it runs (or when killed processes hang on in the kernel for another grace period), with the run's
// adopted processes reaped. The caller awaits it at once, so the tree outlives the wait.
QCoro::Task<> endProcessTree(RunProcessTree& tree) {
    co_await tree.look();
    if (tree.anyAlive()) {
        tree.signal(SIGTERM);
        QDeadlineTimer grace(kKillGrace);
        while (tree.anyAlive() && !grace.hasExpired()) {
            co_await QCoro::sleepFor(kEndPollInterval);
            co_await tree.look();
            tree.signalNewMembers(SIGTERM);
        }
        // Also a process forked since the last signal.
        QDeadlineTimer stuck(kKillGrace);
        while (tree.anyAlive() && !stuck.hasExpired()) {
            tree.signal(SIGKILL);
            co_await QCoro::sleepFor(kEndPollInterval);
            co_await tree.look();
        }
    }
    tree.reapAdopted();
}

} // namespace

ProcessExecutor::ProcessExecutor()
    : m_startTurns(kStartsPrepared) {
    becomeChildSubreaper();
}

void ProcessExecutor::becomeChildSubreaper() {
#ifdef Q_OS_LINUX
    // Once for the program: from then on a run's process whose parent ended is adopted here, not by init,
    // so it can still be found and ended with its run.
    static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    Q_UNUSED(done);
#endif
}

void ProcessExecutor::dropWaitingStarts() {
    m_startTurns.cancelWaiting();
}

QCoro::Task<std::optional<ExecutionLog>> ProcessExecutor::execute(Task task, QStringList customExecutionPaths,
                                                                  StringMap globalEnv, OutputCallback onOutput,
                                                                  qint64 timeoutSeconds,
                                                                  std::shared_ptr<RunStop> stop,
                                                                  std::function<void()> onStarted) {
    RunRecord record(task.id, std::move(onOutput));

    // Descriptors and the environment are made only when the start is near: a run that waits for its turn
    // holds neither, so a burst of thousands fills neither the descriptor table that every start copies nor
    // the event loop's poll list, nor memory with a copy of the environment per waiting run.
    // A run stopped before its shell started ends without starting it.
    const auto endUnstarted = [&] {
        record.appendLine(stop->reason(), true);
        return record.close(ExecutionStatus::failed);
    };
    AsyncSemaphore::Permit turn = co_await m_startTurns.acquire();
    if (!turn)
        co_return std::nullopt;
    if (stop && stop->isRequested())
        co_return endUnstarted();

    const RunMark mark;
    QList<QByteArray> environment =
        m_environment.forRun(globalEnv, task.encryptedEnv, customExecutionPaths, mark, record);

    OutputPipe stdoutPipe([&](QByteArrayView bytes) { record.receive(bytes, false); });
    OutputPipe stderrPipe([&](QByteArrayView bytes) { record.receive(bytes, true); });
    const QString pipeError = stdoutPipe.error().isEmpty() ? stderrPipe.error() : stdoutPipe.error();
    if (!pipeError.isEmpty()) {
        record.append(kStartFailurePrefix + pipeError + QLatin1Char('\n'), true);
        co_return record.close(ExecutionStatus::failed);
    }

    // Anything that may end the run wakes the wait below.
    WakeUp changed;
    const auto notify = [&] { changed.post(); };
    SpawnedProcess process;
    if (stop)
        QObject::connect(stop.get(), &RunStop::requested, &changed, [&] {
            process.cancelStart();
            notify();
        });
    std::optional<QString> startFailure;
    {
        // Held only until the shell has started: a running run keeps no copy of the environment.
        const SpawnedProcess::Options options{kShell,
                                              {QStringLiteral("-c"), task.command},
                                              std::move(environment),
                                              task.workingDir.value_or(QString()),
                                              stdoutPipe.writeEnd(),
                                              stderrPipe.writeEnd()};
        QCoro::Task<std::optional<QString>> starting = process.start(options);
        startFailure = co_await std::move(starting);
    }
    stdoutPipe.closeWriteEnd();
    stderrPipe.closeWriteEnd();
    turn = AsyncSemaphore::Permit();
    if (onStarted)
        onStarted();
    if (process.wasCancelled())
        co_return endUnstarted();
    if (startFailure) {
        record.append(kStartFailurePrefix + *startFailure + QLatin1Char('\n'), true);
        co_return record.close(ExecutionStatus::failed);
    }
    const qint64 shellPid = process.processId();
    RunProcessTree tree(shellPid, mark);

    QObject::connect(&process, &SpawnedProcess::finished, &changed, notify);
    QObject::connect(&stdoutPipe, &OutputPipe::ended, &changed, notify);
    QObject::connect(&stderrPipe, &OutputPipe::ended, &changed, notify);
    const auto stopped = [&] { return stop && stop->isRequested(); };

    // One timer for the time limit and the watch over the run's processes, so a process that leaves the
    // run's group is still seen while its parent is, and kept in mind after.
    bool timedOut = false;
    const QDeadlineTimer timeLimit(runTimeLimit(timeoutSeconds), Qt::PreciseTimer);
    QTimer clock;
    clock.setSingleShot(true);
    clock.setTimerType(Qt::PreciseTimer); // a coarse timer may end a run up to 5% before its time
    const auto armClock = [&] {
        clock.start(std::min<std::chrono::milliseconds>(
            kWatchInterval, std::chrono::ceil<std::chrono::milliseconds>(timeLimit.remainingTimeAsDuration())));
    };
    QObject::connect(&clock, &QTimer::timeout, &changed, [&] {
        if (timeLimit.hasExpired()) {
            timedOut = true;
            notify();
            return;
        }
        tree.update();
        armClock();
    });
    armClock();

    // The run ends when the shell has exited and both outputs are closed, at the timeout, or on a stop. The
    // shell is looked at once its outputs have closed, which is mostly after it exited.
    const auto outputsEnded = [&] { return stdoutPipe.hasEnded() && stderrPipe.hasEnded(); };
    while (!(process.hasFinished() && outputsEnded()) && !timedOut && !stopped()) {
        if (outputsEnded()) {
            process.watchForExit();
            if (process.hasFinished())
                break;
        }
        co_await changed.wait();
    }
    clock.stop();
    const bool wasStopped = stopped();

    // Nothing of the run outlives it: also a child left behind by a shell that exited, and one that left the
    // run's session and was orphaned before it was ever seen.
    process.watchForExit();
    if (process.hasFinished())
        tree.noteShellEnded();
    co_await endProcessTree(tree);
    if (!process.hasFinished())
        co_await qCoro(&process, &SpawnedProcess::finished);
    stdoutPipe.drain();
    stderrPipe.drain();

    const qint64 exitCode = process.exitCode();
    record.log().exitCode = exitCode;
    record.endOutput();
    if (wasStopped) {
        record.appendLine(stop->reason(), true);
        co_return record.close(ExecutionStatus::failed);
    }
    if (timedOut)
        co_return record.close(ExecutionStatus::timeout);
    co_return record.close(exitCode != 0 ? ExecutionStatus::failed : ExecutionStatus::success);
}

} // namespace orvale
