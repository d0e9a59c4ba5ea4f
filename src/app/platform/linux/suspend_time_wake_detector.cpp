/*
 * Measures sleep as the growth of the gap between two clocks since the last check. The constructor
 * takes the first gap, and check moves that baseline forward on each call, so one sleep is not
 * reported twice.
 */
#include "platform/linux/suspend_time_wake_detector.h"

#include <ctime>

namespace orvale {

namespace {

constexpr qint64 kNanosecondsPerSecond = 1'000'000'000;

qint64 nanosecondsOf(clockid_t clock) {
    timespec time{};
    ::clock_gettime(clock, &time);
    return qint64(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

} // namespace

SuspendTimeWakeDetector::SuspendTimeWakeDetector(ReadClocks readClocks)
    : m_readClocks(std::move(readClocks))
    , m_asleepBefore(asleep(m_readClocks())) {}

qint64 SuspendTimeWakeDetector::check() {
    const qint64 asleepNow = asleep(m_readClocks());
    const qint64 slept = asleepNow - m_asleepBefore;
    m_asleepBefore = asleepNow;
    // Drops the fraction: a gap that grew by 2'900'000'000 ns gives 2.
    return slept / kNanosecondsPerSecond;
}

SuspendTimeWakeDetector::Readings SuspendTimeWakeDetector::kernelClocks() {
#ifdef CLOCK_BOOTTIME
    return {nanosecondsOf(CLOCK_BOOTTIME), nanosecondsOf(CLOCK_MONOTONIC)};
#else
    const qint64 monotonic = nanosecondsOf(CLOCK_MONOTONIC);
    // Equal readings keep the gap at zero, so check then reports no sleep.
    return {monotonic, monotonic};
#endif
}

} // namespace orvale
