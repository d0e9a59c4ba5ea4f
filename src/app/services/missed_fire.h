#pragma once

#include "services/cron_schedule.h"
#include "utils/date_time.h"

#include <optional>

namespace orvale::missed_fire {

// The latest time strictly between after and before at which the schedule fires; none when it fires at none.
// Looks back from before over a span that doubles, so a long window costs about as much as a short one.
std::optional<DateTime> latestBetween(const CronSchedule& schedule, const DateTime& after,
                                      const DateTime& before);

} // namespace orvale::missed_fire
