#pragma once

#include <QCoroTask>

namespace orvale {

// What the state holder needs of the tray: its icon follows whether any task is waiting to run. The desktop
// shell's tray implements it; the headless engine has no tray.
class TrayService {
public:
    virtual ~TrayService() = default;

    // The active image when true, the normal one when false.
    virtual QCoro::Task<> setTrayIcon(bool active) = 0;
};

} // namespace orvale
