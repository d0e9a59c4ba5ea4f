#include "platform/platform_factory.h"

#include "platform/deferred_network_source.h"
#include "platform/deferred_power_source.h"
#include "platform/deferred_system_notifier.h"
#include "platform/linux/suspend_time_wake_detector.h"
#include "platform/linux/tarball_update_installer.h"
#include "platform/macos/disk_image_update_installer.h"
#include "platform/macos/osascript_system_notifier.h"
#include "platform/macos/pmset_power_source.h"
#include "platform/macos/wall_clock_wake_detector.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace orvale {

std::unique_ptr<SystemNotifier> createSystemNotifier() {
#ifdef Q_OS_MACOS
    return std::make_unique<OsascriptSystemNotifier>();
#else
    return std::make_unique<DeferredSystemNotifier>();
#endif
}

std::unique_ptr<WakeDetector> createWakeDetector(std::shared_ptr<const Clock> clock) {
#ifdef Q_OS_MACOS
    return std::make_unique<WallClockWakeDetector>(std::move(clock));
#else
    Q_UNUSED(clock);
    return std::make_unique<SuspendTimeWakeDetector>();
#endif
}

std::unique_ptr<PowerSource> createPowerSource() {
#ifdef Q_OS_MACOS
    return std::make_unique<PmsetPowerSource>();
#else
    return std::make_unique<DeferredPowerSource>();
#endif
}

std::unique_ptr<NetworkSource> createNetworkSource() {
    return std::make_unique<DeferredNetworkSource>();
}

std::unique_ptr<UpdateInstaller> createUpdateInstaller(const QByteArray& publicKey) {
#ifdef Q_OS_MACOS
    Q_UNUSED(publicKey);
    // The path is asked for here, so the QCoreApplication has to exist before this call.
    return std::make_unique<DiskImageUpdateInstaller>(QCoreApplication::applicationFilePath());
#else
    // The options come from currentProgram(); the key is the one part the caller supplies.
    TarballUpdateInstaller::Options options = TarballUpdateInstaller::currentProgram();
    options.publicKey = publicKey;
    return std::make_unique<TarballUpdateInstaller>(std::move(options));
#endif
}

// A bare name without a folder, so whoever runs it has to find it through PATH.
QString folderOpenerProgram() {
#ifdef Q_OS_MACOS
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

bool hasMacOSPrograms() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

} // namespace orvale
