/*
 * Draws a one-pixel line: the constructor pins the thickness and lets the length expand with the
 * layout, and each paint reads the scheme's colour again, so a theme switch leaves no stale colour
 * stored here.
 */
#include "views/widgets/divider.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QPainter>

namespace orvale {

Divider::Divider(QWidget* parent)
    : Divider(Qt::Horizontal, parent) {}

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::scheme().outlineVariant);
}

} // namespace orvale
