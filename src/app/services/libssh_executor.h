#pragma once

#include "services/ssh_executor.h"

namespace orvale {

// SshExecutor's work over libssh, in the library of features.
class LibsshExecutor {
public:
    static QCoro::Task<ExecutionLog> execute(Task task, SshProfile profile,
                                             SshExecutor::OutputCallback onOutput, qint64 timeoutSeconds,
                                             std::shared_ptr<RunStop> stop,
                                             std::chrono::milliseconds connectionTimeout);
    static QCoro::Task<bool> testConnection(SshProfile profile, std::chrono::milliseconds connectionTimeout);
};

} // namespace orvale
