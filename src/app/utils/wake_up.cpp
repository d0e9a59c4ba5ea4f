/*
 * A post() outside a wait is dropped, so the waiter checks its condition first.
 */
#include "utils/wake_up.h"

#include <QCoroSignal>

namespace orvale {

void WakeUp::post() {
    if (m_posted)
        return;
    m_posted = true;
    Q_EMIT woken();
}

QCoro::Task<> WakeUp::wait() {
    m_posted = false;
    co_await qCoro(this, &WakeUp::woken);
}

} // namespace orvale
