#pragma once

#include "utils/clock.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace orvale {

// A single-shot timer for an instant of the clock it is given, armed to the microsecond. On Linux it is a
// timerfd on the real-time clock with an absolute deadline, so neither a suspend nor a step of the clock
// after arming moves when it fires, and a step is told; elsewhere a precise Qt timer, to the millisecond. A
// clock other than the real one (a test's) is followed by its distance from the instant at arming.
class RealTimeTimer : public QObject {
    Q_OBJECT
public:
    explicit RealTimeTimer(std::shared_ptr<const Clock> clock, QObject* parent = nullptr);
    ~RealTimeTimer() override;

    // Replaces an earlier arming; an instant that has passed fires at once.
    void startAt(qint64 instantMicros);
    void stop();
    bool isActive() const { return m_active; }
    // Until it fires; -1 when it is not armed.
    qint64 remainingMicroseconds() const;

Q_SIGNALS:
    void timeout();
    // The real-time clock was set while the timer was armed; it is no longer armed.
    void clockChanged();

private:
    void onReadable();

    std::shared_ptr<const Clock> m_clock;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;           // where there is no timerfd
    qint64 m_deadlineMicros = 0; // on the real-time clock
    bool m_active = false;
};

} // namespace orvale
