/*
 * Draws three round window buttons and carries out their actions on the top-level window. circleOf
 * is the one source of geometry: paintEvent draws from it and buttonAt tests points against it, so
 * picture and click target stay aligned. Mouse moves keep a single hover flag for the whole group,
 * which brings out the colours and glyphs. The action is chosen when the left button is released.
 */
#include "views/window_controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 40;
constexpr qreal kDiameter = 12.0;
// Painting and hit testing both walk this table, so a button missing here is neither drawn nor
// clickable.
constexpr WindowControls::Button kButtons[] = {
    WindowControls::Button::close, WindowControls::Button::minimise, WindowControls::Button::zoom};

QColor colorOf(WindowControls::Button button) {
    switch (button) {
    case WindowControls::Button::close:
        return QColor(0xFF, 0x5F, 0x57);
    case WindowControls::Button::minimise:
        return QColor(0xFE, 0xBC, 0x2E);
    default:
        return QColor(0x28, 0xC8, 0x40);
    }
}

// The 12 px circle less 3.5 px on each side leaves a 5 px square for the strokes. Close draws its
// two diagonals; zoom draws the upright and falls through to the level stroke, making a plus;
// minimise gets the level stroke alone.
void drawGlyph(QPainter& painter, WindowControls::Button button, const QRectF& circle) {
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.3, Qt::SolidLine, Qt::RoundCap));
    const QRectF inner = circle.adjusted(3.5, 3.5, -3.5, -3.5);
    const QPointF centre = circle.center();
    switch (button) {
    case WindowControls::Button::close:
        painter.drawLine(inner.topLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomLeft());
        break;
    case WindowControls::Button::zoom:
        painter.drawLine(QPointF(centre.x(), inner.top()), QPointF(centre.x(), inner.bottom()));
        [[fallthrough]];
    default:
        painter.drawLine(QPointF(inner.left(), centre.y()), QPointF(inner.right(), centre.y()));
        break;
    }
}

} // namespace

WindowControls::WindowControls(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setObjectName(QStringLiteral("windowControls"));
}

// Slots are 20 px apart from x = 14, so the circles start at 14, 34 and 54, and the last ends at
// 66 within the 80 px width. Vertically, (40 - 12) / 2 puts the top at 14.
QRectF WindowControls::circleOf(Button button) const {
    const int slot = button == Button::close ? 0 : button == Button::minimise ? 1 : 2;
    const qreal x = 14.0 + slot * 20.0;
    return QRectF(x, (kHeight - kDiameter) / 2.0, kDiameter, kDiameter);
}

WindowControls::Button WindowControls::buttonAt(const QPoint& point) const {
    // The 3 px margin makes each target 18 px wide. Close covers 11 to 29 and minimise 31 to 49,
    // so neighbouring targets do not overlap and the table's order does not affect the result.
    for (const Button button : kButtons)
        if (circleOf(button).adjusted(-3, -3, 3, 3).contains(point))
            return button;
    return Button::none;
}

void WindowControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = window()->isActiveWindow();
    for (const Button button : kButtons) {
        const QRectF circle = circleOf(button);
        painter.setPen(Qt::NoPen);
        painter.setBrush(active || m_hovered ? colorOf(button) : palette().color(QPalette::Mid));
        painter.drawEllipse(circle);
        // Like the system's own buttons, the glyphs show while the pointer is over the group.
        if (m_hovered)
            drawGlyph(painter, button, circle);
    }
}

void WindowControls::mouseMoveEvent(QMouseEvent* event) {
    const bool hovered = buttonAt(event->position().toPoint()) != Button::none;
    // Repaints only when the flag flips, not on each mouse move.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void WindowControls::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

void WindowControls::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QWidget* top = window();
    // Only the release position counts: letting go away from the circles does nothing.
    switch (buttonAt(event->position().toPoint())) {
    case Button::close:
        // Sends the close event the main layout answers by hiding the window.
        top->close();
        break;
    case Button::minimise:
        top->showMinimized();
        break;
    case Button::zoom:
        top->isMaximized() ? top->showNormal() : top->showMaximized();
        break;
    case Button::none:
        break;
    }
}

} // namespace orvale
