/*
 * Routes two method names from a channel to the login item it owns: one asks for the state, the
 * other sets it. Other names are answered as not implemented.
 */
#include "launch_at_startup_handler.h"

namespace orvale {

LaunchAtStartupHandler::LaunchAtStartupHandler(std::unique_ptr<LoginItem> loginItem)
    : m_loginItem(std::move(loginItem)) {}

void LaunchAtStartupHandler::install(MethodChannel& channel) {
    channel.setMethodCallHandler(
        [this](const QString& method, const QVariant& arguments) { return handle(method, arguments); });
}

MethodResult LaunchAtStartupHandler::handle(const QString& method, const QVariant& arguments) {
    if (method == QStringLiteral("launchAtStartupIsEnabled"))
        return MethodResult::success(m_loginItem->isEnabled());
    if (method == QStringLiteral("launchAtStartupSetEnabled"))
        return setEnabled(arguments);
    return MethodResult::notImplemented();
}

MethodResult LaunchAtStartupHandler::setEnabled(const QVariant& arguments) {
    // Arguments that are not a map become an invalid QVariant, so they fail the type check below
    // just as a missing key does. The check does not convert: the number 1 or the text "true" is
    // refused.
    const QVariant value = arguments.typeId() == QMetaType::QVariantMap
                               ? arguments.toMap().value(QStringLiteral("setEnabledValue"))
                               : QVariant();
    if (value.typeId() != QMetaType::Bool)
        return MethodResult::error(QStringLiteral("INVALID_ARGUMENT"),
                                   QStringLiteral("Arguments are invalid"));
    m_loginItem->setEnabled(value.toBool());
    // Success means the request was well formed and passed on; setEnabled reports no failure of
    // its own.
    return MethodResult::success();
}

} // namespace orvale
