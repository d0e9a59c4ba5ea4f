/*
 * Turns the watch record into JSON and back. Reading starts from an empty state and adds only what
 * parses, so damage to one part does not cost the rest.
 */
#include "models/watch_state.h"

namespace orvale {

namespace {

std::optional<DateTime> timeOf(const Json& value) {
    // get_ref throws when the value is not a string, so the type is tested first.
    if (!value.is_string())
        return std::nullopt;
    return DateTime::tryParse(json::text(value.get_ref<const std::string&>()));
}

} // namespace

WatchState WatchState::fromJson(const Json& object) {
    WatchState state;
    if (!object.is_object())
        return state;
    if (const auto last = object.find("lastWatched"); last != object.end())
        state.lastWatched = timeOf(*last);
    // A bad entry is skipped alone: if one id holds 5 and another a valid time, the second is
    // kept.
    if (const auto missed = object.find("missed"); missed != object.end() && missed->is_object())
        for (const auto& [id, time] : missed->items())
            if (const auto at = timeOf(time))
                state.missed.insert(json::text(id), *at);
    return state;
}

Json WatchState::toJson() const {
    Json missedObject = Json::object();
    for (auto it = missed.cbegin(); it != missed.cend(); ++it)
        missedObject[it.key().toStdString()] = json::value(it.value());
    Json object = Json::object();
    object["lastWatched"] = json::value(lastWatched);
    object["missed"] = std::move(missedObject);
    return object;
}

} // namespace orvale
