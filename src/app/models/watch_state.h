#pragma once

#include "utils/date_time.h"
#include "utils/json.h"

#include <QMap>
#include <QString>
#include <optional>

namespace orvale {

// What the engine watched, kept in a derived file of the data folder so a start can tell which cron fire
// times passed while no engine was running. Never the source of truth: missing or damaged, it reads as empty.
struct WatchState {
    // The start of the last minute the engine was awake and running.
    std::optional<DateTime> lastWatched;
    // Per cron task whose catch-up is off: the latest fire time it missed, until it fires again.
    QMap<QString, DateTime> missed;

    // Lenient: anything unreadable is left out.
    static WatchState fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const WatchState&) const = default;
};

} // namespace orvale
