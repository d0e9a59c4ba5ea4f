#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "services/run_environment.h"
#include "utils/async_semaphore.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace orvale {

class RunRecord;
class RunStop;

// Runs one attempt of a task's command on this machine through /bin/bash -c and reports it as an
// ExecutionLog. It assembles the search path itself so the usual tool folders are found even when the program
// was started from a desktop session with a bare PATH.
class ProcessExecutor {
public:
    // Called for every decoded chunk as it arrives; isStderr tells the stream.
    using OutputCallback = std::function<void(const QString& chunk, bool isStderr)>;

    // Makes this program a child subreaper (once), so a run's process whose parent ended is still its own.
    ProcessExecutor();

    // On Linux, adopts orphaned descendants of this program's children instead of leaving them to init.
    // Done once for the program, by the first executor.
    static void becomeChildSubreaper();

    // Never fails: a start failure or a timeout ends up in the returned log. A run owns its processes, which
    // carry its mark: when it ends, anything of it still running is ended (SIGTERM, then SIGKILL after a
    // grace period). Nothing when dropWaitingStarts() dropped the run while it waited for its turn to start.
    // onStarted is called once the shell has started (or failed to), so a caller can pace what it hands in.
    QCoro::Task<std::optional<ExecutionLog>>
    execute(Task task, QStringList customExecutionPaths, StringMap globalEnv, OutputCallback onOutput,
            qint64 timeoutSeconds, std::shared_ptr<RunStop> stop = {}, std::function<void()> onStarted = {});
    // For quitting: the runs still waiting for their turn to start end at once, never started and without a
    // log, as the runs still queued for a slot do.
    void dropWaitingStarts();

private:
    AsyncSemaphore m_startTurns;
    RunEnvironment m_environment;
};

} // namespace orvale
