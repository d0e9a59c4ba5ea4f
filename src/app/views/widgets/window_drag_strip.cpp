/*
 * Fills a strip with the theme's container colour and makes it act as a title bar. A left press
 * arms the drag, a move past the drag distance starts the system move, and a double click switches
 * between maximised and normal.
 */
#include "views/widgets/window_drag_strip.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace orvale {

WindowDragStrip::WindowDragStrip(QWidget* parent)
    : QWidget(parent) {}

void WindowDragStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::scheme().surfaceContainer);
}

void WindowDragStrip::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
}

// The move starts with the drag, not the press, so a double click still reaches the strip.
void WindowDragStrip::mouseMoveEvent(QMouseEvent* event) {
    // No release handler clears m_pressed, so the held buttons are checked as well.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Disarmed before the hand-over, so later moves of the same press do not start a second system
    // move.
    m_pressed = false;
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void WindowDragStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Clears what the first press of the double click armed, so a following twitch does not drag
    // the window.
    m_pressed = false;
    QWidget* top = window();
    top->isMaximized() ? top->showNormal() : top->showMaximized();
}

} // namespace orvale
