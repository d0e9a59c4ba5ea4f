#pragma once

#include "models/execution_log.h"
#include "models/ssh_profile.h"
#include "models/task.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace orvale {

class RunStop;

// Runs one attempt of a task's command on a remote host over SSH, with the connection and credentials of an
// SSH profile, and reports it as an ExecutionLog shaped like a local run. Each connection runs on a thread of
// its own, so any number of remote runs, also to the same host, proceed at once beside the event loop.
class SshExecutor {
public:
    // Called for every decoded chunk as it arrives; isStderr tells the stream.
    using OutputCallback = std::function<void(const QString& chunk, bool isStderr)>;

    // How long connecting and logging in may take.
    static constexpr std::chrono::seconds kConnectionTimeout{15};
    static constexpr std::chrono::seconds kTestConnectionTimeout{10};

    explicit SshExecutor(std::chrono::milliseconds connectionTimeout = kConnectionTimeout);

    std::chrono::milliseconds connectionTimeout() const { return m_connectionTimeout; }

    // Never fails: a connection or login failure, a lost connection or a timeout ends up in the returned log.
    // Of the task only id and command are used; the command runs in the remote user's login shell. A command
    // still running when the connection closes (a timeout, a stop, a lost connection) is ended on the host
    // with its process group.
    QCoro::Task<ExecutionLog> execute(Task task, SshProfile profile, OutputCallback onOutput,
                                      qint64 timeoutSeconds, std::shared_ptr<RunStop> stop = {});

    // Whether the profile connects, passes the host-key check and logs in. Never fails, writes nothing.
    static QCoro::Task<bool>
    testConnection(SshProfile profile, std::chrono::milliseconds connectionTimeout = kTestConnectionTimeout);

private:
    std::chrono::milliseconds m_connectionTimeout;
};

} // namespace orvale
