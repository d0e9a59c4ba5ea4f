#pragma once

#include "models/task.h"

#include <QString>

namespace orvale {

// The name a task's exported files and objects carry: "orvale-", its name in lower-case letters, digits and
// '-', and the start of its id, whatever either holds. Short enough for a Kubernetes CronJob (52 characters)
// with a suffix of four.
QString exportName(const Task& task);

} // namespace orvale
