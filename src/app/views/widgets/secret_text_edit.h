#pragma once

#include <QPlainTextEdit>

namespace orvale {

// A multi-line field for a secret such as a private key. Concealed, it holds only bullets in its text, so the
// secret cannot be selected, copied or read by assistive technology; it takes a pasted secret while empty,
// Backspace or Delete clears it, and it is edited after being shown.
class SecretTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SecretTextEdit(QWidget* parent = nullptr);

    QString secret() const { return m_secret; }
    bool isConcealed() const { return m_concealed; }
    void setConcealed(bool concealed);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void takeText();
    void showText();

    QString m_secret;
    bool m_concealed = true;
    bool m_showing = false;
};

} // namespace orvale
