#pragma once

#include <QPoint>
#include <QWidget>

namespace orvale {

// A strip that behaves like the window's title bar: dragging it moves the window, a double click maximises
// the window or restores it. Children that take no clicks are part of the strip.
class WindowDragStrip : public QWidget {
    Q_OBJECT

public:
    explicit WindowDragStrip(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPoint m_pressPosition;
    bool m_pressed = false;
};

} // namespace orvale
