/*
 * Styles a QTabWidget through one style sheet built from the current scheme. The sheet holds the
 * colours as plain text and cannot follow the theme by itself, so changeEvent builds it again on a
 * palette change.
 */
#include "views/widgets/underlined_tabs.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QEvent>
#include <QTabBar>

namespace orvale {

UnderlinedTabs::UnderlinedTabs(QWidget* parent)
    : QTabWidget(parent) {
    setDocumentMode(true);
    tabBar()->setDrawBase(false);
    applyColors();
}

void UnderlinedTabs::changeEvent(QEvent* event) {
    QTabWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void UnderlinedTabs::applyColors() {
    const ColorScheme& s = Theme::scheme();
    // One arg call fills %1 to %4 together, and %4 serves both the chosen label and its line.
    // Other tabs carry a transparent 2 px border, so labels do not shift when the choice changes.
    setStyleSheet(
        QStringLiteral("QTabWidget::pane { border: none; border-top: 1px solid %1; }"
                       "QTabBar::tab { background: transparent; color: %2; border: none;"
                       " border-bottom: 2px solid transparent; padding: 8px 16px; margin: 0; }"
                       "QTabBar::tab:hover { color: %3; }"
                       "QTabBar::tab:selected { color: %4; border-bottom: 2px solid %4; }")
            .arg(s.outlineVariant.name(), s.onSurfaceVariant.name(), s.onSurface.name(), s.primary.name()));
}

} // namespace orvale
