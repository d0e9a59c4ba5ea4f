/*
 * Wraps plain text into a limited number of lines and paints them one below another, eliding the
 * last. The lines are worked out at each paint from the current width and font, so no cached
 * layout can go stale.
 */
#include "views/widgets/elided_label.h"

#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace orvale {

// A maxLines below 1 counts as 1, so there is a last line to elide.
ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_maxLines(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

QStringList ElidedLabel::shownLines() const {
    const QFontMetrics metrics(font());
    // Line breaks of the text itself count as spaces: a box shows a command's start, not its layout.
    QString flat = m_text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font());
    QTextOption option;
    // Breaks fall between words where possible, and inside a word only when it is too long for the
    // line, as a long path can be.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        const bool last = lines.size() == m_maxLines - 1;
        const QString rest = flat.mid(line.textStart());
        // The last allowed line takes all the remaining text, not just what the layout put on it;
        // otherwise elidedText would see no overflow and add no ellipsis. With two lines allowed
        // and text that needs five, the first wraps normally and the second gets everything after
        // it, cut to the width.
        if (last) {
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width()));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The preferred width fits the first 40 characters. The height reserves every allowed line
    // even for short text, so it stays the same when the text changes.
    return {metrics.horizontalAdvance(m_text.left(40)), metrics.lineSpacing() * m_maxLines};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing() * m_maxLines};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (material::isThemeChange(event) || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace orvale
