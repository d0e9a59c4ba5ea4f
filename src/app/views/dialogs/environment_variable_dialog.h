#pragma once

#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

class QLineEdit;

namespace orvale {

class FormField;

// "安全な環境変数の追加": asks for one variable's name and secret value. The name is checked against the
// names already set; the value is handed back exactly as typed and never shown again.
class EnvironmentVariableDialog : public DialogFrame {
    Q_OBJECT

public:
    struct Variable {
        QString name; // trimmed
        QString value; // as typed
    };

    EnvironmentVariableDialog(const QString& nameLabel, QStringList existingNames, QWidget* parent = nullptr);

    // Opens the dialog over parent and resolves with the variable once "追加" passes both checks, or nothing
    // when it is cancelled.
    static QCoro::Task<std::optional<Variable>> ask(QWidget* parent, QString nameLabel, QStringList existingNames);

    Variable variable() const;

private:
    void tryAdd();
    QString nameError() const;
    QString valueError() const;

    QStringList m_existingNames;
    QLineEdit* m_name;
    QLineEdit* m_value;
    FormField* m_nameField;
    FormField* m_valueField;
};

} // namespace orvale
