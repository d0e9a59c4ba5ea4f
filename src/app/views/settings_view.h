#pragma once

#include "models/enums.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTabWidget;

namespace orvale {

class EnvironmentVariablesPanel;
class FormField;
class LaunchAtStartup;
class MaterialButton;
class MaterialSwitch;
class TaskProvider;
class TintedPanel;
struct Settings;

// The settings page: the global settings in four tabs, edited on the page's own copy taken when it is
// built. Switches and menus save at once and quietly; text fields and the AI choices wait for the save
// button. Every save writes everything the page holds, and none passes while the timeout is invalid.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    struct AiModel {
        QString label;
        QString id;
    };
    struct AiProvider {
        QString value;
        QString label;
        QList<AiModel> models;
        QString fallbackModel;
    };
    // The providers and their models in menu order.
    static const QList<AiProvider>& aiProviders();

    SettingsView(TaskProvider& provider, LaunchAtStartup& launchAtStartup, QWidget* parent = nullptr);
    ~SettingsView() override;

    QCoro::Task<> _save(bool showConfirmation = true);
    QCoro::Task<> _updateAutoStart(bool value);
    QCoro::Task<> _testGitConnection();

private:
    QWidget* buildGeneralTab();
    QWidget* buildNotificationTab();
    QWidget* buildProTab();
    QWidget* buildAiTab();
    QWidget* buildAiProviderPage(const AiProvider& provider, QLineEdit*& keyInput, QComboBox*& modelMenu,
                                 const QString& keyLabel, const QString& keyHint);
    void showGitNotice();
    void setTestingConnection(bool testing);
    void saveQuietly();
    bool validate();
    Settings buildSettings() const;
    QString& modelOf(const QString& providerValue);

    TaskProvider& m_provider;
    LaunchAtStartup& m_launchAtStartup;

    // The working copy.
    qint64 m_defaultTimeout;
    std::optional<qint64> m_logRetentionPerTask; // runs kept per task; none keeps all
    QString m_theme;
    std::optional<QString> m_slackUrl;
    std::optional<QString> m_discordUrl;
    std::optional<QString> m_lineToken;
    std::optional<QString> m_customWebhookUrl;
    NotifyMethod m_defaultNotify;
    StringMap m_envVars;
    bool m_launchAtLogin;
    bool m_preventSleep;
    bool m_executeMissedTasksOnWake;
    bool m_gitSyncEnabled;
    QString m_aiProvider;
    QString m_geminiModel;
    QString m_openaiModel;
    QString m_claudeModel;

    QTabWidget* m_tabs;
    TintedPanel* m_gitNotice = nullptr;
    FormField* m_timeoutField = nullptr;
    QLineEdit* m_timeoutInput = nullptr;
    FormField* m_retentionField = nullptr;
    QLineEdit* m_retentionInput = nullptr;
    QComboBox* m_themeMenu = nullptr;
    QLineEdit* m_slackInput = nullptr;
    QLineEdit* m_discordInput = nullptr;
    QLineEdit* m_lineInput = nullptr;
    QLineEdit* m_webhookInput = nullptr;
    QComboBox* m_notifyMenu = nullptr;
    QPlainTextEdit* m_pathsInput = nullptr;
    EnvironmentVariablesPanel* m_envPanel = nullptr;
    MaterialSwitch* m_launchSwitch = nullptr;
    MaterialSwitch* m_preventSleepSwitch = nullptr;
    MaterialSwitch* m_wakeSwitch = nullptr;
    MaterialSwitch* m_gitSyncSwitch = nullptr;
    QLineEdit* m_remoteInput = nullptr;
    MaterialButton* m_testButton = nullptr;
    QProgressBar* m_testBusy = nullptr;
    QComboBox* m_providerMenu = nullptr;
    QStackedWidget* m_providerPages = nullptr;
    QLineEdit* m_geminiKeyInput = nullptr;
    QLineEdit* m_openaiKeyInput = nullptr;
    QLineEdit* m_claudeKeyInput = nullptr;
    QComboBox* m_geminiModelMenu = nullptr;
    QComboBox* m_openaiModelMenu = nullptr;
    QComboBox* m_claudeModelMenu = nullptr;
};

} // namespace orvale
