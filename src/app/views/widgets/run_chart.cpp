/*
 * Draws a task's runs as bars right-aligned on a baseline. setRuns() cuts and reverses the list it
 * is given and asks for a repaint; paintEvent() then walks that stored list, taking each bar's
 * place from barRect() and its fill from barColor(). Colours are read from the theme at paint
 * time, so a theme change needs a repaint and nothing else.
 */
#include "views/widgets/run_chart.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/material_paint.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace orvale {

namespace {

constexpr double kGapShare = 0.3; // of a bar's slot
constexpr double kMinBar = 2;

} // namespace

RunChart::RunChart(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("runChart"));
    setAccessibleName(QStringLiteral("直近の実行時間"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RunChart::setRuns(QList<Run> newestFirst) {
    if (newestFirst.size() > kMaxRuns)
        newestFirst.resize(kMaxRuns);
    // The cut has to come before the reversal: while the newest run is still first, resize() drops
    // the oldest ones from the end.
    std::reverse(newestFirst.begin(), newestFirst.end());
    m_runs = std::move(newestFirst);
    update();
}

QSize RunChart::sizeHint() const {
    return {240, 56};
}

QColor RunChart::barColor(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::success:
        return Theme::successColor();
    case ExecutionStatus::failed:
    case ExecutionStatus::timeout:
        return Theme::failureColor();
    case ExecutionStatus::running:
        return Theme::scheme().primary;
    case ExecutionStatus::skipped:
        break;
    }
    return Theme::scheme().outline;
}

QRectF RunChart::barRect(int index) const {
    // Two pixels stay free above the tallest bar and one below for the baseline, so a height of 56
    // leaves 53 for bars.
    const QRectF area = QRectF(rect()).adjusted(0, 2, 0, -1);
    const double slot = area.width() / kMaxRuns;
    // Starting at 1 keeps the division below defined when no run has a duration.
    qint64 longest = 1;
    for (const Run& run : m_runs)
        longest = std::max(longest, run.durationMilliseconds.value_or(0));
    const double share = double(m_runs[index].durationMilliseconds.value_or(0)) / double(longest);
    const double height = std::max(kMinBar, share * area.height());
    // The newest run stands at the right edge; fewer runs leave room at the left.
    const double left = area.left() + slot * (kMaxRuns - m_runs.size() + index) + slot * kGapShare / 2;
    // At width 240 a slot is 8 wide and a bar 5.6; with three runs the first bar starts at 8 * 27
    // + 1.2 = 217.2.
    return {left, area.bottom() - height, slot * (1 - kGapShare), height};
}

void RunChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::scheme().outlineVariant, 1));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_runs.size(); ++i) {
        painter.setBrush(barColor(m_runs[i].status));
        painter.drawRoundedRect(barRect(i), 1.5, 1.5);
    }
}

void RunChart::changeEvent(QEvent* event) {
    if (material::isThemeChange(event))
        update();
    QWidget::changeEvent(event);
}

} // namespace orvale
