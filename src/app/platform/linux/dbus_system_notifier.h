#pragma once

#include "platform/system_notifier.h"

#include <QDBusConnection>

namespace orvale {

// org.freedesktop.Notifications on the given bus (the session bus in the application).
class DbusSystemNotifier : public SystemNotifier {
public:
    explicit DbusSystemNotifier(QDBusConnection bus);

    QCoro::Task<> show(QString title, QString body, Kind kind) override;

private:
    QDBusConnection m_bus;
};

} // namespace orvale
