/*
 * Forwards SSH runs and connection tests to the features library, which is fetched on each call;
 * when it cannot be loaded, a run still yields a failed log and a test yields false.
 */
#include "services/ssh_executor.h"

#include "platform/feature_library.h"
#include "platform/features.h"
#include "services/run_record.h"
#include "utils/error.h"

namespace orvale {

SshExecutor::SshExecutor(std::chrono::milliseconds connectionTimeout)
    : m_connectionTimeout(connectionTimeout) {}

// SSH is in the library of features; a run that cannot load it fails with the reason.
QCoro::Task<ExecutionLog> SshExecutor::execute(Task task, SshProfile profile, OutputCallback onOutput,
                                               qint64 timeoutSeconds, std::shared_ptr<RunStop> stop) {
    const Features* features = nullptr;
    // Holds the message beyond the handler, since the caught exception is gone once the catch
    // block ends.
    QString loadError;
    try {
        features = &FeatureLibrary::features();
    } catch (const std::exception& error) {
        loadError = errorText(error);
    }
    if (!features) {
        // Moving onOutput here is harmless to the call below, because this branch always returns.
        RunRecord record(task.id, std::move(onOutput));
        record.appendLine(loadError, true);
        co_return record.close(ExecutionStatus::failed);
    }
    co_return co_await features->executeOverSsh(std::move(task), std::move(profile), std::move(onOutput),
                                                timeoutSeconds, std::move(stop), m_connectionTimeout);
}

// Static, so the limit comes from the caller and not from m_connectionTimeout. A load failure
// looks the same as a refused connection, as its reason is dropped.
QCoro::Task<bool> SshExecutor::testConnection(SshProfile profile,
                                              std::chrono::milliseconds connectionTimeout) {
    const Features* features = nullptr;
    try {
        features = &FeatureLibrary::features();
    } catch (const std::exception&) {
        co_return false;
    }
    co_return co_await features->testSshConnection(std::move(profile), connectionTimeout);
}

} // namespace orvale
