/*
 * Asks one question in a dialog and turns the way it closes into an awaited bool. The constructor
 * ties the buttons and the Enter keys to accept() or reject(); ask() opens the dialog, suspends
 * until finished() and compares the result code with Accepted, so closing by another route counts
 * as no.
 */
#include "views/dialogs/confirm_dialog.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QShortcut>

namespace orvale {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel,
                             const QColor& confirmColor, QWidget* parent)
    : DialogFrame(title, parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("confirmText"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    message->setPalette(palette);
    setContent(message);
    MaterialButton* cancel = addAction(QStringLiteral("キャンセル"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_confirm = addAction(confirmLabel, MaterialButton::Variant::Filled);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    // An invalid colour, which is what the default argument of ask() gives, leaves the button in
    // its own colour.
    if (confirmColor.isValid())
        m_confirm->setColor(confirmColor);
    connect(m_confirm, &QAbstractButton::clicked, this, &QDialog::accept);
    // Qt reports the main key as Return and the keypad's as Enter, so both need a shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, &QDialog::accept);
    m_confirm->setFocus();
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, QString title, QString text, QString confirmLabel,
                                     QColor confirmColor) {
    // The parent owns the dialog and may delete it during the wait; the pointer then turns null
    // and the deleteLater() below is skipped.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, text, confirmLabel, confirmColor, parent);
    dialog->open();
    // Deleted only after the answer: the answer arrives queued, and a dialog deleted on close would drop it.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace orvale
