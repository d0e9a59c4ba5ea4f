/*
 * Finds a schedule's last fire before a moment although the schedule only yields times going
 * forward: each try starts some way back and walks towards that moment, and an empty walk is
 * repeated from further back.
 */
#include "services/missed_fire.h"

#include <algorithm>

namespace orvale::missed_fire {

namespace {

constexpr qint64 kFirstSpanMicros = 60LL * 1'000'000;
constexpr int kBatch = 64;

// The latest fire time after from and before before, going forward from from.
std::optional<DateTime> latestFrom(const CronSchedule& schedule, const DateTime& from,
                                   const DateTime& before) {
    std::optional<DateTime> latest;
    for (DateTime cursor = from;;) {
        const QList<DateTime> times = schedule.nextFireTimes(cursor, kBatch);
        for (const DateTime& time : times) {
            if (!(time < before))
                return latest;
            latest = time;
        }
        // A batch shorter than asked for is taken as the end of the times; a full one goes on from
        // its last time.
        if (times.size() < kBatch)
            return latest;
        cursor = times.back();
    }
}

} // namespace

std::optional<DateTime> latestBetween(const CronSchedule& schedule, const DateTime& after,
                                      const DateTime& before) {
    if (!(after < before) || !schedule.neverFiresReason().isEmpty())
        return std::nullopt;
    const qint64 start = after.toInstantMicros();
    const qint64 end = before.toInstantMicros();
    for (qint64 span = kFirstSpanMicros;; span *= 2) {
        // With after 5 minutes back, the spans are 1, 2 and 4 minutes, then 8 is cut to 5;
        // reaching start ends the search.
        const qint64 from = std::max(start, end - span);
        if (const auto latest = latestFrom(schedule, DateTime::fromInstantMicros(from), before))
            return latest;
        if (from == start)
            return std::nullopt;
    }
}

} // namespace orvale::missed_fire
