#pragma once

#include "platform/power_source.h"

#include <QDBusConnection>
#include <QString>

namespace orvale {

// Asks UPower on the system bus whether the machine runs on battery; without an answer, reads the kernel's
// power supplies: any mains supply online means mains power, and a machine with no battery runs on mains.
class UPowerPowerSource : public PowerSource {
public:
    explicit UPowerPowerSource(QDBusConnection bus = QDBusConnection::systemBus(),
                               QString suppliesFolder = QStringLiteral("/sys/class/power_supply"));

    QCoro::Task<bool> onMainsPower() override;

    // What the supplies under the folder tell.
    static bool mainsFromSupplies(const QString& suppliesFolder);

private:
    QDBusConnection m_bus;
    QString m_suppliesFolder;
};

} // namespace orvale
