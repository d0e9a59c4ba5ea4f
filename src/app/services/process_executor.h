#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orvale {

class RunStop;

// Runs one attempt of a task's command on this machine through /bin/bash -c and reports it as an
// ExecutionLog. It assembles the search path itself so the usual tool folders are found even when the program
// was started from a desktop session with a bare PATH.
class ProcessExecutor {
public:
    // Called for every decoded chunk as it arrives; isStderr tells the stream.
    using OutputCallback = std::function<void(const QString& chunk, bool isStderr)>;

    // Never fails: a start failure or a timeout ends up in the returned log.
    QCoro::Task<ExecutionLog> execute(Task task, QStringList customExecutionPaths, StringMap globalEnv,
                                      OutputCallback onOutput, qint64 timeoutSeconds,
                                      std::shared_ptr<RunStop> stop = {});

private:
    static QProcessEnvironment _environment(const StringMap& globalEnv, const StringMap& taskEnv);
    static QString _searchPath(const QProcessEnvironment& environment,
                               const QStringList& customExecutionPaths);
};

} // namespace orvale
