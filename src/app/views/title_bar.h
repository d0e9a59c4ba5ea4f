#pragma once

#include <QLabel>
#include <QPoint>
#include <QWidget>

namespace orvale {

// The window's own title bar: the window's buttons, the clock and the name; dragging it moves the window and
// a double click maximises or restores it.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void applyColors();

    QLabel* m_icon;
    QLabel* m_title;
    QPoint m_pressPosition;
    bool m_pressed = false;
};

} // namespace orvale
