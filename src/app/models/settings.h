#pragma once

#include "models/enums.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvale {

// The global settings. Credential fields hold the encrypted-field form.
struct Settings {
    qint64 version = 1;
    std::optional<QString> globalSlackWebhookUrl;
    std::optional<QString> globalDiscordWebhookUrl;
    std::optional<QString> globalLineNotifyToken;
    std::optional<QString> globalCustomWebhookUrl;
    NotifyMethod defaultNotifyMethod = NotifyMethod::system;
    qint64 defaultTimeout = 600;
    bool launchAtLogin = true;
    QString theme = QStringLiteral("dark");
    bool preventSleep = true;
    bool executeMissedTasksOnWake = true;
    QStringList customExecutionPaths;
    StringMap encryptedEnv;
    std::optional<QString> gitRemoteUrl;
    bool gitSyncEnabled = false;
    std::optional<QString> geminiApiKey;
    QString geminiModel = QStringLiteral("gemini-3.5-flash");
    QString aiProvider = QStringLiteral("gemini");
    std::optional<QString> openaiApiKey;
    QString openaiModel = QStringLiteral("gpt-5");
    std::optional<QString> claudeApiKey;
    QString claudeModel = QStringLiteral("claude-sonnet-4-6");
    // Runs kept per task; none keeps all. Stored only when set, so files without it stay as they were.
    std::optional<qint64> logRetentionPerTask;

    static Settings defaultSettings() { return {}; }
    static Settings fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const Settings&) const = default;
};

} // namespace orvale
