#pragma once

#include <QObject>
#include <QPoint>

namespace orvale {

// Makes a bar of a frameless window move the window: dragging it moves the window, a double click maximises
// or restores it. Installed on the bar as an event filter; a child that takes the press (a button) keeps it.
class WindowDragHandle : public QObject {
    Q_OBJECT

public:
    explicit WindowDragHandle(QWidget* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_bar;
    QPoint m_pressPosition;
    bool m_pressed = false;
};

} // namespace orvale
