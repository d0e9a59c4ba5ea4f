#pragma once

#include "platform/wake_detector.h"
#include "utils/clock.h"
#include "utils/date_time.h"

#include <memory>

namespace orvale {

// Counts the whole wall-clock gap between two checks as possible sleep; the caller decides how long a gap
// means the computer slept. Also sees a clock set forward.
class WallClockWakeDetector : public WakeDetector {
public:
    explicit WallClockWakeDetector(std::shared_ptr<const Clock> clock);

    qint64 check() override;

private:
    std::shared_ptr<const Clock> m_clock;
    DateTime m_before;
};

} // namespace orvale
