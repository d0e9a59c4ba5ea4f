/*
 * Draws an on/off switch from the button's own state. paintEvent() reads checked, down, enabled,
 * hover and focus afresh, then paints track, halo, thumb and focus ring in that order, each over
 * the one before. The compact flag is the one setting kept here; through trackSize() it decides
 * both the size hint and the painted track. Changes of theme or enabled state reach the painting
 * through changeEvent().
 */
#include "views/widgets/material_switch.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr QSizeF kTrack(52, 32);
constexpr QSizeF kCompactTrack(40, 24);
constexpr double kOffThumb = 16;
constexpr double kOnThumb = 24;
constexpr double kPressedThumb = 28;
constexpr double kOutline = 2;

} // namespace

MaterialSwitch::MaterialSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // The ring is painted at the end of paintEvent(), so the window's FocusRing must leave this
    // control out.
    material::setDrawsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Makes Qt repaint when the pointer enters or leaves, which the hover colours depend on.
    setAttribute(Qt::WA_Hover);
}

void MaterialSwitch::setCompact(bool compact) {
    m_compact = compact;
    // The size policy is fixed, so the layout has to ask for the new size hint before the widget
    // changes size.
    updateGeometry();
    update();
}

QSizeF MaterialSwitch::trackSize() const {
    return m_compact ? kCompactTrack : kTrack;
}

QSize MaterialSwitch::sizeHint() const {
    return trackSize().toSize();
}

void MaterialSwitch::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    const bool enabled = isEnabled();
    // Thumb and outline scale with the track's height.
    const QSizeF size = trackSize();
    // Compact gives 24 / 32 = 0.75: the on thumb shrinks from 24 to 18 and the outline from 2 to
    // 1.5.
    const double k = size.height() / kTrack.height();
    // Centred, in case the widget is given more room than the track needs.
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const double radius = track.height() / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Track: filled with primary when on; outlined when off.
    QColor trackFill = isChecked() ? s.primary : s.surfaceContainerHighest;
    if (!enabled)
        trackFill = isChecked()
                        ? Theme::withOpacity(s.onSurface, material::disabledContainerOpacity)
                        : Theme::withOpacity(s.surfaceContainerHighest, material::disabledContainerOpacity);
    painter.setBrush(trackFill);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(track, radius, radius);
    } else {
        const QColor outline =
            enabled ? s.outline : Theme::withOpacity(s.onSurface, material::disabledContainerOpacity);
        painter.setPen(QPen(outline, kOutline * k));
        // Half the pen width, so the stroke stays inside the track instead of straddling its edge.
        const double inset = kOutline * k / 2;
        painter.drawRoundedRect(track.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }

    // Thumb: small and outline-coloured when off, large on primary when on, larger still while pressed.
    const double diameter = (isDown() ? kPressedThumb : (isChecked() ? kOnThumb : kOffThumb)) * k;
    // The thumb rests one radius from either end: at full size, with the track starting at 0, its
    // centre is at 16 when off and 52 - 16 = 36 when on.
    const double centreX = isChecked() ? track.right() - radius : track.left() + radius;
    const QPointF centre(centreX, track.center().y());
    const bool hovered = enabled && underMouse();
    QColor thumb = isChecked() ? (hovered || isDown() ? s.primaryContainer : s.onPrimary) : s.outline;
    if (!enabled)
        thumb = isChecked() ? s.surface : Theme::withOpacity(s.onSurface, material::disabledContentOpacity);

    // The state layer is a halo round the thumb, kept inside the track.
    const double halo = radius - 2 * k;
    // A square whose radius is half its side comes out as a circle. It goes under the thumb and
    // shows where it reaches past it: hovered and off at full size, 28 px across round a 16 px
    // thumb.
    material::drawStateLayer(painter, QRectF(centre - QPointF(halo, halo), QSizeF(2 * halo, 2 * halo)), halo,
                             isChecked() ? s.onPrimary : s.onSurface, hovered, isDown());
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);

    if (material::hasKeyboardFocus(this))
        material::drawFocusRing(painter, track, radius);
}

void MaterialSwitch::changeEvent(QEvent* event) {
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    // The base class still needs the event; it releases a held button when the control is
    // disabled.
    QAbstractButton::changeEvent(event);
}

} // namespace orvale
