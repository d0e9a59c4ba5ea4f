/*
 * Converts the server's version answer from and to JSON, under the same two keys both ways. An
 * empty object reads as number 0 and text "0.0.0", the values of a default-constructed AppVersion.
 */
#include "models/app_version.h"

namespace orvale {

AppVersion AppVersion::fromJson(const Json& object) {
    const AppVersion defaults;
    return {json::readInt(object, "latest_version_number", defaults.latestVersionNumber),
            json::readString(object, "latest_version_text", defaults.latestVersionText)};
}

Json AppVersion::toJson() const {
    Json object = Json::object();
    object["latest_version_number"] = latestVersionNumber;
    object["latest_version_text"] = json::value(latestVersionText);
    return object;
}

} // namespace orvale
