/*
 * Draws and drives a row of equally wide segments of which one is current. Mouse and keyboard
 * input, and the accessibility action, go through selectByUser(), which calls setCurrentIndex()
 * and then emits the signal; setCurrentIndex() alone repaints and informs assistive technology
 * without a signal. segmentRect() is the shared geometry: painting, hit testing and the accessible
 * interfaces all use it, so they agree on where a segment lies. The current, hovered and pressed
 * indexes are -1 when there is no such segment.
 */
#include "views/widgets/segmented_button.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/segmented_button_accessible.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvale {

namespace {

constexpr int kHeight = 40;
constexpr int kPadding = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kLabelPixels = 14;

// The check mark replaces a selected segment's icon, so every segment keeps room for one.
const QString kCheckIcon = QStringLiteral("check");

// Tells assistive technology that a segment's checked state changed.
void announceSegment(SegmentedButton* button, int index) {
    // The index is negative when there was no current segment before the change.
    if (!QAccessible::isActive() || index < 0)
        return;
    // The state in this event marks which flags changed, not their new values, so the same event
    // serves the segment losing the check and the one gaining it.
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent change(button, checked);
    // The child number must match the index SegmentedButtonAccessible::child() takes, as that is
    // how the segment's interface is found.
    change.setChild(index);
    QAccessible::updateAccessibility(&change);
}

} // namespace

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent) {
    // A static local is initialised once, so the factory is installed with the first button and
    // not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&SegmentedButtonAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    material::setDrawsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events arrive only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedButton::addSegment(const QString& label, const QString& iconName) {
    m_segments.append({label, iconName});
    // Done without a signal or an announcement; later segments leave the choice alone.
    if (m_current < 0)
        m_current = 0;
    updateGeometry();
    update();
}

void SegmentedButton::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == m_current)
        return;
    const int previous = m_current;
    // The index changes before the announcements, because the accessible interfaces read
    // currentIndex() when they are asked for their state.
    m_current = index;
    update();
    announceSegment(this, previous);
    announceSegment(this, index);
    // Keyboard focus counts as being on the current segment, so it moves along with the selection
    // although the widget's own focus stays put.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

QFont SegmentedButton::labelFont() const {
    return material::sizedFont(font(), kLabelPixels);
}

int SegmentedButton::segmentWidth() const {
    int widest = 0;
    for (const Segment& segment : m_segments)
        widest = std::max(widest, material::textWidth(labelFont(), segment.label));
    // Room for an icon is counted even for label-only segments, so selecting one never changes the
    // size. A widest label of 50 gives 24 + 18 + 8 + 50 = 100 for every segment.
    return 2 * kPadding + kIconSize + kIconGap + widest;
}

QSize SegmentedButton::sizeHint() const {
    return {std::max(1, count()) * segmentWidth(), kHeight};
}

QRect SegmentedButton::segmentRect(int index) const {
    // Segments share the width equally, as Material's do.
    const int n = std::max(1, count());
    // Both edges come from the same formula, so neighbours meet without a gap or overlap. A width
    // of 100 with three segments gives edges 0, 33, 66 and 100, the last segment taking the spare
    // pixel.
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return {left, 0, right - left, height()};
}

int SegmentedButton::segmentAt(const QPoint& position) const {
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(position))
            return i;
    return -1;
}

void SegmentedButton::paintEvent(QPaintEvent*) {
    const ColorScheme& s = Theme::scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    // The segments fill plain rectangles; the clip gives the outer two their round ends. It is
    // lifted before the outline is drawn, or half of that stroke would be cut away.
    painter.setClipPath(shape);
    for (int i = 0; i < count(); ++i)
        paintSegment(painter, i);
    painter.setClipping(false);

    const QColor outline =
        isEnabled() ? s.outline : Theme::withOpacity(s.onSurface, material::disabledContainerOpacity);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // Dividers stand at the left edge of each segment but the first, over the fills so that a
    // selected segment does not cover them.
    for (int i = 1; i < count(); ++i) {
        const double x = segmentRect(i).left() + 0.5;
        painter.drawLine(QPointF(x, outer.top()), QPointF(x, outer.bottom()));
    }
    if (material::hasKeyboardFocus(this))
        material::drawFocusRing(painter, segmentRect(m_current), radius);
}

void SegmentedButton::paintSegment(QPainter& painter, int index) const {
    const ColorScheme& s = Theme::scheme();
    const Segment& segment = m_segments.at(index);
    const QRect area = segmentRect(index);
    const bool selected = index == m_current;
    QColor content = selected ? s.onSecondaryContainer : s.onSurface;
    if (!isEnabled())
        content = Theme::withOpacity(s.onSurface, material::disabledContentOpacity);

    if (selected)
        painter.fillRect(area, isEnabled()
                                   ? s.secondaryContainer
                                   : Theme::withOpacity(s.onSurface, material::disabledContainerOpacity));
    // Drawn after the selection fill and before the icon and label, so it tints the background
    // only.
    material::drawStateLayer(painter, area, 0, content, isEnabled() && index == m_hovered,
                             index == m_pressed);

    const QString icon = selected ? kCheckIcon : segment.iconName;
    const QFontMetrics metrics(labelFont());
    const int labelWidth = material::textWidth(labelFont(), segment.label);
    const int contentWidth = icon.isEmpty() ? labelWidth : kIconSize + kIconGap + labelWidth;
    // Icon and label are centred as one block. In a segment 100 wide a label of 30 alone starts at
    // 35; once selected, the check mark makes the block 56 wide, so the icon starts at 22 and the
    // label at 48.
    int x = area.left() + (area.width() - contentWidth) / 2;
    if (!icon.isEmpty()) {
        painter.drawPixmap(x, area.top() + (area.height() - kIconSize) / 2,
                           Theme::icon(icon, kIconSize, content));
        x += kIconSize + kIconGap;
    }
    painter.setFont(labelFont());
    painter.setPen(content);
    // When the segment is squeezed the label is elided, stopping half a padding short of the right
    // edge.
    painter.drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(segment.label, Qt::ElideRight, area.right() - x - kPadding / 2));
}

void SegmentedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = segmentAt(event->position().toPoint());
    update();
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int released = segmentAt(event->position().toPoint());
    // A click counts only if press and release hit the same segment; dragging to another one
    // cancels it. The test for 0 is needed because a press and a release outside every segment are
    // both -1 and would compare equal.
    if (released >= 0 && released == m_pressed)
        selectByUser(released);
    m_pressed = -1;
    update();
}

void SegmentedButton::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = segmentAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another segment, not on each move.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void SegmentedButton::leaveEvent(QEvent* event) {
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void SegmentedButton::keyPressEvent(QKeyEvent* event) {
    // At either end of the row the arrow falls through to QWidget, which leaves it for the parent.
    // An empty row has index -1, so neither arrow does anything there.
    if (event->key() == Qt::Key_Left && m_current > 0)
        return selectByUser(m_current - 1);
    if (event->key() == Qt::Key_Right && m_current < count() - 1)
        return selectByUser(m_current + 1);
    if (event->key() == Qt::Key_Home && count() > 0)
        return selectByUser(0);
    if (event->key() == Qt::Key_End && count() > 0)
        return selectByUser(count() - 1);
    QWidget::keyPressEvent(event);
}

void SegmentedButton::selectByUser(int index) {
    if (index == m_current)
        return;
    // The state is updated before the signal, so a slot that reads currentIndex() sees the new
    // segment.
    setCurrentIndex(index);
    emit currentIndexChanged(index);
}

void SegmentedButton::changeEvent(QEvent* event) {
    // Disabling changes the outline, fill and content colours, so it needs a repaint just as a
    // theme change does.
    if (material::isThemeChange(event) || event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace orvale
