#pragma once

#include "platform/update_installer.h"

#include <QStringList>

namespace orvale {

// The macOS update: mount the installer image, check that its Orvale.app carries a valid signature of the
// same team as the running bundle, copy it over the running bundle with ditto, detach, and open the new one.
class DiskImageUpdateInstaller : public UpdateInstaller {
public:
    explicit DiskImageUpdateInstaller(QString executablePath);

    QString remoteSuffix() const override { return QStringLiteral(".dmg"); }
    QString localExtension() const override { return QStringLiteral(".dmg"); }
    bool needsSignature() const override { return false; }
    QCoro::Task<> install(QString packagePath) override;

private:
    QCoro::Task<> _applyMacOS(QString imagePath);
    QCoro::Task<> copyVerified(QString source, QString bundle);

    QString m_executablePath;
};

} // namespace orvale
