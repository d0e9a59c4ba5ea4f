#include "services/app_update_service.h"

#include "utils/console.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>

namespace orvale {

namespace {

using namespace std::chrono_literals;

constexpr auto kVersionTimeLimit = 10s;
// The timeout message in download() spells out these 15 seconds, so the two have to change
// together.
constexpr auto kDownloadStartLimit = 15s;

const QString kImagePath = QStringLiteral("/storage/v1/object/public/apps/orvale/Orvale");

// The environment's value, else the one given at build time.
QString deploymentSetting(const char* name, const char* builtIn) {
    // A variable holding only blanks counts as unset, so a built-in value cannot be cleared by
    // setting it empty.
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromUtf8(builtIn).trimmed() : value;
}

QString withoutTrailingSlash(QString url) {
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

HttpHeaders authorization(const QString& apiKey) {
    return {{"Authorization", "Bearer " + apiKey.toUtf8()}};
}

} // namespace

UpdateDeployment UpdateDeployment::fromEnvironment() {
    // The values fill the struct in the order its fields are declared. The first three are all
    // strings, so swapping two would still compile.
    return {withoutTrailingSlash(deploymentSetting("ORVALE_UPDATE_BASE_URL", ORVALE_UPDATE_BASE_URL_DEFAULT)),
            deploymentSetting("ORVALE_UPDATE_API_KEY", ORVALE_UPDATE_API_KEY_DEFAULT),
            deploymentSetting("ORVALE_UPDATE_PRODUCT_ID", ORVALE_UPDATE_PRODUCT_ID_DEFAULT),
            deploymentSetting("ORVALE_UPDATE_PUBLIC_KEY", ORVALE_UPDATE_PUBLIC_KEY_DEFAULT).toLatin1()};
}

// The public key is not among them, as no request to the server uses it.
QStringList UpdateDeployment::missingServerSettings() const {
    QStringList missing;
    if (baseUrl.isEmpty())
        missing.append(QStringLiteral("ORVALE_UPDATE_BASE_URL"));
    if (apiKey.isEmpty())
        missing.append(QStringLiteral("ORVALE_UPDATE_API_KEY"));
    if (productId.isEmpty())
        missing.append(QStringLiteral("ORVALE_UPDATE_PRODUCT_ID"));
    return missing;
}

AppUpdateService::AppUpdateService(UpdateDeployment deployment, std::unique_ptr<UpdateInstaller> installer)
    : m_deployment(std::move(deployment))
    , m_installer(std::move(installer))
    , m_exitProcess([] { QCoreApplication::exit(0); })
    , m_http(kVersionTimeLimit) {}

AppUpdateService::~AppUpdateService() = default;

// Tests for inequality, not for newer: with "1.3.0" installed, a server that offers "1.2.0" also
// counts as different. Surrounding whitespace is ignored.
bool AppUpdateService::isDifferentVersion(const QString& current, const QString& latest) {
    return current.trimmed() != latest.trimmed();
}

QString AppUpdateService::downloadUrl() const {
    return m_deployment.baseUrl + kImagePath + m_installer->remoteSuffix();
}

QCoro::Task<AppVersion> AppUpdateService::fetchLatestVersion() {
    try {
        const QStringList missing = m_deployment.missingServerSettings();
        // Thrown inside the try block so that this message is printed like a network failure.
        if (!missing.isEmpty())
            throw Error(QStringLiteral("アップデートサーバーが設定されていません: ") +
                        missing.join(QStringLiteral(", ")));
        Json body = Json::object();
        body["productId"] = json::value(m_deployment.productId);
        const QUrl url(m_deployment.baseUrl + QStringLiteral("/functions/v1/get-latest-version"));
        const HttpHeaders headers = authorization(m_deployment.apiKey);
        const HttpResponse response = co_await m_http.postJson(url, body, headers);
        if (response.status != 200)
            throw Error(QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: ") +
                        QString::number(response.status));
        const Json answer = json::parse(response.body);
        if (!answer.is_object())
            throw Error(QStringLiteral("バージョン情報の形式が不正です"));
        co_return AppVersion::fromJson(answer);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("バージョンAPI通信エラー: ") + errorText(error));
        throw;
    }
}

QCoro::Task<QString> AppUpdateService::downloadPackage(ProgressCallback onProgress) {
    try {
        const QString target =
            QDir::tempPath() + QStringLiteral("/orvale_update") + m_installer->localExtension();
        QFile::remove(target);
        const QUrl packageUrl(downloadUrl());
        co_await m_http.download(packageUrl, target, std::move(onProgress), kDownloadStartLimit);
        if (m_installer->needsSignature()) {
            const QString signature = target + QStringLiteral(".sig");
            QFile::remove(signature);
            const QUrl signatureUrl(downloadUrl() + QStringLiteral(".sig"));
            const ProgressCallback noProgress;
            co_await m_http.download(signatureUrl, signature, noProgress, kDownloadStartLimit);
        }
        co_return target;
    } catch (const std::exception& error) {
        printErr(QStringLiteral("ダウンロードエラー: ") + errorText(error));
        throw;
    }
}

QCoro::Task<> AppUpdateService::applyAndRestart(QString file) {
    try {
        co_await m_installer->install(file);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("アップデート適用失敗: ") + errorText(error));
        throw;
    }
    // Reached only when install() did not throw; after a failure the program keeps running.
    m_exitProcess();
}

} // namespace orvale
