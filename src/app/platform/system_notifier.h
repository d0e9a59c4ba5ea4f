#pragma once

#include <QCoroTask>
#include <QString>

namespace orvale {

// The desktop's own notification service (D-Bus on Linux, osascript on macOS).
class SystemNotifier {
public:
    enum class Kind { runFinished, gitSyncError };

    virtual ~SystemNotifier() = default;

    // Fails with an Error carrying the reason when the notification service cannot be reached at all;
    // what the service does with the notice afterwards is not examined.
    virtual QCoro::Task<> show(QString title, QString body, Kind kind) = 0;
};

} // namespace orvale
