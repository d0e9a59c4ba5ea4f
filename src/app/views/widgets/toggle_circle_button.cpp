/*
 * Draws a checkable round button whose look follows its checked, hovered, pressed, focused and
 * enabled states. The base class keeps the state and the label; paintEvent reads them afresh along
 * with the current theme. The size is measured with the bold label even while unchecked, so
 * checking a button does not move its neighbours.
 */
#include "views/widgets/toggle_circle_button.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kDiameter = 36;
constexpr int kPadding = 10;
constexpr int kLabelPixels = 13;

} // namespace

ToggleCircleButton::ToggleCircleButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    material::setDrawsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse() test
    // in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont ToggleCircleButton::labelFont() const {
    return material::sizedFont(font(), kLabelPixels, isChecked() ? QFont::Bold : QFont::Normal);
}

QSize ToggleCircleButton::sizeHint() const {
    const QFont bold = material::sizedFont(font(), kLabelPixels, QFont::Bold);
    // A label 12 px wide needs 12 + 20 = 32, so the 36 px minimum wins and gives a circle; one 30
    // px wide gives 50, a pill.
    return {std::max(kDiameter, material::textWidth(bold, text()) + 2 * kPadding), kDiameter};
}

void ToggleCircleButton::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // At a height of 36 the inset shape is 35 high, so the radius is 17.5 and the ends are full
    // half circles.
    const double radius = shape.height() / 2;
    const QColor content = isChecked() ? s.onPrimary : s.onSurface;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(s.outline, 1.0));
    painter.setBrush(isChecked() ? s.primary : Qt::transparent);
    painter.drawRoundedRect(shape, radius, radius);
    material::drawStateLayer(painter, shape, radius, content, underMouse(), isDown());
    if (material::hasKeyboardFocus(this))
        material::drawFocusRing(painter, rect(), radius);
    painter.setFont(labelFont());
    painter.setPen(isEnabled() ? content : Theme::withOpacity(content, material::disabledContentOpacity));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void ToggleCircleButton::changeEvent(QEvent* event) {
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace orvale
