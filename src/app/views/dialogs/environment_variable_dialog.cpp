/*
 * Builds a form with a name field and a masked value field, and hands the typed pair to a waiting
 * coroutine. The add button and Return in either field lead to tryAdd, which writes both check
 * results into the fields and accepts only when neither holds an error. Once the wait ends with
 * acceptance, ask reads the pair back from the line edits, so the dialog has to exist until then.
 */
#include "views/dialogs/environment_variable_dialog.h"

#include "views/widgets/form_field.h"

#include <QCoroSignal>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvale {

EnvironmentVariableDialog::EnvironmentVariableDialog(const QString& nameLabel, QStringList existingNames,
                                                     QWidget* parent)
    : DialogFrame(QStringLiteral("安全な環境変数の追加"), parent)
    , m_existingNames(std::move(existingNames))
    , m_name(new QLineEdit)
    , m_value(new QLineEdit)
    , m_nameField(new FormField(nameLabel, m_name))
    , m_valueField(new FormField(QStringLiteral("値 (機密情報)"), m_value)) {
    setClosesOnOutsideClick(true);
    setObjectName(QStringLiteral("environmentVariableDialog"));
    m_name->setObjectName(QStringLiteral("environmentVariableName"));
    m_value->setObjectName(QStringLiteral("environmentVariableValue"));
    m_value->setEchoMode(QLineEdit::Password);
    m_nameField->setHint(QStringLiteral("英数字とアンダースコアのみ"));

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_nameField);
    column->addWidget(m_valueField);
    form->setMinimumWidth(360);
    setContent(form);

    connect(addAction(QStringLiteral("キャンセル")), &QAbstractButton::clicked, this, &QDialog::reject);
    MaterialButton* add = addAction(QStringLiteral("追加"), MaterialButton::Variant::Filled);
    add->setObjectName(QStringLiteral("environmentVariableAdd"));
    connect(add, &QAbstractButton::clicked, this, &EnvironmentVariableDialog::tryAdd);
    connect(m_name, &QLineEdit::returnPressed, this, &EnvironmentVariableDialog::tryAdd);
    connect(m_value, &QLineEdit::returnPressed, this, &EnvironmentVariableDialog::tryAdd);
    m_name->setFocus();
}

QCoro::Task<std::optional<EnvironmentVariableDialog::Variable>>
EnvironmentVariableDialog::ask(QWidget* parent, QString nameLabel, QStringList existingNames) {
    // The dialog can be destroyed while the coroutine is suspended, for instance along with its
    // parent. The QPointer turns null in that case and the result is nothing, instead of a read
    // through a dangling pointer.
    QPointer<EnvironmentVariableDialog> dialog =
        new EnvironmentVariableDialog(nameLabel, std::move(existingNames), parent);
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    const bool accepted = co_await std::move(answering);
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->variable();
}

EnvironmentVariableDialog::Variable EnvironmentVariableDialog::variable() const {
    return {m_name->text().trimmed(), m_value->text()};
}

void EnvironmentVariableDialog::tryAdd() {
    // Both checks run before either result is looked at, so an empty form shows two messages at
    // once. A field that now passes gets an empty error, which clears its earlier message.
    m_nameField->setError(nameError());
    m_valueField->setError(valueError());
    if (m_nameField->error().isEmpty() && m_valueField->error().isEmpty())
        accept();
}

QString EnvironmentVariableDialog::nameError() const {
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return QStringLiteral("変数名を入力してください。");
    // The first character must be a letter or an underscore: API_KEY2 and _KEY pass, 2KEY and
    // MY-KEY do not. The name is trimmed beforehand, as in variable(), so " API_KEY " is checked
    // and returned as API_KEY.
    if (!kName.match(name).hasMatch())
        return QStringLiteral("変数名は英数字とアンダースコアのみ使用できます。");
    if (m_existingNames.contains(name))
        return QStringLiteral("この変数名は既に存在します。");
    return QString();
}

// Spaces are a value: a secret may be anything.
QString EnvironmentVariableDialog::valueError() const {
    return m_value->text().isEmpty() ? QStringLiteral("値を入力してください。") : QString();
}

} // namespace orvale
