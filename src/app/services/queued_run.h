#pragma once

#include "models/task.h"
#include "services/run_end.h"
#include "utils/date_time.h"

#include <memory>
#include <optional>

namespace orvale {

// A run that waits for its turn: the task as it was handed in and the facts of the run, no coroutine yet.
// Its run path is made only when its turn comes.
struct QueuedRun {
    Task task;
    bool isManual = false;
    std::optional<DateTime> missedFireTime; // the fire time a catch-up run stands in for
    std::shared_ptr<RunEnd> end;            // none when nobody awaits the run
};

} // namespace orvale
