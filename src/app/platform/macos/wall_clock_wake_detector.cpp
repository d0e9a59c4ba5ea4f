/*
 * Turns clock readings into the whole seconds since the previous one, dropping fractions (2900 ms
 * gives 2); a clock set back can give a negative gap.
 */
#include "platform/macos/wall_clock_wake_detector.h"

namespace orvale {

WallClockWakeDetector::WallClockWakeDetector(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock))
    , m_before(m_clock->now()) {}

qint64 WallClockWakeDetector::check() {
    const DateTime now = m_clock->now();
    const qint64 gap = m_before.millisecondsTo(now) / 1000;
    m_before = now;
    return gap;
}

} // namespace orvale
