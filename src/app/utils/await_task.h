#pragma once

#include "utils/console.h"
#include "utils/error.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

namespace orvale {

namespace detail {

template <typename T> QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureVoid(QCoro::Task<> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

// Runs a coroutine to its end on a local event loop and returns its result or rethrows its exception.
// (QCoro::waitFor alone swallows an exception and then waits forever.)
template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureVoid(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor(detail::capture(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Lets a coroutine run on without anyone waiting for it; what it throws is reported as one line on standard
// error, after failureLine, instead of being lost.
inline QCoro::Task<> startDetached(QCoro::Task<> task, QString failureLine) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        printErr(failureLine + errorText(error));
    } catch (...) {
        printErr(failureLine + QStringLiteral("unknown error"));
    }
}

} // namespace orvale
