#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace orvale {

// A number of slots that coroutines wait for in the order they asked. A slot that frees goes straight to the
// first waiter, resumed on the next turn of the event loop, so nobody who asked later overtakes it.
class AsyncSemaphore {
    struct State;

public:
    // Holds one slot until destroyed; empty when the wait was cancelled.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&&) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        ~Permit();

        explicit operator bool() const { return bool(m_state); }

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        void release();

        std::shared_ptr<State> m_state;
    };

    explicit AsyncSemaphore(int count);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    QCoro::Task<Permit> acquire();
    // A slot now if one is free and nobody waits for one, else an empty permit.
    Permit tryAcquire();
    // Changes the number of slots; permits held beyond a smaller number are kept until released.
    void setSlots(int count);
    // Every coroutine waiting now gets an empty permit.
    void cancelWaiting();
    int waiting() const;
    // How many slots tryAcquire() could take now (none while anybody waits for one).
    int available() const;

private:
    struct Waiter;
    struct WaitAwaiter;

    std::shared_ptr<State> m_state;
};

} // namespace orvale
