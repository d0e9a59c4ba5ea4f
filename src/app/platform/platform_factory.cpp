#include "platform/platform_factory.h"

#include "platform/linux/dbus_system_notifier.h"
#include "platform/macos/osascript_system_notifier.h"

#include <QtGlobal>

namespace orvale {

std::unique_ptr<SystemNotifier> createSystemNotifier() {
#ifdef Q_OS_MACOS
    return std::make_unique<OsascriptSystemNotifier>();
#else
    return std::make_unique<DbusSystemNotifier>(QDBusConnection::sessionBus());
#endif
}

QString folderOpenerProgram() {
#ifdef Q_OS_MACOS
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

} // namespace orvale
