#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace orvale {

// Ascending numbers as a comma list in which three or more consecutive numbers are written as one range:
// first, rangeMark, last (cron writes 1-5, systemd 1..5).
QString numberRuns(const QList<int>& values, QStringView rangeMark, const std::function<QString(int)>& text);

} // namespace orvale
