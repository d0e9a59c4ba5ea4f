#pragma once

#include <QCoroTask>
#include <QObject>

namespace orvale {

// Wakes a coroutine that waits for any of several things: each of them calls post(), and the waiter, after
// wait() returns, looks at what has changed. Only the first post during a wait sends woken(): QCoro's signal
// awaiter queues one resumption per emission, and a second one would resume a waiter that is gone. The waiter
// is resumed from the event loop, never inside the caller of post().
class WakeUp : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void post();
    // The caller awaits it at once.
    QCoro::Task<> wait();

Q_SIGNALS:
    void woken();

private:
    bool m_posted = true; // nobody waits yet
};

} // namespace orvale
