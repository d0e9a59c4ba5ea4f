#include "utils/wake_up.h"

#include <utility>

namespace orvale {

void WakeUp::post() {
    if (std::exchange(m_posted, true))
        return;
    // Queued to this object, so it is dropped with it.
    QMetaObject::invokeMethod(
        this, [this] { std::exchange(m_waiter, {}).resume(); }, Qt::QueuedConnection);
}

void WakeUp::Waiting::await_suspend(std::coroutine_handle<> waiter) noexcept {
    wakeUp.m_waiter = waiter;
    wakeUp.m_posted = false;
}

} // namespace orvale
