#pragma once

#include <QWidget>

namespace orvale {

// The window's own close, minimise and zoom buttons, drawn in the 80 pixels the title bar keeps free for
// them (the system title bar is hidden).
class WindowControls : public QWidget {
    Q_OBJECT

public:
    enum class Button { none, close, minimise, zoom };

    explicit WindowControls(QWidget* parent = nullptr);

    // The button under a point of this widget.
    Button buttonAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF circleOf(Button button) const;

    bool m_hovered = false;
};

} // namespace orvale
