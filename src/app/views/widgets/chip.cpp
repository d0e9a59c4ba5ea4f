/*
 * Draws a small label with an optional icon, either as passive text or as a checkable filter. Size
 * and painting are built from the same helpers (labelFont, padding, gap, iconSize, shownIcon), so
 * a change to one of them moves both together. Setters that affect the width or height go through
 * resized(), while a colour change only repaints. Checkability decides whether the chip takes
 * clicks, focus and a state layer.
 */
#include "views/widgets/chip.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kHeight = 32;
constexpr int kCompactHeight = 24;
constexpr int kRadius = 8;
// A checked tinted chip doubles this fill, from 0.14 to 0.28.
constexpr double kTintFillOpacity = 0.14;
constexpr double kTintBorderOpacity = 0.4;

const QString kCheckIcon = QStringLiteral("check");

} // namespace

Chip::Chip(const QString& text, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(iconName) {
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    // Layouts hold the chip to exactly its sizeHint, so each change of content has to announce new
    // geometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void Chip::setIconName(const QString& iconName) {
    m_iconName = iconName;
    resized();
}

void Chip::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Chip::setCompact(bool compact) {
    m_compact = compact;
    resized();
}

void Chip::setCheckable(bool checkable) {
    // The base function is not virtual: calling it through a QAbstractButton pointer would skip
    // the focus policy, cursor and resize below.
    QAbstractButton::setCheckable(checkable);
    setFocusPolicy(checkable ? Qt::StrongFocus : Qt::NoFocus);
    material::setDrawsOwnFocusRing(this);
    if (checkable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    resized();
}

// The check mark takes room of its own.
void Chip::checkStateSet() {
    resized();
}

// A plain chip is a label: no press, no click.
bool Chip::hitButton(const QPoint& position) const {
    // Refusing the hit makes the base class ignore the press, so it reaches the parent, for
    // example a clickable card under the chip.
    return isCheckable() && QAbstractButton::hitButton(position);
}

void Chip::resized() {
    // Tells the parent layout to ask for sizeHint again; update() alone would repaint at the old
    // size.
    updateGeometry();
    update();
}

QFont Chip::labelFont() const {
    return material::sizedFont(font(), m_compact ? 12 : 14);
}

int Chip::padding() const {
    return m_compact ? 8 : 12;
}

int Chip::gap() const {
    return m_compact ? 4 : 8;
}

int Chip::iconSize() const {
    return m_compact ? 14 : 18;
}

QString Chip::shownIcon() const {
    // The check mark replaces the chip's own icon while checked, and gives an icon to a chip that
    // has none.
    return isChecked() ? kCheckIcon : m_iconName;
}

QSize Chip::sizeHint() const {
    // With text 50 wide and an icon, the normal chip is 24 + 50 + 18 + 8 = 100 wide and the
    // compact one 16 + 50 + 14 + 4 = 84. An icon alone on a normal chip gives 42.
    int total = 2 * padding() + material::textWidth(labelFont(), text());
    if (!shownIcon().isEmpty())
        total += iconSize() + (text().isEmpty() ? 0 : gap()); // an icon alone is a mark
    return {total, m_compact ? kCompactHeight : kHeight};
}

QColor Chip::contentColor() const {
    const ColorScheme& s = Theme::scheme();
    // The order sets the priority: disabled beats the tint, and the tint beats the checked colour.
    if (!isEnabled())
        return Theme::withOpacity(s.onSurface, material::disabledContentOpacity);
    if (m_color.isValid())
        return m_color;
    return isChecked() ? s.onSecondaryContainer : s.onSurfaceVariant;
}

void Chip::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    const QColor content = contentColor();
    // Half a pixel in on each side keeps the 1-pixel border inside the widget and sharp.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    QColor border = s.outlineVariant;
    if (m_color.isValid()) {
        // A tinted chip: the colour faint behind, a little stronger round, full in the content.
        fill = Theme::withOpacity(m_color, isChecked() ? 2 * kTintFillOpacity : kTintFillOpacity);
        border = Theme::withOpacity(m_color, kTintBorderOpacity);
    } else if (isChecked()) {
        fill = s.secondaryContainer;
        border = Qt::transparent;
    }
    // Comes after the tint and checked branches so that it overrides their border; the fill they
    // chose stays.
    if (!isEnabled())
        border = Theme::withOpacity(s.onSurface, material::disabledContainerOpacity);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1.0));
    painter.drawRoundedRect(shape, kRadius, kRadius);
    if (isCheckable()) {
        material::drawStateLayer(painter, shape, kRadius, content, isEnabled() && underMouse(), isDown());
        if (material::hasKeyboardFocus(this))
            material::drawFocusRing(painter, rect(), kRadius);
    }

    int x = padding();
    const QString icon = shownIcon();
    if (!icon.isEmpty()) {
        painter.drawPixmap(x, (height() - iconSize()) / 2, Theme::icon(icon, iconSize(), content));
        x += iconSize() + gap();
    }
    const QFontMetrics metrics(labelFont());
    painter.setFont(labelFont());
    painter.setPen(content);
    // Both the rectangle and the elision leave the right padding free, so text in a chip narrower
    // than its hint ends in an ellipsis before the edge.
    painter.drawText(QRect(x, 0, width() - x - padding(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - x - padding()));
}

void Chip::changeEvent(QEvent* event) {
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    // labelFont starts from the widget's font, so a new font can change the text width.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

} // namespace orvale
