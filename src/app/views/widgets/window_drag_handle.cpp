/*
 * Watches the mouse events of one bar and turns a left drag into a system window move and a left
 * double click into maximise or restore. A press arms the filter and records its position; a long
 * enough move disarms it and hands the window to the platform. Presses are passed on to the bar,
 * while the events that act on the window are consumed.
 */
#include "views/widgets/window_drag_handle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace orvale {

WindowDragHandle::WindowDragHandle(QWidget* bar)
    : QObject(bar)
    , m_bar(bar) {
    bar->installEventFilter(this);
}

bool WindowDragHandle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_bar)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        m_pressed = press->button() == Qt::LeftButton;
        m_pressPosition = press->position().toPoint();
        return false;
    }
    // The move starts with the drag, not the press, so a double click still reaches the bar.
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Releases are not watched, so m_pressed can outlast the button; the buttons() test covers
        // that. With a drag distance of 10, an offset of (6, 3) sums to 9 and waits, while (6, 4)
        // starts the move.
        if (!m_pressed || !(move->buttons() & Qt::LeftButton) ||
            (move->position().toPoint() - m_pressPosition).manhattanLength() <
                QApplication::startDragDistance())
            return false;
        m_pressed = false;
        if (QWindow* handle = m_bar->window()->windowHandle())
            handle->startSystemMove();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        // The first press of the double click armed the filter; without this, a small move with
        // the button still down would drag the window.
        m_pressed = false;
        QWidget* top = m_bar->window();
        top->isMaximized() ? top->showNormal() : top->showMaximized();
        return true;
    }
    default:
        return false;
    }
}

} // namespace orvale
