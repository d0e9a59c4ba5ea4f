#include "views/widgets/material_paint.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <QtMath>

namespace orvale::material {

QColor readableOn(const QColor& background) {
    // Perceived brightness (ITU-R 601); light backgrounds such as the mint take dark text.
    const double brightness =
        0.299 * background.redF() + 0.587 * background.greenF() + 0.114 * background.blueF();
    return brightness > 0.55 ? QColor(0x11, 0x18, 0x27) : QColor(Qt::white);
}

bool isThemeChange(const QEvent* event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
}

QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

int textWidth(const QFont& font, const QString& text) {
    return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
}

bool hasKeyboardFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::scheme().secondary, 2.0));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void drawStateLayer(QPainter& painter, const QRectF& rect, double radius, const QColor& content, bool hovered,
                    bool pressed) {
    if (!hovered && !pressed)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(content, pressed ? pressedOpacity : hoverOpacity));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace orvale::material
