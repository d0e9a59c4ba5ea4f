#include "fixtures/local_time_zone.h"
#include "platform/real_time_timer.h"
#include "services/cron_scheduler.h"
#include "utils/clock.h"
#include "utils/error.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using orvale::Clock;
using orvale::CronSchedule;
using orvale::CronScheduler;
using orvale::DateTime;

namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerMinute = 60 * kMicrosPerSecond;

constexpr qint64 kLead = 10 * kMicrosPerMilli;

// Walks through the given tick instants (whole seconds or minutes, as the facility ticks) without the
// waits between them: once a reading reaches the next instant, the clock moves to the lead before the one
// after, so the facility's next delay is that lead.
class SteppingClock : public Clock {
public:
    explicit SteppingClock(QList<qint64> tickInstants, qint64 lead)
        : m_ticks(std::move(tickInstants))
        , m_lead(lead) {}

    DateTime now() const override {
        if (!m_sinceJump.isValid())
            jumpBefore(0);
        m_last = m_base + m_sinceJump.nsecsElapsed() / 1000;
        if (m_next < m_ticks.size() && m_last >= m_ticks[m_next]) {
            ++m_next;
            if (m_next < m_ticks.size())
                jumpBefore(m_next);
        }
        return DateTime::fromInstantMicros(m_last);
    }

    qint64 lastReading() const { return m_last; }
    bool passedAllTicks() const { return m_next == m_ticks.size(); }

private:
    void jumpBefore(qsizetype tick) const {
        m_base = m_ticks[tick] - m_lead;
        m_sinceJump.start();
    }

    QList<qint64> m_ticks;
    qint64 m_lead;
    mutable qsizetype m_next = 0;
    mutable qint64 m_base = 0;
    mutable qint64 m_last = 0;
    mutable QElapsedTimer m_sinceJump;
};

// Other code turns wall-clock times into instants between the facility's readings; this clock has a time half
// a day later turned into one before each reading is handed out. Near a change to winter time that later time
// is on the far side of the change, so a facility that turned a reading from the first pass of the repeated
// hour back into an instant through the zone database would be handed the second pass.
class BusyClock : public SteppingClock {
public:
    using SteppingClock::SteppingClock;

    DateTime now() const override {
        const DateTime reading = SteppingClock::now();
        const DateTime later = DateTime::fromInstantMicros(lastReading() + 12 * 60 * kMicrosPerMinute);
        const DateTime laterWallTime(later.year(), later.month(), later.day(), later.hour(), later.minute());
        static_cast<void>(laterWallTime.toInstantMicros());
        return reading;
    }
};

class FixedClock : public Clock {
public:
    explicit FixedClock(DateTime time)
        : m_time(time) {}
    DateTime now() const override { return m_time; }
    void set(DateTime time) { m_time = time; }

private:
    DateTime m_time;
};

// Holds actions back until the test lets the waiting ones go.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }

    void release() {
        for (std::coroutine_handle<> waiting : std::exchange(m_waiting, {}))
            waiting.resume();
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

QCoro::Task<> noWork() {
    co_return;
}

QCoro::Task<> passGate(Gate* gate, int* finished) {
    co_await gate->wait();
    ++*finished;
}

QCoro::Task<> fail() {
    throw orvale::Error(QStringLiteral("boom"));
    co_return;
}

bool waitUntil(const std::function<bool()>& done) {
    QTimer wake; // keeps the wait for events from blocking for good
    wake.start(5);
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

qint64 localInstant(int year, int month, int day, int hour, int minute, int second = 0) {
    return DateTime(year, month, day, hour, minute, second).toInstantMicros();
}

qint64 utcInstant(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch() *
           kMicrosPerMilli;
}

QList<qint64> everySecond(qint64 from, qint64 to) {
    QList<qint64> instants;
    for (qint64 instant = from; instant <= to; instant += kMicrosPerSecond)
        instants.append(instant);
    return instants;
}

// Local wall-clock time of each instant, to the second.
QStringList wallTimes(const QList<qint64>& instants) {
    QStringList times;
    for (qint64 instant : instants)
        times.append(DateTime::fromInstantMicros(instant).toIsoString().left(19));
    return times;
}

class CronSchedulerTest : public ::testing::Test {
protected:
    void useTicks(QList<qint64> tickInstants) {
        useClock(std::make_shared<SteppingClock>(std::move(tickInstants), kLead));
    }
    void useClock(std::shared_ptr<SteppingClock> clock) {
        m_clock = std::move(clock);
        m_scheduler = std::make_unique<CronScheduler>(m_clock);
    }

    CronScheduler::EntryId schedule(const char* expression, CronScheduler::Action action) {
        return m_scheduler->schedule(CronSchedule::parse(QString::fromUtf8(expression)), std::move(action));
    }

    // An action noting the instant of the tick that started it.
    CronScheduler::Action recordInto(QList<qint64>& starts) {
        return [this, &starts] {
            starts.append(m_clock->lastReading());
            return noWork();
        };
    }

    void runThroughTicks() {
        ASSERT_TRUE(waitUntil([this] { return m_clock->passedAllTicks(); }));
    }

    std::shared_ptr<SteppingClock> m_clock;
    std::unique_ptr<CronScheduler> m_scheduler;
};

TEST_F(CronSchedulerTest, firesAtTheTicksItsScheduleMatches) {
    QList<qint64> ticks;
    for (int minute = 0; minute <= 31; ++minute)
        ticks.append(localInstant(2025, 6, 2, 10, minute));
    useTicks(ticks);
    QList<qint64> starts;
    schedule("*/15 * * * *", recordInto(starts));
    runThroughTicks();
    EXPECT_EQ(wallTimes(starts),
              (QStringList{"2025-06-02T10:00:00", "2025-06-02T10:15:00", "2025-06-02T10:30:00"}));
}

TEST_F(CronSchedulerTest, firesOncePerSlotWhileTheTickComesEverySecond) {
    QList<qint64> ticks;
    for (const auto& [minute, second] :
         {std::pair{0, 58}, {0, 59}, {1, 0}, {1, 1}, {1, 2}, {1, 30}, {1, 59}, {2, 0}, {2, 1}})
        ticks.append(localInstant(2025, 6, 2, 10, minute, second));
    useTicks(ticks);
    QList<qint64> everyMinute, everyTenSeconds;
    schedule("* * * * *", recordInto(everyMinute));
    schedule("*/10 * * * * *", recordInto(everyTenSeconds));
    runThroughTicks();
    EXPECT_EQ(wallTimes(everyMinute),
              (QStringList{"2025-06-02T10:00:58", "2025-06-02T10:01:00", "2025-06-02T10:02:00"}));
    EXPECT_EQ(wallTimes(everyTenSeconds),
              (QStringList{"2025-06-02T10:01:00", "2025-06-02T10:01:30", "2025-06-02T10:02:00"}));
}

TEST_F(CronSchedulerTest, visitsEntriesInTheOrderTheyWereScheduled) {
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 0), localInstant(2025, 6, 2, 10, 0, 2)));
    QString order;
    for (const QChar name : QStringLiteral("CAB")) {
        schedule("* * * * * *", [&order, name] {
            order.append(name);
            return noWork();
        });
    }
    runThroughTicks();
    EXPECT_EQ(order, QStringLiteral("CABCABCAB"));
}

TEST_F(CronSchedulerTest, aYearlyEntryFiresAgainWhenItsDateFallsOnTheSameWeekday) {
    // 1 January 2025 and 2031 are both Wednesdays
    useTicks({localInstant(2025, 1, 1, 0, 0), localInstant(2031, 1, 1, 0, 0)});
    QList<qint64> starts;
    schedule("0 0 1 1 *", recordInto(starts));
    runThroughTicks();
    EXPECT_EQ(wallTimes(starts), (QStringList{"2025-01-01T00:00:00", "2031-01-01T00:00:00"}));
}

TEST_F(CronSchedulerTest, aCancelledEntryNeverFiresAgain) {
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 0), localInstant(2025, 6, 2, 10, 0, 4)));
    QList<qint64> cancelled, kept;
    std::optional<CronScheduler::EntryId> id;
    id = schedule("* * * * * *", [&] {
        cancelled.append(m_clock->lastReading());
        if (cancelled.size() == 2)
            m_scheduler->cancel(*id);
        return noWork();
    });
    schedule("* * * * * *", recordInto(kept));
    runThroughTicks();
    EXPECT_EQ(wallTimes(cancelled), (QStringList{"2025-06-02T10:00:00", "2025-06-02T10:00:01"}));
    EXPECT_EQ(kept.size(), 5);
}

TEST_F(CronSchedulerTest, aBusyEntryOwesOneFiringAndMakesItWhenTheActionEnds) {
    // matches 10:00:00 to 10:00:04; the action holds on until the test lets it go
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 0), localInstant(2025, 6, 2, 10, 0, 8)));
    Gate gate;
    QList<qint64> starts;
    int finished = 0;
    schedule("0-4 0 10 * * *", [&] {
        starts.append(m_clock->lastReading());
        return passGate(&gate, &finished);
    });
    runThroughTicks();
    EXPECT_EQ(wallTimes(starts), QStringList{"2025-06-02T10:00:00"});

    gate.release(); // four slots passed meanwhile: one firing is owed, made at once
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1], m_clock->lastReading());

    gate.release();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(starts.size(), 2);
}

TEST_F(CronSchedulerTest, anOwedFiringTakesTheSlotItWasOwedFor) {
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 59), localInstant(2025, 6, 2, 10, 1, 2)));
    Gate gate;
    QList<qint64> starts;
    int finished = 0;
    schedule("* * * * *", [&] {
        starts.append(m_clock->lastReading());
        return passGate(&gate, &finished);
    });
    // every second of 10:01, after the first entry's visit, its running action ends
    schedule("* 1 10 * * *", [&gate] {
        gate.release();
        return noWork();
    });
    runThroughTicks();
    EXPECT_EQ(wallTimes(starts), (QStringList{"2025-06-02T10:00:59", "2025-06-02T10:01:00"}));
    EXPECT_EQ(finished, 2);
}

TEST_F(CronSchedulerTest, cancellingLetsTheRunningActionFinishAndDropsTheOwedFiring) {
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 0), localInstant(2025, 6, 2, 10, 0, 3)));
    Gate gate;
    int starts = 0, finished = 0;
    const CronScheduler::EntryId id = schedule("* * * * * *", [&] {
        ++starts;
        return passGate(&gate, &finished);
    });
    runThroughTicks();
    m_scheduler->cancel(id);
    gate.release();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(starts, 1);
}

TEST_F(CronSchedulerTest, aFailingActionLeavesTheEntryScheduled) {
    useTicks(everySecond(localInstant(2025, 6, 2, 10, 0, 0), localInstant(2025, 6, 2, 10, 0, 2)));
    int starts = 0;
    schedule("* * * * * *", [&starts] {
        ++starts;
        return fail();
    });
    runThroughTicks();
    EXPECT_EQ(starts, 3);
}

TEST(CronSchedulerTickTest, ticksEverySecondOnlyWhileAnEntryNeedsIt) {
    // 10:00:30.250: the next whole second is 750 ms away, the next whole minute 29750 ms
    CronScheduler scheduler(std::make_shared<FixedClock>(DateTime(2025, 6, 2, 10, 0, 30, 250'000)));
    const auto* tick = scheduler.findChild<orvale::RealTimeTimer*>(QStringLiteral("cronTick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->isActive());

    const auto minutely = scheduler.schedule(CronSchedule::parse(QStringLiteral("0 9 * * *")), noWork);
    EXPECT_TRUE(tick->isActive());
    EXPECT_GT(tick->remainingMicroseconds(), 29'700'000);
    EXPECT_LE(tick->remainingMicroseconds(), 29'750'000);

    const auto secondly = scheduler.schedule(CronSchedule::parse(QStringLiteral("*/10 * * * * *")), noWork);
    EXPECT_GT(tick->remainingMicroseconds(), 700'000);
    EXPECT_LE(tick->remainingMicroseconds(), 750'000);

    scheduler.cancel(secondly);
    // never put off: the early tick arms the next one for the minute
    EXPECT_LE(tick->remainingMicroseconds(), 750'000);

    scheduler.cancel(minutely);
    EXPECT_FALSE(tick->isActive());
}

TEST(CronSchedulerTickTest, aBoundaryThatPassedBeforeItsTickRanStillFires) {
    auto clock = std::make_shared<FixedClock>(DateTime(2025, 6, 2, 10, 0, 59, 990'000));
    CronScheduler scheduler(clock);
    QStringList fired;
    const auto record = [&fired](const char* name) -> CronScheduler::Action {
        return [&fired, name] {
            fired.append(QString::fromLatin1(name));
            return noWork();
        };
    };
    scheduler.schedule(CronSchedule::parse(QStringLiteral("* * * * *")), record("first"));
    // 10:01:00 has passed, but the loop was busy and the tick armed for it has not run yet.
    clock->set(DateTime(2025, 6, 2, 10, 1, 0, 50'000));
    const auto cancelled = scheduler.schedule(CronSchedule::parse(QStringLiteral("0 9 * * *")), noWork);
    scheduler.cancel(cancelled);
    scheduler.schedule(CronSchedule::parse(QStringLiteral("1 10 * * *")), record("second"));
    ASSERT_TRUE(waitUntil([&fired] { return fired.size() == 2; })) << fired.join(u' ').toStdString();
    EXPECT_EQ(fired, (QStringList{"first", "second"}));
}

TEST(CronSchedulerTickTest, theTickLandsJustAfterTheWholeSecond) {
    CronScheduler scheduler(std::make_shared<Clock>());
    std::optional<DateTime> started;
    scheduler.schedule(CronSchedule::parse(QStringLiteral("* * * * * *")), [&started] {
        started = DateTime::now();
        return noWork();
    });
    ASSERT_TRUE(waitUntil([&started] { return started.has_value(); }));
    EXPECT_LT(started->microsecond(), 50'000);
}

// The wall clock of Berlin: 2025-03-30 skips 02:00-02:59, 2025-10-26 goes through it twice.
class CronSchedulerBerlinTest : public CronSchedulerTest {
private:
    orvale::test::LocalTimeZone m_zone{"Europe/Berlin"};
};

TEST_F(CronSchedulerBerlinTest, theSkippedHourNeverFires) {
    // 01:59 CET, then 03:00 CEST one minute later
    useTicks({utcInstant(2025, 3, 30, 0, 29), utcInstant(2025, 3, 30, 0, 30), utcInstant(2025, 3, 30, 0, 59),
              utcInstant(2025, 3, 30, 1, 0), utcInstant(2025, 3, 30, 1, 30)});
    QList<qint64> halfPastTwo, three;
    schedule("30 2 * * *", recordInto(halfPastTwo));
    schedule("0 3 * * *", recordInto(three));
    runThroughTicks();
    EXPECT_TRUE(halfPastTwo.isEmpty());
    EXPECT_EQ(wallTimes(three), QStringList{"2025-03-30T03:00:00"});
}

TEST_F(CronSchedulerBerlinTest, theRepeatedHourFiresOnce) {
    // 02:29 to 02:31 in summer time (UTC+2), the change at 03:00 CEST = 02:00 CET, then 02:29 to 02:31 again
    useTicks({utcInstant(2025, 10, 26, 0, 29), utcInstant(2025, 10, 26, 0, 30),
              utcInstant(2025, 10, 26, 0, 31), utcInstant(2025, 10, 26, 0, 59),
              utcInstant(2025, 10, 26, 1, 0), utcInstant(2025, 10, 26, 1, 29),
              utcInstant(2025, 10, 26, 1, 30), utcInstant(2025, 10, 26, 1, 31)});
    QList<qint64> halfPastTwo;
    schedule("30 2 * * *", recordInto(halfPastTwo));
    runThroughTicks();
    ASSERT_EQ(halfPastTwo.size(), 1);
    EXPECT_EQ(halfPastTwo[0] / kMicrosPerMinute, utcInstant(2025, 10, 26, 0, 30) / kMicrosPerMinute);
    EXPECT_EQ(wallTimes(halfPastTwo), QStringList{"2025-10-26T02:30:00"});
}

// Local wall-clock time of each instant with the offset it has there, one after the other.
std::string zonedTimes(const QList<qint64>& instants) {
    QStringList times;
    for (qint64 instant : instants)
        times.append(orvale::test::zonedText(instant));
    return times.join(u' ').toStdString();
}

// The firing rule read straight off the zone's own wall clock, as the time-zone database gives it: at every
// whole minute of real time, an entry fires where the wall-clock time matches and is not the slot (the date,
// hour, minute and second) of its previous firing.
QList<qint64> bruteForceFirings(const char* zone, const CronSchedule& schedule, qint64 from, qint64 to) {
    const QTimeZone timeZone(zone);
    QList<qint64> firings;
    std::optional<std::pair<QDate, QTime>> previous;
    for (qint64 instant = from; instant <= to; instant += kMicrosPerMinute) {
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(instant / kMicrosPerMilli, timeZone);
        const QDate date = wall.date();
        const QTime time = wall.time();
        const DateTime fields(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                              time.second());
        const std::pair slot(date, schedule.hasSeconds() ? time : QTime(time.hour(), time.minute()));
        if (!schedule.matches(fields) || slot == previous)
            continue;
        previous = slot;
        firings.append(instant);
    }
    return firings;
}

} // namespace

// Every minute through each change of 2025 in two zones: what the running facility fires, what the next fire
// times list and what the rule gives read straight off the zone's wall clock agree.
TEST_F(CronSchedulerTest, firesAndListsAsTheWallClockReadsThroughItsChanges) {
    struct Change {
        const char* zone;
        qint64 from;
        qint64 to;
    };
    // On the local wall clock: Berlin 01:00 to 04:10 and 01:30 to 03:10, New York 01:00 to 04:10 and 00:30
    // to 02:10.
    const Change changes[] = {
        {"Europe/Berlin", utcInstant(2025, 3, 30, 0, 0), utcInstant(2025, 3, 30, 2, 10)},
        {"Europe/Berlin", utcInstant(2025, 10, 25, 23, 30), utcInstant(2025, 10, 26, 2, 10)},
        {"America/New_York", utcInstant(2025, 3, 9, 6, 0), utcInstant(2025, 3, 9, 8, 10)},
        {"America/New_York", utcInstant(2025, 11, 2, 4, 30), utcInstant(2025, 11, 2, 7, 10)},
    };
    const char* const expressions[] = {"0 3 * * *",   "0 * * * *",       "5 * * * *",    "30 2 * * *",
                                       "30 1 * * *",  "* 2 * * *",       "*/15 * * * *", "0 2 26 10 *",
                                       "30 1 2 11 *", "0 */20 1-2 * * *"};
    for (const Change& change : changes) {
        const orvale::test::LocalTimeZone zone(change.zone);
        QList<qint64> ticks;
        for (qint64 instant = change.from; instant <= change.to; instant += kMicrosPerMinute)
            ticks.append(instant);
        useClock(std::make_shared<BusyClock>(ticks, kMicrosPerMilli));
        std::vector<QList<qint64>> starts(std::size(expressions));
        for (size_t i = 0; i < std::size(expressions); ++i)
            schedule(expressions[i], recordInto(starts[i]));
        runThroughTicks();

        for (size_t i = 0; i < std::size(expressions); ++i) {
            SCOPED_TRACE(std::string(change.zone) + " from " + zonedTimes({change.from}) + ": " +
                         expressions[i]);
            const CronSchedule cron = CronSchedule::parse(QString::fromUtf8(expressions[i]));
            const QList<qint64> expected = bruteForceFirings(change.zone, cron, change.from, change.to);
            QList<qint64> fired;
            for (qint64 reading : starts[i])
                fired.append(reading / kMicrosPerMinute * kMicrosPerMinute);
            EXPECT_EQ(zonedTimes(fired), zonedTimes(expected));

            QList<qint64> listed;
            for (const DateTime& time :
                 cron.nextFireTimes(DateTime::fromInstantMicros(change.from - 1), int(expected.size()) + 1))
                if (time.toInstantMicros() <= change.to)
                    listed.append(time.toInstantMicros());
            EXPECT_EQ(zonedTimes(listed), zonedTimes(expected));
        }
    }
}
