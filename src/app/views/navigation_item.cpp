/*
 * Paints a sidebar entry by hand on top of a plain button, which supplies the click, the focus and
 * the text. The setters store a flag and ask for a repaint; paintEvent() then reads the flags and
 * draws from back to front: selection tint, hover layer, icon, dot, label, focus ring.
 */
#include "views/navigation_item.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QPainter>
#include <QPainterPath>

namespace orvale {

namespace {

constexpr int kMarginX = 10;
constexpr int kMarginY = 4;
constexpr int kBoxHeight = 40;
constexpr qreal kRadius = 6.0;
constexpr int kIconSize = 18;
constexpr int kPaddingX = 12;
constexpr int kIconGap = 14;
constexpr int kDotSize = 6;

QFont labelFont(bool bold) {
    QFont font = Theme::uiFont();
    font.setPointSizeF(13);
    font.setBold(bold);
    return font;
}

} // namespace

NavigationItem::NavigationItem(QString label, QString iconName, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(std::move(iconName)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    material::setDrawsOwnFocusRing(this);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationItem::setSelected(bool selected) {
    // An unchanged value costs no repaint; MainLayout calls this on all items at each page change.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void NavigationItem::setDotShown(bool shown) {
    if (shown == m_dotShown)
        return;
    m_dotShown = shown;
    update();
}

QSize NavigationItem::sizeHint() const {
    // The height is 40 + 2 * 4 = 48, which leaves the box its full 40 once paintEvent() takes the
    // margins off.
    return QSize(180, kBoxHeight + 2 * kMarginY);
}

void NavigationItem::paintEvent(QPaintEvent*) {
    const ColorScheme& scheme = Theme::scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 180 by 48, the box starts at (10, 4) and measures 160 by 40.
    const QRectF box = QRectF(rect()).adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        painter.fillPath(path, Theme::withOpacity(scheme.primary, 0.15));
    }
    material::drawStateLayer(painter, box, kRadius, scheme.onSurface, underMouse(), false);
    const QColor iconColor = m_selected ? scheme.primary : Theme::withOpacity(scheme.onSurface, 0.54);
    const QColor textColor = m_selected ? scheme.primary : Theme::withOpacity(scheme.onSurface, 0.70);
    // Centred in the height: in that box, x is 10 + 12 = 22 and y is 24 - 9 = 15.
    const QRectF iconRect(box.left() + kPaddingX, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    painter.drawPixmap(iconRect.topLeft(), Theme::icon(m_iconName, kIconSize, iconColor));
    if (m_dotShown) {
        // Over the icon's top-right corner, two pixels outside it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentRed());
        // With that icon, whose right edge is at 40, the dot spans x 36 to 42 and y 13 to 19.
        painter.drawEllipse(QRectF(iconRect.right() + 2 - kDotSize, iconRect.top() - 2, kDotSize, kDotSize));
    }
    painter.setPen(textColor);
    painter.setFont(labelFont(m_selected));
    // The label begins after the icon and its gap, at 10 + 12 + 18 + 14 = 54.
    const QRectF textRect = box.adjusted(kPaddingX + kIconSize + kIconGap, 0, -kPaddingX, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (material::hasKeyboardFocus(this))
        material::drawFocusRing(painter, box, kRadius);
}

} // namespace orvale
