#pragma once

#include "models/enums.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QString>
#include <optional>
#include <string_view>

namespace orvale {

// The record of one attempt of one run.
struct ExecutionLog {
    QString id;
    QString taskId;
    DateTime startedAt;
    std::optional<DateTime> finishedAt;
    std::optional<qint64> exitCode;
    QString stdout;
    QString stderr;
    ExecutionStatus status = ExecutionStatus::running;
    // Set on a catch-up run: the latest fire time it stands in for. Written only when set, after the text's
    // keys, so the text's reader still loads the log.
    std::optional<DateTime> missedFireTime;

    // finishedAt - startedAt in whole milliseconds (cut toward zero); none while unfinished.
    std::optional<qint64> durationMilliseconds() const;

    static ExecutionLog fromJson(const Json& object);
    // The stored text of missedFireTime read leniently: none when absent or not a time.
    static std::optional<DateTime> missedFireTimeFrom(std::optional<std::string_view> text);
    Json toJson() const;
    // The stored text of the run: json::dump(toJson()) byte for byte, written without building the DOM.
    QByteArray toText() const;

    bool operator==(const ExecutionLog&) const = default;
};

} // namespace orvale
