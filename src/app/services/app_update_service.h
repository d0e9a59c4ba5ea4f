#pragma once

#include "models/app_version.h"
#include "platform/update_installer.h"
#include "utils/http_client.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvale {

// Where updates come from: deployment settings given when the program is built (CMake cache variables) or
// started (the environment variables of the same names, which win).
struct UpdateDeployment {
    QString baseUrl;      // ORVALE_UPDATE_BASE_URL, an origin such as https://updates.example.com
    QString apiKey;       // ORVALE_UPDATE_API_KEY, the update server's publishable key
    QString productId;    // ORVALE_UPDATE_PRODUCT_ID
    QByteArray publicKey; // ORVALE_UPDATE_PUBLIC_KEY, base64 of the Ed25519 key that signs Linux packages

    static UpdateDeployment fromEnvironment();
    // The names of the server settings that are empty; nothing can be checked while one is.
    QStringList missingServerSettings() const;
};

// Asks the update server for the latest version, downloads the package of the new version, and has the
// platform's installer put it in place; then the process ends through exitProcess.
class AppUpdateService {
public:
    using ProgressCallback = std::function<void(double)>;

    AppUpdateService(UpdateDeployment deployment, std::unique_ptr<UpdateInstaller> installer);
    ~AppUpdateService();

    const UpdateDeployment& deployment() const { return m_deployment; }
    const UpdateInstaller& installer() const { return *m_installer; }
    // How the process ends after a successful replacement; QCoreApplication::exit(0) unless set.
    void setExitProcess(std::function<void()> exitProcess) { m_exitProcess = std::move(exitProcess); }

    QCoro::Task<AppVersion> fetchLatestVersion();
    static bool isDifferentVersion(const QString& current, const QString& latest);
    // The package's full address on the update server.
    QString downloadUrl() const;
    // The downloaded package (and its signature beside it, where the platform needs one).
    QCoro::Task<QString> downloadPackage(ProgressCallback onProgress);
    // Returns only by failing, unless the exit it asks for is deferred.
    QCoro::Task<> applyAndRestart(QString file);

private:
    UpdateDeployment m_deployment;
    std::unique_ptr<UpdateInstaller> m_installer;
    std::function<void()> m_exitProcess;
    HttpClient m_http;
};

} // namespace orvale
