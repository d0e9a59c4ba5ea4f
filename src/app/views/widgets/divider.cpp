/*
 * Draws a line one pixel high across its full width, reading the theme colour anew at each paint.
 */
#include "views/widgets/divider.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QPainter>

namespace orvale {

Divider::Divider(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::scheme().outlineVariant);
}

} // namespace orvale
