#pragma once

#include <QString>

namespace orvale {

// The schedule editor of a cron task.
class CronInputField {
public:
    // What task and recipe cards show for a schedule: the simple-form reading, else the expression as given.
    static QString toReadableCron(const QString& expression);
};

} // namespace orvale
