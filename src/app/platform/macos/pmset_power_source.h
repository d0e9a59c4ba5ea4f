#pragma once

#include "platform/power_source.h"

namespace orvale {

// Reads the power source macOS draws from, as `pmset -g batt` reports it.
class PmsetPowerSource : public PowerSource {
public:
    QCoro::Task<bool> onMainsPower() override;

    // What the report's first line tells; true when it names no battery.
    static bool mainsFromReport(const QByteArray& report);
};

} // namespace orvale
