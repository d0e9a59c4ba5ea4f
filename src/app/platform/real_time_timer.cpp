#include "platform/real_time_timer.h"

#include "utils/date_time.h"

#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <ctime>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#endif

#include <algorithm>

namespace orvale {

namespace {

constexpr qint64 kNanosPerMicro = 1000;

qint64 realTimeMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / kNanosPerMicro;
}

} // namespace

RealTimeTimer::RealTimeTimer(std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock)) {
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &RealTimeTimer::onReadable);
        return;
    }
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        m_active = false;
        Q_EMIT timeout();
    });
}

RealTimeTimer::~RealTimeTimer() {
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void RealTimeTimer::startAt(qint64 instantMicros) {
    // The clock is read first: with the real clock as the given one, the deadline is the instant itself but
    // for the nanoseconds between the two readings.
    const qint64 fromNow = instantMicros - m_clock->now().toInstantMicros();
    m_deadlineMicros = realTimeMicros() + fromNow;
    m_active = true;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        itimerspec expiry{};
        // A zero deadline would disarm the timer; a passed one fires at once.
        const qint64 deadline = std::max<qint64>(m_deadlineMicros, 1);
        expiry.it_value.tv_sec = time_t(deadline / kMicrosPerSecond);
        expiry.it_value.tv_nsec = long(deadline % kMicrosPerSecond * kNanosPerMicro);
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr);
        return;
    }
#endif
    // Rounded up: a little late still reads the instant, a little early would not.
    m_fallback.start(int(std::clamp<qint64>((fromNow + 999) / 1000, 0, INT_MAX)));
}

void RealTimeTimer::stop() {
    m_active = false;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        const itimerspec disarmed{};
        ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
        return;
    }
#endif
    m_fallback.stop();
}

qint64 RealTimeTimer::remainingMicroseconds() const {
    if (!m_active)
        return -1;
    return std::max<qint64>(0, m_deadlineMicros - realTimeMicros());
}

void RealTimeTimer::onReadable() {
    quint64 expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    if (got < 0 && errno == EAGAIN)
        return; // disarmed or re-armed since it became readable
    if (!m_active)
        return;
    m_active = false;
    if (got < 0 && errno == ECANCELED)
        Q_EMIT clockChanged();
    else
        Q_EMIT timeout();
}

} // namespace orvale
