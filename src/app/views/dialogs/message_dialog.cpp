#include "views/dialogs/message_dialog.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/dialogs/confirm_on_enter.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace orvale {

MessageDialog::MessageDialog(const QString& title, const QString& text, const Answers& answers,
                             QWidget* parent, const QString& iconName)
    : DialogFrame(title, parent) {
    setObjectName(QStringLiteral("messageDialog"));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!iconName.isEmpty()) {
        auto* icon = new QLabel(content);
        icon->setObjectName(QStringLiteral("messageDialogIcon"));
        icon->setPixmap(Theme::icon(iconName, 24, Theme::scheme().error));
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("messageDialogText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(label, 1);
    setContent(content);

    MaterialButton* cancel = nullptr;
    if (!answers.cancel.isEmpty()) {
        cancel = addAction(answers.cancel);
        cancel->setObjectName(QStringLiteral("messageDialogCancel"));
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    }
    MaterialButton* confirm =
        addAction(answers.confirm,
                  answers.cancel.isEmpty() ? MaterialButton::Variant::Text : MaterialButton::Variant::Filled);
    confirm->setObjectName(QStringLiteral("messageDialogConfirm"));
    if (answers.confirmColor.isValid())
        confirm->setColor(answers.confirmColor);
    connect(confirm, &QAbstractButton::clicked, this, &QDialog::accept);
    // A stray Enter never destroys: the focused button takes its own Enter, and the rest goes to the default.
    MaterialButton* byDefault = answers.destructive && cancel ? cancel : confirm;
    confirmOnEnter(this, byDefault);
    byDefault->setFocus();
}

QCoro::Task<bool> MessageDialog::ask(QWidget* parent, QString title, QString text, Answers answers,
                                     QString iconName) {
    auto* dialog = new MessageDialog(title, text, answers, parent, iconName);
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    co_return co_await std::move(answering);
}

} // namespace orvale
