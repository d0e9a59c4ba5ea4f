#pragma once

#include <QObject>

#include <coroutine>

namespace orvale {

// Wakes a coroutine that waits for any of several things: each of them calls post(), and the waiter, after
// wait() returns, looks at what has changed. Only the first post during a wait resumes the waiter; posts
// while nobody waits are dropped. The waiter is resumed from the event loop, never inside the caller of
// post(), and never once the WakeUp is gone.
class WakeUp : public QObject {
public:
    using QObject::QObject;

    void post();

    struct Waiting {
        WakeUp& wakeUp;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept;
        void await_resume() const noexcept {}
    };
    // The caller awaits it at once.
    Waiting wait() { return Waiting{*this}; }

private:
    std::coroutine_handle<> m_waiter;
    bool m_posted = true; // nobody waits yet
};

} // namespace orvale
