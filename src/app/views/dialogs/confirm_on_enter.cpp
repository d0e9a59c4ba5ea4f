#include "views/dialogs/confirm_on_enter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace orvale {

namespace {

// Sees the Enter a child did not take, on its way up to the dialog.
class EnterFilter : public QObject {
public:
    EnterFilter(QDialog* dialog, QAbstractButton* confirm)
        : QObject(dialog)
        , m_confirm(confirm) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !m_confirm)
            return false;
        if (m_confirm->isEnabled())
            m_confirm->click();
        return true;
    }

private:
    QPointer<QAbstractButton> m_confirm;
};

} // namespace

void confirmOnEnter(QDialog* dialog, QAbstractButton* confirm) {
    dialog->installEventFilter(new EnterFilter(dialog, confirm));
}

} // namespace orvale
