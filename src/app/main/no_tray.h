#pragma once

#include "services/tray_service.h"

namespace orvale {

// The tray of a program that runs without a desktop (the headless engine, one-shot commands): there is no
// icon to change.
class NoTray : public TrayService {
public:
    QCoro::Task<> setTrayIcon(bool active) override;
};

} // namespace orvale
