#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace orvale {

// Runs jobs for one file one after another, in the order they were handed in, on a worker thread,
// so the event loop never blocks on the file and two operations on it never interleave.
class FileStrand {
public:
    FileStrand() { m_pool.setMaxThreadCount(1); }
    FileStrand(const FileStrand&) = delete;
    FileStrand& operator=(const FileStrand&) = delete;

    template <typename Result> struct Outcome {
        std::conditional_t<std::is_void_v<Result>, std::monostate, std::optional<Result>> value;
        std::exception_ptr error;
    };
    template <typename Result> using Pending = QFuture<Outcome<Result>>;

    // The job's result, or its exception rethrown on the caller's side.
    template <typename Job> QCoro::Task<std::invoke_result_t<Job&>> run(Job job) {
        co_return co_await resultOf(start(std::move(job)));
    }

    // Queues the job; its outcome may be awaited by several callers, each through resultOf().
    template <typename Job> Pending<std::invoke_result_t<Job&>> start(Job job) {
        using Result = std::invoke_result_t<Job&>;
        return QtConcurrent::run(&m_pool, [job = std::move(job)]() mutable {
            Outcome<Result> outcome;
            try {
                if constexpr (std::is_void_v<Result>)
                    job();
                else
                    outcome.value = job();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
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
    QThreadPool m_pool;
};

} // namespace orvale
