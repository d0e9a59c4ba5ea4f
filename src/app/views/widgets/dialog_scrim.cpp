/*
 * Shows a dimmed snapshot of a dialog's owner in a separate window and turns a press on it into a
 * rejection of the dialog. An event filter on both windows drives it: a move or resize of the
 * owner takes a new snapshot, and hiding the dialog closes the scrim, which then deletes itself.
 */
#include "views/widgets/dialog_scrim.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr double kScrimOpacity = 0.32;

} // namespace

DialogScrim::DialogScrim(QDialog* dialog)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_dialog(dialog)
    , m_owner(dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr) {
    setObjectName(QStringLiteral("dialogScrim"));
    // The scrim has no parent to free it, so closing it must also delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->installEventFilter(this);
    if (m_owner)
        m_owner->installEventFilter(this);
    connect(dialog, &QObject::destroyed, this, &QWidget::close);
    cover();
}

// Finds the scrim among the top-level windows, since the dialog keeps no pointer to it; null when
// there is none.
DialogScrim* DialogScrim::of(const QDialog* dialog) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* scrim = qobject_cast<DialogScrim*>(widget); scrim && scrim->m_dialog == dialog)
            return scrim;
    return nullptr;
}

// Over the owner's client area, with what the owner shows at this moment.
void DialogScrim::cover() {
    if (!m_owner)
        return;
    setGeometry(QRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size()));
    m_picture = m_owner->grab();
    update();
}

bool DialogScrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dialog && event->type() == QEvent::Hide)
        close();
    else if (watched == m_owner && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        cover();
    return QWidget::eventFilter(watched, event);
}

void DialogScrim::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Rejecting hides the dialog, and that Hide event closes the scrim through the filter.
    if (m_dialog)
        m_dialog->reject();
}

void DialogScrim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
    painter.fillRect(rect(), Theme::withOpacity(Theme::scheme().scrim, kScrimOpacity));
}

} // namespace orvale
