#include "services/cron_scheduler.h"

#include "platform/real_time_timer.h"
#include "utils/console.h"
#include "utils/date_time.h"
#include "utils/error.h"

#include <algorithm>
#include <utility>
#include <optional>

namespace orvale {

namespace {

constexpr qint64 kMicrosPerMinute = 60 * kMicrosPerSecond;

} // namespace

// The flags first, where they fill the count's word.
struct CronScheduler::Entry : QSharedData {
    Entry(EntryId entryId, CronSchedule entrySchedule, Action entryAction)
        : id(entryId)
        , schedule(std::move(entrySchedule))
        , action(std::move(entryAction)) {}

    bool cancelled = false;
    bool running = false;
    bool owed = false; // a firing came while the action was running
    EntryId id;
    CronSchedule schedule;
    Action action;
    std::optional<DateTime> previousSlot{};
};

CronScheduler::CronScheduler(std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_tick(new RealTimeTimer(m_clock, this)) {
    m_tick->setObjectName(QStringLiteral("cronTick"));
    connect(m_tick, &RealTimeTimer::timeout, this, &CronScheduler::tick);
    connect(m_tick, &RealTimeTimer::clockChanged, this, &CronScheduler::onClockChanged);
}

CronScheduler::~CronScheduler() {
    // Running actions hold their entries; without the facility nothing may fire again.
    for (const auto& entry : m_entries)
        entry->cancelled = true;
}

CronScheduler::EntryId CronScheduler::schedule(CronSchedule schedule, Action action) {
    const EntryPointer entry(new Entry(++m_lastId, std::move(schedule), std::move(action)));
    m_entries.push_back(entry);
    if (entry->schedule.needsSecondTick())
        ++m_secondTickEntries;
    armTick();
    return entry->id;
}

// Entries stand in the order of their ids, so one is found by halving: quitting cancels ten thousand.
void CronScheduler::cancel(EntryId id) {
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                        [](const EntryPointer& entry, EntryId wanted) { return entry->id < wanted; });
    if (found == m_entries.end() || (*found)->id != id)
        return;
    (*found)->cancelled = true;
    if ((*found)->schedule.needsSecondTick())
        --m_secondTickEntries;
    m_entries.erase(found);
    armTick();
}

// A tick serves the boundary it was armed for even when it comes a little early or late (the loop was busy),
// and a late one then also the slot of the moment; one later than a whole period (a sleep) serves only the
// moment, since due times passed in a sleep are not made up.
void CronScheduler::tick() {
    const std::optional<qint64> boundary = std::exchange(m_armedFor, std::nullopt);
    const DateTime now = m_clock->now();
    const qint64 nowInstant = now.toInstantMicros();
    if (boundary && nowInstant < *boundary + tickPeriod()) {
        visitAll(DateTime::fromInstantMicros(*boundary));
        if (nowInstant >= *boundary)
            visitAll(now);
    } else {
        visitAll(now);
    }
    armTick();
}

// A boundary the clock has been set past is served as a late tick; otherwise the tick is armed anew for the
// clock as it now reads, so one set back does not fire the boundary early.
void CronScheduler::onClockChanged() {
    if (m_armedFor && m_clock->now().toInstantMicros() >= *m_armedFor) {
        tick();
        return;
    }
    m_armedFor.reset();
    armTick();
}

void CronScheduler::visitAll(const DateTime& time) {
    // A copy: an action starting here may schedule or cancel entries.
    const auto entries = m_entries;
    for (const auto& entry : entries)
        visit(entry, time);
}

void CronScheduler::visit(const EntryPointer& entry, const DateTime& now) {
    if (entry->cancelled || !entry->schedule.fireAt(now, entry->previousSlot))
        return;
    if (entry->running)
        entry->owed = true;
    else
        runAction(entry);
}

// The delay comes from the clock each time, so the tick lands on the boundary however long the last one took.
void CronScheduler::armTick() {
    if (m_entries.empty()) {
        m_tick->stop();
        m_armedFor.reset();
        return;
    }
    const DateTime now = m_clock->now();
    const qint64 period = tickPeriod();
    const qint64 intoPeriod = now.microsecond() + (period == kMicrosPerSecond ? 0 : now.second() * kMicrosPerSecond);
    const qint64 boundary = now.toInstantMicros() - intoPeriod + period;
    if (m_armedFor && *m_armedFor <= boundary)
        return;
    m_armedFor = boundary;
    m_tick->startAt(boundary);
}

qint64 CronScheduler::tickPeriod() const {
    return needsSecondTick() ? kMicrosPerSecond : kMicrosPerMinute;
}

bool CronScheduler::needsSecondTick() const {
    return m_secondTickEntries > 0;
}

// Detached: it catches everything, and holds only its entry, which outlives the facility if need be.
QCoro::Task<> CronScheduler::runAction(EntryPointer entry) {
    entry->running = true;
    do {
        entry->owed = false;
        try {
            co_await entry->action();
        } catch (const std::exception& error) {
            printErr(QStringLiteral("Cron action failed: ") + errorText(error));
        } catch (...) {
            printErr(QStringLiteral("Cron action failed"));
        }
    } while (entry->owed && !entry->cancelled);
    entry->running = false;
}

} // namespace orvale
