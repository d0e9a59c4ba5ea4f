#pragma once

#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace orvale {

class FormField;
class SecretTextEdit;
class SegmentedButton;
class TaskProvider;

// The saved SSH connection profiles: a list on the left, the form of a new or the chosen profile on the
// right, a connection test with the texts on screen (stored or not), save, and delete after a confirmation.
// Profiles change only through the state holder; the test goes straight to the SSH executor and stores
// nothing.
class SshProfileManagementDialog : public DialogFrame {
    Q_OBJECT

public:
    SshProfileManagementDialog(TaskProvider& provider, QWidget* parent = nullptr);
    ~SshProfileManagementDialog() override;

    // Opens the dialog over parent and resolves when it closes, however it closes.
    static QCoro::Task<> manage(QWidget* parent, TaskProvider& provider);

    std::optional<QString> editingId() const { return m_editingId; }

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildForm();
    QLineEdit* secretLine(const QString& objectName);
    void _initNewMode();
    void _loadProfile(const QString& id);
    void showProfiles();
    void showMode();
    void showAuthType();
    void setSaving(bool saving);
    bool checkFields();
    qint64 port() const;
    QString privateKeyText() const;
    QCoro::Task<> _save();
    QCoro::Task<> _testConnection();
    QCoro::Task<> _delete();

    TaskProvider& m_provider;
    std::optional<QString> m_editingId;
    QString m_authType = QStringLiteral("password");
    bool m_testing = false;
    bool m_saving = false;
    bool m_keyShown = false;

    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_heading = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    SecretTextEdit* m_privateKey = nullptr;
    QLineEdit* m_passphrase = nullptr;
    FormField* m_nameField = nullptr;
    FormField* m_hostField = nullptr;
    FormField* m_portField = nullptr;
    FormField* m_userField = nullptr;
    FormField* m_passwordField = nullptr;
    FormField* m_keyField = nullptr;
    FormField* m_passphraseField = nullptr;
    SegmentedButton* m_authToggle = nullptr;
    MaterialButton* m_delete = nullptr;
    MaterialButton* m_test = nullptr;
    MaterialButton* m_save = nullptr;
    QWidget* m_testSpinner = nullptr;
};

} // namespace orvale
