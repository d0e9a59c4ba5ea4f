#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QDialog;

namespace orvale {

// The dimmed cover over a dialog's owner window while the dialog is open; a click on it closes the dialog
// without effect (rejects it). The dialog blocks its owner, so the cover is a window of its own, outside that
// block; it shows a dimmed picture of the owner, so it needs no compositor to look right.
class DialogScrim : public QWidget {
    Q_OBJECT

public:
    // Covers dialog's owner window; deletes itself when the dialog hides or goes.
    explicit DialogScrim(QDialog* dialog);

    static DialogScrim* of(const QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void cover();

    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_owner;
    QPixmap m_picture;
};

} // namespace orvale
