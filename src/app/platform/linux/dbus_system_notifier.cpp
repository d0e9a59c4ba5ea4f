/*
 * Shows a notice through one asynchronous Notify call and suspends until the reply arrives, so the
 * event loop keeps running. A missing connection is caught before the message is built and an
 * error reply after the wait; both reach the caller as an Error.
 */
#include "platform/linux/dbus_system_notifier.h"

#include "utils/error.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace orvale {

DbusSystemNotifier::DbusSystemNotifier(QDBusConnection bus)
    : m_bus(std::move(bus)) {}

QCoro::Task<> DbusSystemNotifier::show(QString title, QString body, Kind) {
    if (!m_bus.isConnected())
        throw Error(QStringLiteral("D-Bus セッションバスに接続できません: ") + m_bus.lastError().message());

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    constexpr uint kNewNotice = 0;
    constexpr int kServerDefaultExpiry = -1;
    // Qt derives the D-Bus signature from the C++ types, so the id must stay unsigned, the expiry
    // signed, and the order unchanged.
    call << QStringLiteral("orvale") << kNewNotice << QString() << title << body << QStringList()
         << QVariantMap() << kServerDefaultExpiry;

    const QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    // An error reply may carry a name without a text; the name then keeps the Error from being
    // blank.
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw Error(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
}

} // namespace orvale
