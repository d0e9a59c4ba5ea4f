/*
 * Holds the state of the program's update for its listeners and moves it through check, download
 * and apply. A timer runs silent checks and a caller may ask for open ones; both store the version
 * the service fetched. startUpdate() needs that stored version, so a check has to succeed first.
 * It then has the service download the package and apply it. Listeners learn of a new state
 * through changed(), and a std::exception from the service's work is caught here rather than
 * passed to the caller.
 */
#include "providers/app_update_provider.h"

#include "services/app_update_service.h"
#include "utils/await_task.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QCoreApplication>

namespace orvale {

AppUpdateProvider::AppUpdateProvider(AppUpdateService& service, std::chrono::milliseconds checkInterval,
                                     QObject* parent)
    : QObject(parent)
    , m_service(service) {
    _initCurrentVersion();
    _startAutoCheckTimer(checkInterval);
}

void AppUpdateProvider::_initCurrentVersion() {
    m_currentVersion = QCoreApplication::applicationVersion();
    if (m_currentVersion.isEmpty()) {
        printOut(QStringLiteral("バージョン情報取得エラー: アプリケーションのバージョンがありません"));
        m_currentVersion = QStringLiteral("1.0.0");
    }
    emit changed();
}

void AppUpdateProvider::_startAutoCheckTimer(std::chrono::milliseconds interval) {
    m_autoCheck.setInterval(interval);
    connect(&m_autoCheck, &QTimer::timeout, this,
            [this] { startDetached(checkForUpdates(true), QStringLiteral("アップデート確認エラー: ")); });
    // The first silent check comes one full interval from now, not at once.
    m_autoCheck.start();
}

bool AppUpdateProvider::isUpdateAvailable() const {
    return m_latestVersion && !m_currentVersion.isEmpty() &&
           AppUpdateService::isDifferentVersion(m_currentVersion, m_latestVersion->latestVersionText);
}

bool AppUpdateProvider::isServerConfigured() const {
    return m_service.deployment().missingServerSettings().isEmpty();
}

QString AppUpdateProvider::downloadUrl() const {
    return m_service.downloadUrl();
}

std::optional<QString> AppUpdateProvider::updatesManagedElsewhere() const {
    return m_service.installer().updatesManagedElsewhere();
}

// Without an update server there is nothing to ask; the silent checks say so once, on standard error.
bool AppUpdateProvider::sayNotConfigured() {
    const QStringList missing = m_service.deployment().missingServerSettings();
    if (missing.isEmpty())
        return false;
    if (!std::exchange(m_saidNotConfigured, true))
        printErr(QStringLiteral("アップデートの確認は行いません: ") + missing.join(QStringLiteral(", ")) +
                 QStringLiteral(" が設定されていません。"));
    return true;
}

QCoro::Task<> AppUpdateProvider::checkForUpdates(bool silent) {
    // A check begun now would overwrite the status of the running update.
    if (m_status == UpdateStatus::downloading || m_status == UpdateStatus::applying)
        co_return;
    // Only a silent check stops here; one asked for openly goes on to the service.
    if (silent && sayNotConfigured())
        co_return;
    // A silent check touches the status only when it succeeds; a failed one leaves the status and
    // message as they were.
    if (!silent) {
        m_status = UpdateStatus::checking;
        m_errorMessage.reset();
        emit changed();
    }
    try {
        const AppVersion latest = co_await m_service.fetchLatestVersion();
        // Kept when a later check fails, so isUpdateAvailable() goes on answering from the last
        // version fetched.
        m_latestVersion = latest;
        m_lastCheckSucceeded = true;
        m_status = AppUpdateService::isDifferentVersion(m_currentVersion, latest.latestVersionText)
                       ? UpdateStatus::available
                       : UpdateStatus::idle;
    } catch (const std::exception& error) {
        // The cause goes to standard error; the message kept for the user is a general one.
        printErr(QStringLiteral("アップデート確認エラー: ") + errorText(error));
        m_lastCheckSucceeded = false;
        if (!silent) {
            m_status = UpdateStatus::error;
            m_errorMessage = QStringLiteral("アップデート情報の取得に失敗しました。");
        }
    }
    emit changed();
}

QCoro::Task<> AppUpdateProvider::startUpdate() {
    if (!isUpdateAvailable() || !m_latestVersion)
        co_return;
    // A second press while one update runs, or one the package manager owns, starts nothing.
    if (m_status == UpdateStatus::downloading || m_status == UpdateStatus::applying ||
        updatesManagedElsewhere())
        co_return;
    // Set before the first co_await, so a second call that comes in while the download runs meets
    // the guard above.
    m_status = UpdateStatus::downloading;
    m_progress = 0;
    m_errorMessage.reset();
    emit changed();
    try {
        // Named first: GCC 12 destroys a lambda temporary inside a co_await twice.
        AppUpdateService::ProgressCallback onProgress = [this](double progress) {
            // Written through this, so the provider has to outlive the download.
            m_progress = progress;
            emit changed();
        };
        const QString file = co_await m_service.downloadPackage(std::move(onProgress));
        m_status = UpdateStatus::applying;
        emit changed();
        co_await m_service.applyAndRestart(file);
        m_status = UpdateStatus::restarting;
        emit changed();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("アップデートのダウンロード・適用処理エラー: ") + errorText(error));
        // This status is not among those the guard refuses, so startUpdate() can be called again.
        m_status = UpdateStatus::error;
        m_errorMessage = QStringLiteral(
            "アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウンロードしてください。");
        emit changed();
    }
}

} // namespace orvale
