#include "views/widgets/overlay_page.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>

namespace orvale {

namespace {

void addLaidOutWidgets(const QLayout* layout, QList<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widgets.append(widget);
        else if (const QLayout* inner = item->layout())
            addLaidOutWidgets(inner, widgets);
    }
}

} // namespace

OverlayPage::OverlayPage(QWidget* window)
    : QWidget(window) {
    setAutoFillBackground(true);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
}

// What lies beneath: the window's own content and the pages shown before this one. Floating helpers of the
// window (its message bar, its size grip) stay.
QList<QWidget*> OverlayPage::coveredWidgets() const {
    QList<QWidget*> beneath;
    const QWidget* window = parentWidget();
    if (!window)
        return beneath;
    if (const QLayout* layout = window->layout())
        addLaidOutWidgets(layout, beneath);
    for (QObject* child : window->children())
        if (auto* page = qobject_cast<OverlayPage*>(child); page && page != this)
            beneath.append(page);
    return beneath;
}

// Shown and hidden by the page's own show() and hide(), not when the whole window hides to the tray.
bool OverlayPage::event(QEvent* event) {
    if (event->type() == QEvent::ShowToParent)
        cover();
    else if (event->type() == QEvent::HideToParent)
        uncover();
    return QWidget::event(event);
}

void OverlayPage::cover() {
    if (!m_covered.isEmpty() || !parentWidget())
        return;
    raise();
    QWidget* focused = parentWidget()->focusWidget();
    m_focusBefore = focused && !isAncestorOf(focused) ? focused : nullptr;
    for (QWidget* widget : coveredWidgets())
        if (!widget->isHidden()) {
            m_covered.append(widget);
            widget->hide();
        }
}

void OverlayPage::uncover() {
    for (const QPointer<QWidget>& widget : std::as_const(m_covered))
        if (widget)
            widget->show();
    m_covered.clear();
    QWidget* focused = QApplication::focusWidget();
    if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    else if (focused && isAncestorOf(focused))
        focused->clearFocus(); // keys must not go on reaching a hidden page
    m_focusBefore = nullptr;
}

// The page covers its window whatever its size.
bool OverlayPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool OverlayPage::takesTabFocus(const QWidget* widget) const {
    return isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// Every Tab inside the page ends here (children pass it up to their parents): the next control in the focus
// chain that belongs to the page, wrapping at either end, never one of the window beyond it.
bool OverlayPage::focusNextPrevChild(bool next) {
    QWidget* start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    for (QWidget* candidate = start;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start)
            return false;
        if (takesTabFocus(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

} // namespace orvale
