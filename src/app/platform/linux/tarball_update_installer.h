#pragma once

#include "platform/update_installer.h"

#include <QByteArray>
#include <QStringList>

namespace orvale {

// The Linux update: a tar.gz of the install prefix (bin/, lib/, share/) with a detached Ed25519 signature.
// The signature is checked before anything is unpacked; the package is unpacked into a staging folder beside
// the prefix, each file then takes its old one's place by rename (a running program keeps its open file), and
// the new program starts with the same arguments. A program installed by the Debian package is left to the
// package manager.
class TarballUpdateInstaller : public UpdateInstaller {
public:
    struct Options {
        QString executablePath;                                      // the running program
        QStringList arguments;                                       // its arguments, without the program
        QByteArray publicKey;                                        // base64 of the 32 raw bytes
        QString packageLists = QStringLiteral("/var/lib/dpkg/info"); // where dpkg lists installed files
    };
    // The running program and its arguments; no key.
    static Options currentProgram();

    explicit TarballUpdateInstaller(Options options);

    QString remoteSuffix() const override { return QStringLiteral("-linux-x86_64.tar.gz"); }
    QString localExtension() const override { return QStringLiteral(".tar.gz"); }
    bool needsSignature() const override { return true; }
    std::optional<QString> updatesManagedElsewhere() const override;
    QCoro::Task<> install(QString packagePath) override;

    // The prefix the program was installed into (<prefix>/bin/orvale beside its desktop entry), or none.
    std::optional<QString> installPrefix() const;

private:
    QCoro::Task<> verifySignature(QString packagePath) const;

    Options m_options;
};

} // namespace orvale
