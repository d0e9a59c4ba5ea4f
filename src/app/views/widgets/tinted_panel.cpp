/*
 * Paints a rounded, bordered box from one accent colour at two strengths. The setters store values
 * and ask for a repaint; paintEvent then gets its colours from fillColor and borderColor, which
 * call the accent source and read the current scheme each time. No colour is cached, so a theme
 * change needs only the repaint that changeEvent requests.
 */
#include "views/widgets/tinted_panel.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QPainter>

namespace orvale {

TintedPanel::TintedPanel(QWidget* parent)
    : QFrame(parent)
    , m_accent([] { return Theme::scheme().primary; }) {
    setFrameShape(QFrame::NoFrame);
}

void TintedPanel::setTint(ColorSource accent, double fillOpacityDark, double fillOpacityLight,
                          double borderOpacity) {
    // The source is called during painting, so it must hold a callable: an empty std::function
    // throws when called.
    m_accent = std::move(accent);
    m_fillOpacityDark = fillOpacityDark;
    m_fillOpacityLight = fillOpacityLight;
    m_borderOpacity = borderOpacity;
    update();
}

void TintedPanel::setRadius(int radius) {
    m_radius = radius;
    update();
}

QColor TintedPanel::fillColor() const {
    const double opacity = Theme::scheme().dark ? m_fillOpacityDark : m_fillOpacityLight;
    return Theme::withOpacity(m_accent(), opacity);
}

QColor TintedPanel::borderColor() const {
    return Theme::withOpacity(m_accent(), m_borderOpacity);
}

void TintedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border sharp and inside the widget: a panel 100 px wide
    // draws from 0.5 to 99.5.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(fillColor());
    painter.drawRoundedRect(shape, m_radius, m_radius);
}

void TintedPanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (material::isThemeChange(event))
        update();
}

} // namespace orvale
