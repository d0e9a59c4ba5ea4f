/*
 * Reads and writes one link to a parent task as a JSON object with two keys.
 */
#include "models/task_dependency.h"

namespace orvale {

TaskDependency TaskDependency::fromJson(const Json& object) {
    // An array entry can be of any JSON type, so this comes before the key lookups.
    if (!object.is_object())
        json::failType("dependencies", "オブジェクト");
    return {json::readString(object, "parentTaskId"), json::readEnum<DependencyRule>(object, "rule")};
}

Json TaskDependency::toJson() const {
    Json object = Json::object();
    object["parentTaskId"] = json::value(parentTaskId);
    object["rule"] = json::value(rule);
    return object;
}

} // namespace orvale
