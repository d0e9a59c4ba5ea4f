#pragma once

#include "platform/network_source.h"
#include "platform/power_source.h"
#include "platform/system_notifier.h"
#include "platform/update_installer.h"
#include "platform/wake_detector.h"
#include "utils/clock.h"

#include <QString>
#include <memory>

namespace orvale {

// The platform's implementation of each facility; the only place that asks which platform this is. Those
// over D-Bus and Qt Network come from the library of features when they are first used.
std::unique_ptr<SystemNotifier> createSystemNotifier();

// The kernel's suspend time on Linux; the wall-clock gap read from the clock on macOS.
std::unique_ptr<WakeDetector> createWakeDetector(std::shared_ptr<const Clock> clock);

// UPower over the system bus, else the kernel's power supplies, on Linux; pmset on macOS.
std::unique_ptr<PowerSource> createPowerSource();
// Qt's network information on both.
std::unique_ptr<NetworkSource> createNetworkSource();

// How this platform puts an update in place: the signed tar.gz of the install prefix on Linux (checked with
// publicKey, base64 of the Ed25519 key), the disk image on macOS.
std::unique_ptr<UpdateInstaller> createUpdateInstaller(const QByteArray& publicKey);

// The program that shows a folder in the desktop's file manager: open (Finder) or xdg-open.
QString folderOpenerProgram();

// Whether programs and paths that only macOS has (osascript, ~/Library, Xcode) exist here.
bool hasMacOSPrograms();

} // namespace orvale
