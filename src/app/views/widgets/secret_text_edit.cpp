#include "views/widgets/secret_text_edit.h"

#include <QKeyEvent>

#include <algorithm>

namespace orvale {

namespace {

constexpr qsizetype kMostBullets = 40;

} // namespace

SecretTextEdit::SecretTextEdit(QWidget* parent)
    : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, &SecretTextEdit::takeText);
}

void SecretTextEdit::setConcealed(bool concealed) {
    if (m_concealed == concealed)
        return;
    m_concealed = concealed;
    showText();
}

void SecretTextEdit::keyPressEvent(QKeyEvent* event) {
    if (m_concealed && !m_secret.isEmpty() &&
        (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        clear();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Whatever arrives in the text (a paste, a program setting it) is the secret; concealed, it makes way for the
// bullets at once.
void SecretTextEdit::takeText() {
    if (m_showing)
        return;
    m_secret = toPlainText();
    if (m_concealed && !m_secret.isEmpty())
        showText();
}

void SecretTextEdit::showText() {
    m_showing = true;
    const bool hide = m_concealed && !m_secret.isEmpty();
    setPlainText(hide ? QString(std::min(m_secret.size(), kMostBullets), QChar(0x2022)) : m_secret);
    setReadOnly(hide);
    m_showing = false;
}

} // namespace orvale
