/*
 * Converts the record of a run to and from its stored JSON and derives its duration. Two writers
 * produce the same object: toJson() as a DOM and toText() as bytes appended directly. They must
 * name the same keys in the same order, so a field added to one belongs in the other and in
 * fromJson().
 */
#include "models/execution_log.h"

namespace orvale {

// A key beyond the text: a value that is no readable time is left out rather than failing the whole log file.
std::optional<DateTime> ExecutionLog::missedFireTimeFrom(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    return DateTime::tryParse(QString::fromUtf8(text->data(), qsizetype(text->size())));
}

std::optional<qint64> ExecutionLog::durationMilliseconds() const {
    if (!finishedAt)
        return std::nullopt;
    return startedAt.millisecondsTo(*finishedAt);
}

ExecutionLog ExecutionLog::fromJson(const Json& object) {
    ExecutionLog log;
    log.id = json::readString(object, "id");
    log.taskId = json::readString(object, "taskId");
    log.startedAt = json::readDateTime(object, "startedAt");
    log.finishedAt = json::readOptionalDateTime(object, "finishedAt");
    log.exitCode = json::readOptionalInt(object, "exitCode");
    log.stdout = json::readString(object, "stdout");
    log.stderr = json::readString(object, "stderr");
    log.status = json::readEnum<ExecutionStatus>(object, "status");
    // Only a string is passed on for parsing. A missing key, null or a value of another type
    // leaves the field unset.
    const auto missed = object.find("missedFireTime");
    if (missed != object.end() && missed->is_string())
        log.missedFireTime = missedFireTimeFrom(missed->get_ref<const std::string&>());
    return log;
}

Json ExecutionLog::toJson() const {
    Json object = Json::object();
    object["id"] = json::value(id);
    object["taskId"] = json::value(taskId);
    object["startedAt"] = json::value(startedAt);
    object["finishedAt"] = json::value(finishedAt);
    object["exitCode"] = json::value(exitCode);
    object["stdout"] = json::value(stdout);
    object["stderr"] = json::value(stderr);
    object["status"] = json::value(status);
    // The other optional fields are assigned whether set or not; this key alone is left out, so an
    // ordinary run ends with its status.
    if (missedFireTime)
        object["missedFireTime"] = json::value(*missedFireTime);
    return object;
}

QByteArray ExecutionLog::toText() const {
    QByteArray text;
    // Only an estimate to spare reallocations while the two outputs are appended. Their sizes
    // count UTF-16 units, and escapes or non-ASCII text can take more bytes; the array then grows
    // by itself.
    text.reserve(192 + stdout.size() + stderr.size());
    text.append("{\"id\":");
    json::appendString(text, id);
    text.append(",\"taskId\":");
    json::appendString(text, taskId);
    text.append(",\"startedAt\":");
    // Wrapped in an optional so that it takes the same overload as finishedAt below.
    json::appendString(text, std::optional(startedAt));
    text.append(",\"finishedAt\":");
    json::appendString(text, finishedAt);
    text.append(",\"exitCode\":");
    json::appendNumber(text, exitCode);
    text.append(",\"stdout\":");
    json::appendString(text, stdout);
    text.append(",\"stderr\":");
    json::appendString(text, stderr);
    text.append(",\"status\":");
    // Takes the name straight from the enum's table, without a QString in between; at() throws for
    // a value outside the table.
    json::appendString(text, EnumNames<ExecutionStatus>::members.at(size_t(status)));
    // Last, as in toJson(); moving it would make the two texts differ.
    if (missedFireTime) {
        text.append(",\"missedFireTime\":");
        json::appendString(text, missedFireTime);
    }
    text.append('}');
    return text;
}

} // namespace orvale
