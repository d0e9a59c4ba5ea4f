/*
 * Paints a pill-shaped button whose look follows from its variant, an optional colour of its own
 * and its state. Setters store a value and ask for a repaint, and also for a new layout where the
 * width can depend on it. Container and content colours come from two separate helpers that branch
 * on the same variant, colour and enabled state, so a change to one usually needs a matching
 * change in the other.
 */
#include "views/widgets/material_button.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kHeight = 40;
constexpr int kPadding = 24;
constexpr int kTextPadding = 12;
constexpr int kIconPadding = 16;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kLabelPixels = 14;
constexpr double kTintedTonalOpacity = 0.18;

} // namespace

MaterialButton::MaterialButton(const QString& text, Variant variant, QWidget* parent)
    : QAbstractButton(parent)
    , m_variant(variant) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    // This button paints its ring in paintEvent; the mark keeps the application-wide focus ring
    // from drawing a second one.
    material::setDrawsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    // Hover tracking repaints the button when the pointer enters or leaves, which the state layer
    // relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void MaterialButton::setVariant(Variant variant) {
    m_variant = variant;
    updateGeometry();
    update();
}

void MaterialButton::setIconName(const QString& iconName) {
    m_iconName = iconName;
    updateGeometry();
    update();
}

void MaterialButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

QFont MaterialButton::labelFont() const {
    return material::sizedFont(font(), kLabelPixels);
}

QSize MaterialButton::sizeHint() const {
    // Without text the button is a 40 by 40 square, which the corner radius turns into a circle.
    if (text().isEmpty())
        return {kHeight, kHeight};
    const int padding = m_variant == Variant::Text ? kTextPadding : kPadding;
    // An icon replaces the left padding with 16 + 18 + 8 = 42. A filled button with a 50 pixel
    // label is 24 + 50 + 24 = 98 wide without an icon and 42 + 50 + 24 = 116 with one.
    const int leading = m_iconName.isEmpty() ? padding : kIconPadding + kIconSize + kIconGap;
    return {leading + material::textWidth(labelFont(), text()) + padding, kHeight};
}

QColor MaterialButton::accent() const {
    return m_color.isValid() ? m_color : Theme::scheme().primary;
}

QColor MaterialButton::containerColor() const {
    const ColorScheme& s = Theme::scheme();
    // This test comes before the enabled one, so text and outlined buttons stay without a fill
    // when disabled too.
    if (m_variant == Variant::Text || m_variant == Variant::Outlined)
        return Qt::transparent;
    if (!isEnabled())
        return Theme::withOpacity(s.onSurface, material::disabledContainerOpacity);
    if (m_variant == Variant::Filled)
        return accent();
    // A tonal button with its own colour uses a faint tint of it here and the full colour for its
    // content.
    return m_color.isValid() ? Theme::withOpacity(m_color, kTintedTonalOpacity) : s.secondaryContainer;
}

QColor MaterialButton::contentColor() const {
    const ColorScheme& s = Theme::scheme();
    if (!isEnabled())
        return Theme::withOpacity(s.onSurface, material::disabledContentOpacity);
    switch (m_variant) {
    case Variant::Filled:
        // The caller's colour may be light or dark, so the content colour is chosen against it
        // instead of taken from the scheme.
        return m_color.isValid() ? material::readableOn(m_color) : s.onPrimary;
    case Variant::Tonal:
        return m_color.isValid() ? m_color : s.onSecondaryContainer;
    case Variant::Outlined:
    case Variant::Text:
        break;
    }
    return accent();
}

void MaterialButton::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    const QColor content = contentColor();
    // The half-pixel inset keeps the one-pixel outline inside the widget. At height 40 the shape
    // is 39 high and the radius 19.5, so the ends are full half circles.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = shape.height() / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(containerColor());
    if (m_variant == Variant::Outlined) {
        const QColor outline = !isEnabled()
                                   ? Theme::withOpacity(s.onSurface, material::disabledContainerOpacity)
                               : m_color.isValid() ? m_color
                                                   : s.outline;
        painter.setPen(QPen(outline, 1.0));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(shape, radius, radius);
    material::drawStateLayer(painter, shape, radius, content, isEnabled() && underMouse(), isDown());
    if (material::hasKeyboardFocus(this))
        material::drawFocusRing(painter, rect(), radius);

    const QFontMetrics metrics(labelFont());
    const int labelWidth = metrics.horizontalAdvance(text());
    const int contentWidth = m_iconName.isEmpty() ? labelWidth
                             : text().isEmpty()   ? kIconSize
                                                  : kIconSize + kIconGap + labelWidth;
    // Icon and label are centred as one block. At width 116 with a 50 pixel label the block is 18
    // + 8 + 50 = 76, so the icon starts at 20 and the label at 46. The minimum keeps x from going
    // negative when the block is wider than the button; it then starts at the left edge and the
    // label is elided.
    int x = (width() - std::min(contentWidth, width())) / 2;
    if (!m_iconName.isEmpty()) {
        painter.drawPixmap(x, (height() - kIconSize) / 2, Theme::icon(m_iconName, kIconSize, content));
        x += kIconSize + kIconGap;
    }
    painter.setFont(labelFont());
    painter.setPen(content);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - x));
}

void MaterialButton::changeEvent(QEvent* event) {
    // The colours depend on the enabled state as well as on the theme, but the size does not, so a
    // repaint is enough.
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace orvale
