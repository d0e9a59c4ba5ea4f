#pragma once

#include "models/app_version.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace orvale {

class AppUpdateService;

enum class UpdateStatus { idle, checking, available, downloading, applying, restarting, error };

// The update state behind the update page and the sidebar's dots: the running version, the last answer of
// the update server, and the download and replacement under way. Checks silently every 24 hours.
class AppUpdateProvider : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds autoCheckInterval = std::chrono::hours(24);

    explicit AppUpdateProvider(AppUpdateService& service,
                               std::chrono::milliseconds checkInterval = autoCheckInterval,
                               QObject* parent = nullptr);

    UpdateStatus status() const { return m_status; }
    const std::optional<AppVersion>& latestVersion() const { return m_latestVersion; }
    double progress() const { return m_progress; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& currentVersion() const { return m_currentVersion; }
    bool isUpdateAvailable() const;
    // Whether the last check reached the server: only then is "no update" a fact, not a guess.
    bool isLatestConfirmed() const { return m_lastCheckSucceeded; }
    // Whether this build knows an update server to ask.
    bool isServerConfigured() const;
    QString downloadUrl() const;
    // When a package manager updates this program: the text that says so, and the page offers no download.
    std::optional<QString> updatesManagedElsewhere() const;

    QCoro::Task<> checkForUpdates(bool silent);
    QCoro::Task<> startUpdate();

signals:
    void changed();

private:
    void _initCurrentVersion();
    void _startAutoCheckTimer(std::chrono::milliseconds interval);
    bool sayNotConfigured();

    AppUpdateService& m_service;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<AppVersion> m_latestVersion;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
    QString m_currentVersion;
    QTimer m_autoCheck;
    bool m_saidNotConfigured = false;
    bool m_lastCheckSucceeded = false;
};

} // namespace orvale
