/*
 * Chooses the login item at compile time, so each build includes only its own platform's header.
 */
#include "login_item_factory.h"

#include <QtGlobal>

#ifdef Q_OS_MACOS
#include "macos/service_management_login_item.h"
#else
#include "xdg_autostart_entry.h"

#include <QCoreApplication>
#endif

namespace orvale {

std::unique_ptr<LoginItem> createLoginItem() {
#ifdef Q_OS_MACOS
    return std::make_unique<ServiceManagementLoginItem>();
#else
    // applicationFilePath() needs the application object, so call this after it has been created.
    return std::make_unique<XdgAutostartEntry>(QCoreApplication::applicationFilePath());
#endif
}

} // namespace orvale
