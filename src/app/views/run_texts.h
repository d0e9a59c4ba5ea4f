#pragma once

#include "models/enums.h"
#include "utils/date_time.h"

#include <QColor>
#include <QString>

#include <optional>

namespace orvale::runtext {

// How the log screens write a run: its times, its status and the one line that sums it up.

// MM-DD HH:MM:SS of the local start time.
QString monthDayTime(const DateTime& time);
// YYYY-MM-DD HH:MM:SS.
QString dateTime(const DateTime& time);
// HH:MM:SS.
QString timeOfDay(const DateTime& time);
// The status name in capitals, such as SUCCESS.
QString statusName(ExecutionStatus status);
// The exit code in decimal, or N/A when there is none.
QString exitCode(std::optional<qint64> code);
// The duration in seconds, shortest form that reads back the same, at least one digit after the point.
QString seconds(qint64 milliseconds);

// "遅延実行 (予定時刻: MM-DD HH:MM:SS)": a catch-up run and the fire time it stands in for.
QString catchUpText(const DateTime& missedFireTime);

// What a log entry quotes of a run's standard output: the first line of the trimmed text, cut to 50.
QString outputExcerpt(const QString& stdout);
// The second line of a log entry: the exit code and the output excerpt, or the command while it runs.
QString entryLine(ExecutionStatus status, std::optional<qint64> exitCode, const QString& excerpt,
                  const QString& command);

// The icon ligature and its colour for a run's status in the log list.
QString entryIconName(ExecutionStatus status);
QColor entryIconColor(ExecutionStatus status);
// A run in progress is drawn in this blue.
QColor runningColor();

} // namespace orvale::runtext
