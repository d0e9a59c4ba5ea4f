#pragma once

#include "models/task.h"
#include "services/ai_service.h"
#include "services/git_history_item.h"
#include "utils/date_time.h"
#include "views/task_edit_options.h"
#include "views/widgets/overlay_page.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace orvale {

class CronInputField;
class EnvironmentVariablesPanel;
class FormField;
class MaterialButton;
class MaterialSwitch;
class SegmentedButton;
class TaskProvider;

// The full-page form in which a task is created, edited, cloned or made from a recipe. It covers the window's
// content and hands back the finished task; it stores nothing itself. An edited task's page also shows the
// task's revision history with a rollback to any revision.
class TaskEditScreen : public OverlayPage {
    Q_OBJECT

public:
    using Now = std::function<DateTime()>;

    // Shows the form over the window; resolves with the task when the person saves, or nothing when they
    // cancel, roll back or leave.
    static QCoro::Task<std::optional<Task>> open(QWidget& window, TaskProvider& provider,
                                                 TaskEditOptions options);

    TaskEditScreen(QWidget& window, TaskProvider& provider, TaskEditOptions options,
                   Now now = &DateTime::now);
    ~TaskEditScreen() override;

    bool isEditMode() const { return m_isEditMode; }
    const std::optional<Task>& result() const { return m_result; }

Q_SIGNALS:
    // The page is done: result() holds the saved task, or nothing.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A per-task notification address, kept in clear text while the form is open.
    struct Credential {
        SparseText Task::*field;
        QList<NotifyMethod> shownFor;
        QString caption;
        QString objectName;
        std::optional<QString> value;
        QLineEdit* edit = nullptr;
        FormField* box = nullptr;
    };

    void fillFromOptions();
    QWidget* buildTitleBar();
    QWidget* buildBasicInfo();
    QWidget* buildSchedule();
    QWidget* buildNotification();
    QWidget* buildEnvironment();
    QWidget* buildAdvanced();
    QWidget* buildRetry();
    QWidget* buildBottomBar();
    QWidget* _buildHistorySection();
    QWidget* section(const QString& header, const QList<QWidget*>& children);
    QLineEdit* retryField(const QString& objectName, qint64 TaskEditScreen::*value);
    MaterialSwitch* formSwitch(const QString& objectName, bool TaskEditScreen::*value);

    void placeColumns();
    void showRunTarget();
    void showScheduleType();
    void createCronField();
    void showRunAt();
    void showNotifyMethod();
    void showSshProfiles();
    void showDependencies();
    void showHistory();
    QWidget* historyRow(const GitHistoryItem& entry);

    bool validate();
    void saveForm();
    Task buildTask() const;
    std::optional<QString> credentialValue(const Credential& credential) const;
    QStringList formSnapshot() const;
    void finish(std::optional<Task> result);

    QCoro::Task<> _submit();
    // A schedule that never fires or a missing folder: saved only when the person says so.
    QCoro::Task<bool> _confirmDoubtfulSave(Task task);
    QCoro::Task<> _showWorkingDirWarning();
    QCoro::Task<> leave();
    QCoro::Task<> _pickDateTime();
    QCoro::Task<> _showAddDependencyDialog();
    QCoro::Task<> _showAiCommandGenerator();
    QCoro::Task<> _showSshProfileManagementDialog();
    QCoro::Task<> _loadHistory();
    QCoro::Task<> _confirmRollback(GitHistoryItem entry);
    void run(QCoro::Task<> task);

    TaskProvider& m_provider;
    TaskEditOptions m_options;
    Now m_now;
    DateTime m_openedAt;
    bool m_isEditMode = false;
    QList<Task> m_existingTasks;
    AiService m_ai;
    std::optional<Task> m_result;
    bool m_finished = false;
    bool m_busy = false; // a save or a dialog of the page is under way

    // The form state.
    QString m_name;
    QString m_command;
    std::optional<QString> m_workingDir;
    ScheduleType m_scheduleType = ScheduleType::once;
    std::optional<QString> m_cronExpression;
    std::optional<DateTime> m_runAt;
    NotifyMethod m_notifyMethod = NotifyMethod::system;
    QList<Credential> m_credentials;
    std::optional<QString> m_customNotificationTitle;
    std::optional<QString> m_customNotificationBody;
    QStringList m_tags;
    qint64 m_retryCount = 0;
    qint64 m_retryInterval = 0;
    QList<TaskDependency> m_dependencies;
    QString m_runTarget = QStringLiteral("local");
    std::optional<QString> m_sshProfileId;
    bool m_catchUpMissed = false;
    bool m_requireAcPower = false;
    bool m_requireNetwork = false;
    bool m_isCronValid = true;
    QList<GitHistoryItem> m_history;
    bool m_isLoadingHistory = false;
    std::optional<QString> m_historyError;
    bool m_showHistory = false;
    QStringList m_startSnapshot;

    // The controls.
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    QWidget* m_historyPanel = nullptr;
    QVBoxLayout* m_historyRows = nullptr;
    MaterialButton* m_historyToggle = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    FormField* m_nameField = nullptr;
    SegmentedButton* m_runTargetToggle = nullptr;
    QWidget* m_sshRow = nullptr;
    QComboBox* m_sshProfile = nullptr;
    FormField* m_sshField = nullptr;
    QPlainTextEdit* m_commandEdit = nullptr;
    FormField* m_commandField = nullptr;
    QLineEdit* m_workingDirEdit = nullptr;
    FormField* m_workingDirField = nullptr;
    QLineEdit* m_tagsEdit = nullptr;
    QRadioButton* m_cronChoice = nullptr;
    QRadioButton* m_onceChoice = nullptr;
    QVBoxLayout* m_scheduleBody = nullptr;
    QPointer<CronInputField> m_cronField;
    QWidget* m_onceRow = nullptr;
    QLabel* m_runAtText = nullptr;
    QLabel* m_runAtLeft = nullptr;
    QComboBox* m_notifyMenu = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    FormField* m_titleField = nullptr;
    QPlainTextEdit* m_bodyEdit = nullptr;
    FormField* m_bodyField = nullptr;
    EnvironmentVariablesPanel* m_envPanel = nullptr;
    QVBoxLayout* m_dependencyRows = nullptr;
    QWidget* m_catchUpRow = nullptr;
    MaterialSwitch* m_catchUpSwitch = nullptr;
    MaterialSwitch* m_acPowerSwitch = nullptr;
    MaterialSwitch* m_networkSwitch = nullptr;
    QLineEdit* m_retryCountEdit = nullptr;
    FormField* m_retryCountField = nullptr;
    QLineEdit* m_retryIntervalEdit = nullptr;
    FormField* m_retryIntervalField = nullptr;
    QTimer m_clockTimer;
    QTimer m_folderCheckTimer;
};

} // namespace orvale
