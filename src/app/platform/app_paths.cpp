/*
 * Builds the data and configuration folder paths from the platform's standard locations.
 */
#include "platform/app_paths.h"

#include <QStandardPaths>

namespace orvale {

QString AppPaths::appId() { return QStringLiteral("dev.orvale.Orvale"); }

QString AppPaths::dataDirectory() {
    // A variable set to nothing counts as unset. The override is taken whole, without the app id,
    // and does not move the configuration folder.
    const QString overridden = qEnvironmentVariable("ORVALE_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + appId();
}

QString AppPaths::configDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + appId();
}

} // namespace orvale
