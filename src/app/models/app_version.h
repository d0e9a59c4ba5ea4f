#pragma once

#include "utils/json.h"

#include <QString>

namespace orvale {

// The update server's answer: the latest published version.
struct AppVersion {
    qint64 latestVersionNumber = 0;
    QString latestVersionText = QStringLiteral("0.0.0");

    // Missing or null keys take the defaults.
    static AppVersion fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const AppVersion&) const = default;
};

} // namespace orvale
