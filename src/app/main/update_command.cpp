/*
 * Runs an update from the command line in two separate forms, one that only reports and one that
 * installs. Both ask the server for its version and compare it with the running one. Installing
 * then goes through the ownership check, the download and the replacement in that order, and an
 * exception from any step leaves the rest undone.
 */
#include "main/update_command.h"

#include "services/app_update_service.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QCoreApplication>

namespace orvale {

UpdateCommand::UpdateCommand(AppUpdateService& service)
    : m_service(service) {}

// The exit code is 0 whether or not the versions differ; a script can tell them apart only by the
// printed text.
QCoro::Task<int> UpdateCommand::check() {
    const QString current = QCoreApplication::applicationVersion();
    const AppVersion latest = co_await m_service.fetchLatestVersion();
    if (AppUpdateService::isDifferentVersion(current, latest.latestVersionText))
        printOut(QStringLiteral(
                     "Orvale %1 runs here; the update server offers %2 (orvale update --apply installs it).")
                     .arg(current, latest.latestVersionText.trimmed()));
    else
        printOut(QStringLiteral("Orvale %1 is the version the update server offers.").arg(current));
    co_return 0;
}

QCoro::Task<int> UpdateCommand::apply() {
    const QString current = QCoreApplication::applicationVersion();
    const AppVersion latest = co_await m_service.fetchLatestVersion();
    // Trimmed once here, so the comparison and the closing message use the same text.
    const QString offered = latest.latestVersionText.trimmed();
    if (!AppUpdateService::isDifferentVersion(current, offered)) {
        printOut(
            QStringLiteral("Orvale %1 is the version the update server offers; nothing to do.").arg(current));
        co_return 0;
    }
    // Before the download: an installation the package manager owns is not touched.
    if (const std::optional<QString> managed = m_service.installer().updatesManagedElsewhere())
        throw Error(*managed);
    // This command passes no progress handler of its own and prints nothing while downloading.
    const AppUpdateService::ProgressCallback noProgress;
    const QString package = co_await m_service.downloadPackage(noProgress);
    co_await m_service.applyAndRestart(package);
    // Printed only after the installer step has returned; this process still runs the old program.
    printOut(QStringLiteral("Orvale %1 is installed in place of %2; it runs from the next start.")
                 .arg(offered, current));
    co_return 0;
}

} // namespace orvale
