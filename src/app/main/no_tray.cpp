/*
 * Finishes a tray change at once, with nothing done.
 */
#include "main/no_tray.h"

namespace orvale {

QCoro::Task<> NoTray::setTrayIcon(bool) {
    co_return;
}

} // namespace orvale
