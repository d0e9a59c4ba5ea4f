#pragma once

#include "models/enums.h"
#include "utils/date_time.h"
#include "utils/json.h"

#include <QString>
#include <optional>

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

    // finishedAt - startedAt in whole milliseconds (cut toward zero); none while unfinished.
    std::optional<qint64> durationMilliseconds() const;

    static ExecutionLog fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const ExecutionLog&) const = default;
};

} // namespace orvale
