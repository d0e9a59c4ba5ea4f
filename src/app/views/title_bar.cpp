/*
 * Draws the window's own title bar and lets the person move the window by dragging it or toggle
 * maximizing by double click. A press records its button and position, a move far enough from
 * there hands the drag to the window system, and a double click cancels a pending drag.
 */
#include "views/title_bar.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/window_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace orvale {

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(QStringLiteral("Orvale"), this)) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(40);
    m_title->setObjectName(QStringLiteral("titleBarText"));
    QFont font = Theme::uiFont();
    font.setPointSizeF(13);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_title->setFont(font);
    // The labels are part of the bar: pressing on them starts a drag too.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new WindowControls(this));
    row->addWidget(m_icon);
    row->addSpacing(8);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addSpacing(16);
    applyColors();
}

// Runs at construction and again on a palette change, because the icon is a finished pixmap that
// does not follow the theme by itself.
void TitleBar::applyColors() {
    const ColorScheme& scheme = Theme::scheme();
    m_icon->setPixmap(Theme::icon(QStringLiteral("schedule"), 18, scheme.primary));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, scheme.onSurface);
    m_title->setPalette(palette);
}

void TitleBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::scheme().surfaceContainer);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
}

// The move starts with the drag, not the press, so a double click still reaches the bar.
void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // With a drag distance of 10, a move by 6 and 3 (sum 9) still counts as a click, one by 6 and
    // 4 starts the drag.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared first so that one press starts at most one system move.
    m_pressed = false;
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The first press of the double click may still be recorded; without this, a slight movement
    // would start dragging the window just resized.
    m_pressed = false;
    QWidget* top = window();
    top->isMaximized() ? top->showNormal() : top->showMaximized();
}

} // namespace orvale
