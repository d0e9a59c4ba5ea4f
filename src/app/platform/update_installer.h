#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orvale {

// Puts a downloaded package of a new version in place of the running program and starts the new version.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;

    // The package on the update server is the installer image's path with ".dmg" replaced by this.
    virtual QString remoteSuffix() const = 0;
    // The downloaded file is the temporary folder's "orvale_update" followed by this.
    virtual QString localExtension() const = 0;
    // Whether a detached signature comes with the package, at its path followed by ".sig".
    virtual bool needsSignature() const = 0;
    // When someone else updates this program (a package manager): the text that says so.
    virtual std::optional<QString> updatesManagedElsewhere() const { return std::nullopt; }

    // Replaces the program and starts the new version detached with the same arguments; the caller ends this
    // process afterwards. Fails with an Error and leaves the program as it was.
    virtual QCoro::Task<> install(QString packagePath) = 0;

    // Whether install() starts the new version; an update from a shell only puts it in place.
    void setStartsNewVersion(bool starts) { m_startsNewVersion = starts; }

protected:
    bool startsNewVersion() const { return m_startsNewVersion; }

private:
    bool m_startsNewVersion = true;
};

} // namespace orvale
