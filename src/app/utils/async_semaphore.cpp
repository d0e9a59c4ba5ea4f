/*
 * Semaphore and permits share one reference-counted State, so a permit can still be given back
 * after the semaphore is gone. acquire() takes a free slot through tryAcquire() or queues a Waiter
 * that lives in its own coroutine frame; releasing, adding slots and cancelling then take waiters
 * from the front. State has no lock, so the calls belong in one thread, with an event loop running
 * for the timer that resumes waiters.
 */
#include "utils/async_semaphore.h"

#include <QTimer>

namespace orvale {

struct AsyncSemaphore::Waiter {
    std::coroutine_handle<> handle;
    bool granted = false;
};

struct AsyncSemaphore::State {
    int total;
    int available; // below zero while more permits are held than there are slots
    std::deque<Waiter*> waiting;

    void resumeFirst(bool granted) {
        Waiter* waiter = waiting.front();
        waiting.pop_front();
        waiter->granted = granted;
        // Resuming later, from the timer, keeps woken coroutines from changing the queue while
        // setSlots() or cancelWaiting() is still looping over it.
        const std::coroutine_handle<> handle = waiter->handle;
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

struct AsyncSemaphore::WaitAwaiter {
    State* state;
    Waiter* waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        waiter->handle = handle;
        state->waiting.push_back(waiter);
    }
    void await_resume() const noexcept {}
};

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit() {
    release();
}

void AsyncSemaphore::Permit::release() {
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    if (!state)
        return;
    // A negative count is worked off first: three held permits after setSlots(1) leave -2, so two
    // releases only bring it to 0 and the third serves a waiter.
    if (state->waiting.empty() || state->available < 0)
        ++state->available;
    else
        state->resumeFirst(true); // the slot passes on without ever being free
}

AsyncSemaphore::AsyncSemaphore(int count)
    : m_state(std::make_shared<State>(State{count, count, {}})) {}

void AsyncSemaphore::setSlots(int count) {
    m_state->available += count - m_state->total;
    m_state->total = count;
    for (; m_state->available > 0 && !m_state->waiting.empty(); --m_state->available)
        m_state->resumeFirst(true);
}

AsyncSemaphore::Permit AsyncSemaphore::tryAcquire() {
    if (m_state->available <= 0 || !m_state->waiting.empty())
        return Permit();
    --m_state->available;
    return Permit(m_state);
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
    // Keeps the State alive across the suspension, whatever happens to the semaphore.
    const std::shared_ptr<State> state = m_state;
    if (Permit permit = tryAcquire())
        co_return permit;
    Waiter waiter;
    co_await WaitAwaiter{state.get(), &waiter};
    co_return waiter.granted ? Permit(state) : Permit();
}

void AsyncSemaphore::cancelWaiting() {
    while (!m_state->waiting.empty())
        m_state->resumeFirst(false);
}

int AsyncSemaphore::available() const {
    return m_state->waiting.empty() ? m_state->available : 0;
}

int AsyncSemaphore::waiting() const {
    return int(m_state->waiting.size());
}

} // namespace orvale
