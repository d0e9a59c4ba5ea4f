/*
 * Turns queries and changes of the login-start state into method calls on one channel, and each
 * answer back into a value or an exception. enable and disable ask isEnabled first and go on to
 * setEnabled only when the state differs, so a state already as wanted costs one call instead of
 * two. Each answer passes through valueOf, where a failed call becomes an Error.
 */
#include "platform/launch_at_startup.h"

#include "utils/error.h"

#include <QVariantMap>

namespace orvale {

namespace {

QVariant valueOf(const MethodResult& result, const QString& method) {
    switch (result.kind) {
    case MethodResult::Kind::Success:
        return result.value;
    case MethodResult::Kind::Error:
        throw Error(result.errorCode + QStringLiteral(": ") + result.errorMessage);
    case MethodResult::Kind::NotImplemented:
        break;
    }
    // Outside the switch, so a kind that matches no case also throws instead of running off the
    // end of the function.
    throw Error(QStringLiteral("launch_at_startup: ") + method + QStringLiteral(" is not implemented"));
}

} // namespace

LaunchAtStartup::LaunchAtStartup()
    : m_channel(QStringLiteral("launch_at_startup")) {}

QCoro::Task<bool> LaunchAtStartup::isEnabled() {
    const QString method = QStringLiteral("launchAtStartupIsEnabled");
    const MethodResult result = co_await m_channel.invokeMethod(method);
    co_return valueOf(result, method).toBool();
}

// The state is awaited into a local: GCC 12 leaks the awaited task's frame when the co_await is the condition.
QCoro::Task<> LaunchAtStartup::enable() {
    const bool enabled = co_await isEnabled();
    if (!enabled)
        co_await setEnabled(true);
}

QCoro::Task<> LaunchAtStartup::disable() {
    const bool enabled = co_await isEnabled();
    if (enabled)
        co_await setEnabled(false);
}

QCoro::Task<> LaunchAtStartup::setEnabled(bool enabled) {
    const QString method = QStringLiteral("launchAtStartupSetEnabled");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("setEnabledValue"), enabled);
    const MethodResult result = co_await m_channel.invokeMethod(method, arguments);
    // Called for its throw alone: without it a refused change would look like a success.
    valueOf(result, method);
}

} // namespace orvale
