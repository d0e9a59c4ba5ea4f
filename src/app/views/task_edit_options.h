#pragma once

#include "models/enums.h"
#include "models/task.h"

#include <optional>

namespace orvale {

// What the task editor starts from: a blank task, a stored task to edit or clone, or a task prefilled from a
// recipe.
struct TaskEditOptions {
    std::optional<Task> task;
    bool isClone = false;
    bool isFromRecipe = false;
    std::optional<NotifyMethod> defaultNotifyMethod;
};

} // namespace orvale
