#include "services/run_end.h"

#include <utility>

namespace orvale {

struct RunEnd::Awaiter {
    RunEnd& end;

    bool await_ready() const noexcept { return end.m_finished; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { end.m_waiter = waiter; }
    void await_resume() const noexcept {}
};

void RunEnd::finish(std::optional<ExecutionLog> log) {
    m_log = std::move(log);
    m_finished = true;
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr))
        waiter.resume();
}

QCoro::Task<std::optional<ExecutionLog>> RunEnd::wait(std::shared_ptr<RunEnd> end) {
    co_await Awaiter{*end};
    co_return std::move(end->m_log);
}

QCoro::Task<> RunEnd::ended(std::shared_ptr<RunEnd> end) {
    co_await Awaiter{*end};
}

} // namespace orvale
