/*
 * Converts a task between its record and its JSON object, and makes copies with a few fields
 * changed. Reading and writing name the same keys by hand, so a field added to one must be added
 * to the other or it is lost on the next save. Dependencies convert themselves, one array element
 * each. The three switches at the end of the record are the exception to the fixed set of keys:
 * they are written only when on, and reading takes a missing key as off.
 */
#include "models/task.h"

#include <limits>

namespace orvale {

namespace {

// Keys beyond the text: anything but true is off, so a doubtful value never blocks the whole task list.
bool readSwitch(const Json& object, const char* key) {
    // A missing key, null, the number 1 and the text "true" all give false; the type is tested
    // before get so that a value of another type is never converted.
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Nearly every task runs locally or over SSH: those share one text instead of holding a string each.
QString sharedRunTarget(const QString& target) {
    // Made once, on the first call. Returning one of them copies a QString that shares its text,
    // so a thousand tasks over SSH refer to one "ssh". Another target comes back unchanged.
    static const QString kLocal = QStringLiteral("local");
    static const QString kSsh = QStringLiteral("ssh");
    return target == kLocal ? kLocal : target == kSsh ? kSsh : target;
}

} // namespace

Task Task::fromJson(const Json& object) {
    Task task;
    task.id = json::readString(object, "id");
    task.name = json::readStringWithoutNul(object, "name");
    task.command = json::readStringWithoutNul(object, "command");
    task.workingDir = json::readOptionalStringWithoutNul(object, "workingDir");
    task.scheduleType = json::readEnum<ScheduleType>(object, "scheduleType");
    task.cronExpression = json::readOptionalString(object, "cronExpression");
    task.runAt = json::readOptionalDateTime(object, "runAt");
    task.enabled = json::readBool(object, "enabled");
    task.notifyMethod = json::readEnum<NotifyMethod>(object, "notifyMethod");
    task.slackWebhookUrl = json::readOptionalString(object, "slackWebhookUrl");
    task.discordWebhookUrl = json::readOptionalString(object, "discordWebhookUrl");
    task.lineNotifyToken = json::readOptionalString(object, "lineNotifyToken");
    task.customWebhookUrl = json::readOptionalString(object, "customWebhookUrl");
    task.customNotificationTitle = json::readOptionalString(object, "customNotificationTitle");
    task.customNotificationBody = json::readOptionalString(object, "customNotificationBody");
    task.createdAt = json::readDateTime(object, "createdAt");
    task.updatedAt = json::readDateTime(object, "updatedAt");
    task.tags = json::readStringList(object, "tags");
    task.retryCount = json::readIntInRange(object, "retryCount", 0, 0, kMostRetries);
    task.retryInterval =
        json::readIntInRange(object, "retryInterval", 0, 0, std::numeric_limits<qint64>::max());
    task.encryptedEnv = json::readStringMap(object, "encryptedEnv");
    // Appended in file order, with duplicates kept.
    for (const Json& dependency : json::readArray(object, "dependencies"))
        task.dependencies.append(TaskDependency::fromJson(dependency));
    task.runTarget = sharedRunTarget(json::readString(object, "runTarget", QStringLiteral("local")));
    task.sshProfileId = json::readOptionalString(object, "sshProfileId");
    task.catchUpMissed = readSwitch(object, "catchUpMissed");
    task.requireAcPower = readSwitch(object, "requireAcPower");
    task.requireNetwork = readSwitch(object, "requireNetwork");
    return task;
}

Json Task::toJson() const {
    // Starts as an array, not a null value, so a task without dependencies is written with [].
    Json dependencyArray = Json::array();
    for (const TaskDependency& dependency : dependencies)
        dependencyArray.push_back(dependency.toJson());

    Json object = Json::object();
    object["id"] = json::value(id);
    object["name"] = json::value(name);
    object["command"] = json::value(command);
    object["workingDir"] = json::value(workingDir);
    object["scheduleType"] = json::value(scheduleType);
    object["cronExpression"] = json::value(cronExpression);
    object["runAt"] = json::value(runAt);
    object["enabled"] = enabled;
    object["notifyMethod"] = json::value(notifyMethod);
    object["slackWebhookUrl"] = json::value(slackWebhookUrl);
    object["discordWebhookUrl"] = json::value(discordWebhookUrl);
    object["lineNotifyToken"] = json::value(lineNotifyToken);
    object["customWebhookUrl"] = json::value(customWebhookUrl);
    object["customNotificationTitle"] = json::value(customNotificationTitle);
    object["customNotificationBody"] = json::value(customNotificationBody);
    object["createdAt"] = json::value(createdAt);
    object["updatedAt"] = json::value(updatedAt);
    object["tags"] = json::value(tags);
    object["retryCount"] = retryCount;
    object["retryInterval"] = retryInterval;
    object["encryptedEnv"] = json::value(encryptedEnv);
    // Moved to spare a deep copy; the local array is not used after this.
    object["dependencies"] = std::move(dependencyArray);
    object["runTarget"] = json::value(runTarget);
    object["sshProfileId"] = json::value(sshProfileId);
    // With catchUpMissed on and the other two off, only "catchUpMissed" is added. No false is
    // written, and readSwitch gives false for the absent keys, so the task reads back the same.
    for (const auto& [key, on] :
         {std::pair{"catchUpMissed", catchUpMissed}, std::pair{"requireAcPower", requireAcPower},
          std::pair{"requireNetwork", requireNetwork}})
        if (on)
            object[key] = true;
    return object;
}

Task Task::copyWith(const Changes& changes) const {
    Task copy = *this;
    // Tests whether a value was given, not the value itself: an enabled that holds false passes
    // and turns the copy off.
    if (changes.enabled)
        copy.enabled = *changes.enabled;
    // The time of change is not set by itself; a caller that wants it moved passes it.
    if (changes.updatedAt)
        copy.updatedAt = *changes.updatedAt;
    if (changes.runTarget)
        copy.runTarget = *changes.runTarget;
    // An empty optional already means "keep", so removing the profile needs a flag of its own.
    if (changes.clearSshProfileId)
        copy.sshProfileId.reset();
    return copy;
}

} // namespace orvale
