#pragma once

#include <QObject>
#include <QThreadPool>
#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvale {

// Runs jobs for one file one after another, in the order they were handed in, on a worker thread,
// so the event loop never blocks on the file and two operations on it never interleave. A job's outcome
// reaches its waiters in the thread that made the strand, by one queued call.
class FileStrand {
public:
    FileStrand() { m_pool.setMaxThreadCount(1); }
    FileStrand(const FileStrand&) = delete;
    FileStrand& operator=(const FileStrand&) = delete;

    template <typename Result> struct Outcome {
        std::conditional_t<std::is_void_v<Result>, std::monostate, std::optional<Result>> value;
        std::exception_ptr error;
    };

    // A queued job's outcome, which several callers may await; each gets it as a copy.
    template <typename Result> class Pending {
    public:
        Pending() = default;

        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        Outcome<Result> await_resume() const { return m_state->outcome; }

    private:
        friend class FileStrand;
        // The outcome is written by the job before the queued call; done and the waiters are touched
        // only in the strand's own thread.
        struct State {
            Outcome<Result> outcome;
            bool done = false;
            std::vector<std::coroutine_handle<>> waiters;
        };
        explicit Pending(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}

        std::shared_ptr<State> m_state;
    };

    // The job's result, or its exception rethrown on the caller's side.
    template <typename Job> QCoro::Task<std::invoke_result_t<Job&>> run(Job job) {
        co_return co_await resultOf(start(std::move(job)));
    }

    // Queues the job; its outcome may be awaited by several callers, each through resultOf().
    template <typename Job> Pending<std::invoke_result_t<Job&>> start(Job job) {
        using Result = std::invoke_result_t<Job&>;
        using State = typename Pending<Result>::State;
        auto state = std::make_shared<State>();
        m_pool.start([this, state, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    job();
                else
                    state->outcome.value = job();
            } catch (...) {
                state->outcome.error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                &m_receiver,
                [state] {
                    state->done = true;
                    for (const std::coroutine_handle<> waiter : std::exchange(state->waiters, {}))
                        waiter.resume();
                },
                Qt::QueuedConnection);
        });
        return Pending<Result>(std::move(state));
    }

    template <typename Result> static QCoro::Task<Result> resultOf(Pending<Result> pending) {
        co_return valueOf(co_await pending);
    }

    // The job's result, or its exception rethrown.
    template <typename Result> static Result valueOf(const Outcome<Result>& outcome) {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<Result>)
            return *outcome.value;
    }

    // Queues a job behind the others without waiting for it; the job must catch its own failures.
    template <typename Job> void post(Job job) {
        m_pool.start([job = std::move(job)]() mutable { job(); });
    }

private:
    QObject m_receiver; // outlives the pool, which waits for the last job when destroyed
    QThreadPool m_pool;
};

} // namespace orvale
