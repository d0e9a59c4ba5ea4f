/*
 * Paints a rounded, outlined container and turns a left click or an activating key into clicked().
 * Setters and input events change the stored look or the pressed state and ask for a repaint.
 * paintEvent then reads the current theme, copies the container from a picture shared through
 * QPixmapCache and, on a clickable card, draws hover, press and focus feedback live over it.
 */
#include "views/widgets/card.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace orvale {

Card::Card(QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    // Has Qt repaint the card when the pointer enters or leaves; paintEvent asks underMouse() and
    // would otherwise show a stale hover layer.
    setAttribute(Qt::WA_Hover);
}

void Card::setRadius(int radius) {
    m_radius = radius;
    update();
}

void Card::setBorder(const QColor& color, int width) {
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void Card::setClickable(bool clickable) {
    m_clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    material::setDrawsOwnFocusRing(this);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

namespace {

// The container and its edge, drawn once per size and look and then copied: an antialiased edge is
// rasterised in parallel pieces by Qt, and a list scrolled or filtered repaints many cards at once.
QPixmap cardChrome(QSize size, qreal pixelRatio, int radius, const QColor& fill, const QColor& border,
                   int borderWidth) {
    // Whatever changes a pixel has to be in the key, or one card gets another's picture. rgba()
    // includes the alpha, which the translucent border of a disabled card needs.
    const QString key = QStringLiteral("card:%1x%2@%3:%4:%5:%6:%7")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pixelRatio)
                            .arg(radius)
                            .arg(fill.rgba())
                            .arg(border.rgba())
                            .arg(borderWidth);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // A 300 by 80 card at ratio 2 gets 600 by 160 pixels, while the painter still works in 300 by
    // 80.
    pixmap = QPixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the width: an edge of 1 runs at
    // 0.5 and covers 0 to 1 instead of being clipped.
    const double half = borderWidth / 2.0;
    painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(half, half, -half, -half), radius,
                            radius);
    // The painter has to let go of the pixmap before the cache takes its copy.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void Card::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    QColor border = m_borderColor.isValid() ? m_borderColor : s.outlineVariant;
    // The disabled look wins over a colour from setBorder.
    if (!isEnabled())
        border = Theme::withOpacity(s.onSurface, material::disabledContainerOpacity);
    QPainter painter(this);
    painter.drawPixmap(
        0, 0, cardChrome(size(), devicePixelRatioF(), m_radius, s.surfaceContainer, border, m_borderWidth));
    if (m_clickable) {
        painter.setRenderHint(QPainter::Antialiasing);
        const double half = m_borderWidth / 2.0;
        const QRectF shape = QRectF(rect()).adjusted(half, half, -half, -half);
        material::drawStateLayer(painter, shape, m_radius, s.onSurface, isEnabled() && underMouse(),
                                 m_pressed);
        if (material::hasKeyboardFocus(this))
            material::drawFocusRing(painter, rect(), m_radius);
    }
}

void Card::mousePressEvent(QMouseEvent* event) {
    if (!m_clickable || event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    m_pressed = true;
    update();
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QFrame::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Letting go outside the card cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void Card::keyPressEvent(QKeyEvent* event) {
    const bool activates =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Auto-repeat is left out so that a held key gives one click, not a stream.
    if (!m_clickable || !activates || event->isAutoRepeat())
        return QFrame::keyPressEvent(event);
    emit clicked();
}

void Card::changeEvent(QEvent* event) {
    // Colours are read while painting, so a repaint is all a theme change needs.
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    QFrame::changeEvent(event);
}

} // namespace orvale
