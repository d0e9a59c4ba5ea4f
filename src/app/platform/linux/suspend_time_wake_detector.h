#pragma once

#include "platform/wake_detector.h"

#include <functional>

namespace orvale {

// Linux counts the time spent suspended in CLOCK_BOOTTIME but not in CLOCK_MONOTONIC: the growth of their
// difference is the time asleep. A busy or blocked program sees both grow alike, so load never looks like sleep.
class SuspendTimeWakeDetector : public WakeDetector {
public:
    struct Readings {
        qint64 bootNanoseconds;
        qint64 monotonicNanoseconds;
    };
    using ReadClocks = std::function<Readings()>;

    explicit SuspendTimeWakeDetector(ReadClocks readClocks = kernelClocks);

    qint64 check() override;

    static Readings kernelClocks();

private:
    static qint64 asleep(const Readings& readings) { return readings.bootNanoseconds - readings.monotonicNanoseconds; }

    ReadClocks m_readClocks;
    qint64 m_asleepBefore;
};

} // namespace orvale
