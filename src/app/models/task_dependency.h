#pragma once

#include "models/enums.h"
#include "utils/json.h"

#include <QString>

namespace orvale {

// A preceding task whose end starts this one, by rule.
struct TaskDependency {
    QString parentTaskId;
    DependencyRule rule = DependencyRule::success;

    static TaskDependency fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const TaskDependency&) const = default;
};

} // namespace orvale
