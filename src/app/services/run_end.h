#pragma once

#include "models/execution_log.h"

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>

namespace orvale {

// The end of one run, for the one who awaits it: the run's last log, or none. A run that waits for its turn
// is a queue entry, not a coroutine; this is all its caller holds meanwhile.
class RunEnd {
public:
    // Resumes the waiter at once, with the log.
    void finish(std::optional<ExecutionLog> log);
    // Ends with the log that finish() gives. Awaited by one caller at most.
    static QCoro::Task<std::optional<ExecutionLog>> wait(std::shared_ptr<RunEnd> end);
    // For who only waits for the end.
    static QCoro::Task<> ended(std::shared_ptr<RunEnd> end);

private:
    struct Awaiter;

    std::optional<ExecutionLog> m_log;
    bool m_finished = false;
    std::coroutine_handle<> m_waiter;
};

} // namespace orvale
