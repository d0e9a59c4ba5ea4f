/*
 * Draws a version string and an optional dot, centred together as one group. The string is kept as
 * the button's own text, so clicks come from QAbstractButton and only size and drawing are handled
 * here. sizeHint and paintEvent both measure with textFont, which keeps the reserved height in
 * step with the drawn text.
 */
#include "views/version_label.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kPadding = 12;
constexpr int kDotGap = 6;
constexpr int kDotSize = 6;

} // namespace

VersionLabel::VersionLabel(QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("versionLabel"));
    setCursor(Qt::PointingHandCursor);
    // The sidebar's update item already takes the keyboard there.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VersionLabel::setVersion(const QString& version) {
    // An unknown version clears the text, so a lone "v" does not appear.
    setText(version.isEmpty() ? QString() : QStringLiteral("v") + version);
}

void VersionLabel::setDotShown(bool shown) {
    m_dotShown = shown;
    update();
}

QFont VersionLabel::textFont() const {
    QFont font = Theme::uiFont();
    font.setPointSizeF(10);
    return font;
}

// The height stays the same while the version is unknown, so the empty label can still be tapped.
QSize VersionLabel::sizeHint() const {
    // The width is only a starting wish, since the horizontal policy is Expanding.
    return QSize(180, QFontMetrics(textFont()).height() + 2 * kPadding);
}

void VersionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(textFont());
    const QFontMetrics metrics(textFont());
    const QString shown = text();
    const int textWidth = metrics.horizontalAdvance(shown);
    const int total = textWidth + (m_dotShown ? kDotGap + kDotSize : 0);
    // With a width of 180, text 40 wide and the dot shown, total is 52, so the text starts at 64
    // and the dot at 110.
    const qreal left = (width() - total) / 2.0;
    painter.setPen(Theme::withOpacity(Theme::scheme().onSurface, 0.24));
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (m_dotShown) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentRed());
        painter.drawEllipse(
            QRectF(left + textWidth + kDotGap, height() / 2.0 - kDotSize / 2.0, kDotSize, kDotSize));
    }
}

} // namespace orvale
