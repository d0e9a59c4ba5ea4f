/*
 * Shared helpers for painted widgets: text colours and fonts, window shape, hover layers and focus
 * rings. They keep no state of their own; a mark such as the focus ring opt-out lives on the
 * widget. Colours put into a pixmap or palette here stay as they are until the caller sets them
 * again, while the ring reads the theme at each paint.
 */
#include "views/widgets/material_paint.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QtMath>

#include <algorithm>

namespace orvale::material {

namespace {

constexpr char kOwnFocusRing[] = "orvaleDrawsOwnFocusRing";

} // namespace

QColor readableOn(const QColor& background) {
    // Perceived brightness (ITU-R 601); light backgrounds such as the mint take dark text.
    const double brightness =
        0.299 * background.redF() + 0.587 * background.greenF() + 0.114 * background.blueF();
    // Pure green scores 0.587 and takes the dark text; pure red scores 0.299 and takes white.
    // Alpha is not counted.
    return brightness > 0.55 ? QColor(0x11, 0x18, 0x27) : QColor(Qt::white);
}

void cutToRoundedShape(QWidget* window, double radius) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(window->rect()), radius, radius);
    // The mask is made from the current size, so it has to be cut again after a resize.
    window->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool isThemeChange(const QEvent* event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
}

QLabel* iconLabel(const QString& name, int pixelSize, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(Theme::icon(name, pixelSize, color));
    label->setFixedSize(pixelSize, pixelSize);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Sets the role for all colour groups, so disabled text takes this colour too.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

int textWidth(const QFont& font, const QString& text) {
    // An advance of 41.2 gives 43: rounded up to 42, plus one spare pixel.
    return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
}

bool hasKeyboardFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    constexpr double line = focusRingWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(QPen(Theme::scheme().focusRing, line));
    painter.drawRoundedRect(outer, std::max(0.0, radius - line / 2), std::max(0.0, radius - line / 2));
    const QRectF inner = outer.adjusted(line, line, -line, -line);
    painter.setPen(QPen(Theme::scheme().surface, line));
    painter.drawRoundedRect(inner, std::max(0.0, radius - 1.5 * line), std::max(0.0, radius - 1.5 * line));
    painter.restore();
}

void setDrawsOwnFocusRing(QWidget* widget) {
    widget->setProperty(kOwnFocusRing, true);
}

bool drawsOwnFocusRing(const QWidget* widget) {
    // A widget never marked yields an invalid variant, which reads as false.
    return widget->property(kOwnFocusRing).toBool();
}

void drawStateLayer(QPainter& painter, const QRectF& rect, double radius, const QColor& content, bool hovered,
                    bool pressed) {
    if (!hovered && !pressed)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    // Pressed wins when both flags are set; the layers do not add up.
    painter.setBrush(Theme::withOpacity(content, pressed ? pressedOpacity : hoverOpacity));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace orvale::material
