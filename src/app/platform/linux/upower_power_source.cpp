/*
 * Tells whether the machine runs on mains, from UPower's OnBattery property or else from the power
 * supply folders. A missing bus, an error reply, a timeout or a value of another type all lead to
 * mainsFromSupplies.
 */
#include "platform/linux/upower_power_source.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace orvale {

namespace {

constexpr int kAnswerMilliseconds = 2000;

// An attribute that cannot be opened reads as empty and so matches none of the compared values.
// Trimming removes the newline that the kernel puts after the value.
QByteArray attribute(const QString& supply, const char* name) {
    QFile file(supply + u'/' + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

UPowerPowerSource::UPowerPowerSource(QDBusConnection bus, QString suppliesFolder)
    : m_bus(std::move(bus))
    , m_suppliesFolder(std::move(suppliesFolder)) {}

QCoro::Task<bool> UPowerPowerSource::onMainsPower() {
    if (m_bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
        const QDBusPendingCall pending = m_bus.asyncCall(call, kAnswerMilliseconds);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
            // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before
            // the type test can see a bool.
            const QVariant onBattery = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
            if (onBattery.typeId() == QMetaType::Bool)
                co_return !onBattery.toBool();
        }
    }
    co_return mainsFromSupplies(m_suppliesFolder);
}

bool UPowerPowerSource::mainsFromSupplies(const QString& suppliesFolder) {
    bool anyBattery = false;
    const QDir folder(suppliesFolder);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString supply = folder.filePath(name);
        const QByteArray type = attribute(supply, "type");
        if (type == "Mains" && attribute(supply, "online") == "1")
            return true;
        // A battery does not end the loop, because a later supply may be mains that is online. An
        // offline mains supply plus a battery gives false; an empty folder gives true.
        anyBattery |= type == "Battery";
    }
    return !anyBattery;
}

} // namespace orvale
