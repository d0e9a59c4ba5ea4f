/*
 * Feeds two sleep detectors with clocks that the tests move by hand and checks how many whole
 * seconds of sleep each check reports. One detector works from the difference between two running
 * clocks, the other from the jump in the time of day. Either way a check measures from the one
 * before it, so the order of the steps matters.
 */
#include "platform/linux/suspend_time_wake_detector.h"
#include "platform/macos/wall_clock_wake_detector.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace orvale;

namespace {

constexpr qint64 kSecond = 1'000'000'000;

TEST(SuspendTimeWakeDetectorTest, countsTheTimeSuspendedNotTheTimePassed) {
    SuspendTimeWakeDetector::Readings clocks{5 * kSecond, 3 * kSecond}; // two seconds asleep before the start
    SuspendTimeWakeDetector detector([&clocks] { return clocks; });
    const struct {
        const char* what;
        qint64 awakeNanoseconds;
        qint64 asleepNanoseconds;
        qint64 slept;
    } steps[] = {
        {"a heartbeat on time", 10 * kSecond, 0, 0},
        {"a loop blocked for 40 s", 40 * kSecond, 0, 0},
        {"a suspend of 40 s", 2 * kSecond, 40 * kSecond, 40},
        {"a suspend of 29.9 s", kSecond, 29'900'000'000, 29},
        {"a suspend of 35 minutes", 10 * kSecond, 2100 * kSecond, 2100},
    };
    // One detector lives through all steps. For 29.9 s asleep, the monotonic clock gains 1 s and
    // the boot clock 30.9 s; the difference of 29.9 s is cut to 29.
    for (const auto& step : steps) {
        clocks.monotonicNanoseconds += step.awakeNanoseconds;
        clocks.bootNanoseconds += step.awakeNanoseconds + step.asleepNanoseconds;
        EXPECT_EQ(detector.check(), step.slept) << step.what;
    }
}

TEST(SuspendTimeWakeDetectorTest, aBusyLoopOnTheRealClocksIsNoSleep) {
    SuspendTimeWakeDetector detector;
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 200) {
    }
    EXPECT_EQ(detector.check(), 0);
}

class SettableClock : public Clock {
public:
    DateTime now() const override { return m_now; }
    DateTime m_now = DateTime(2030, 5, 1, 9);
};

TEST(WallClockWakeDetectorTest, countsTheWholeWallClockGap) {
    auto clock = std::make_shared<SettableClock>();
    WallClockWakeDetector detector(clock);
    // 29.999 s are cut to 29. The next check starts from this moment, so 2100 s minus 29.999 s
    // gives 2070.
    clock->m_now = DateTime(2030, 5, 1, 9, 0, 29, 999'000);
    EXPECT_EQ(detector.check(), 29);
    clock->m_now = DateTime(2030, 5, 1, 9, 35);
    EXPECT_EQ(detector.check(), 2070);
}

} // namespace
