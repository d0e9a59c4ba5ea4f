#pragma once

#include "platform/power_source.h"

#include <memory>

namespace orvale {

// UPower, made from the library of features when a task first asks; without the library nobody can tell,
// which is said, and the answer is true.
class DeferredPowerSource : public PowerSource {
public:
    QCoro::Task<bool> onMainsPower() override;

private:
    std::unique_ptr<PowerSource> m_source;
};

} // namespace orvale
