/*
 * Paints one row of the run list: a coloured status dot, the start time above the status name, and
 * marks for selection, hover and keyboard focus. The view asks sizeHint for the space and then
 * calls paint, which reads the status and the time text from the model's roles. Nothing is kept
 * between rows, so each look depends only on the index and the style option.
 */
#include "views/dialogs/log_run_delegate.h"

#include "models/enums.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/dialogs/log_run_list_model.h"
#include "views/run_texts.h"
#include "views/widgets/material_paint.h"

#include <QAbstractItemView>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kGap = 4;
constexpr int kRadius = 8;
constexpr int kDot = 8;

} // namespace

LogRunDelegate::LogRunDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize LogRunDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

// A run in progress has not failed: it takes the running colour, not the red of a failure.
QColor LogRunDelegate::dotColor(int status) {
    switch (ExecutionStatus(status)) {
    case ExecutionStatus::success:
        return Theme::successColor();
    case ExecutionStatus::running:
        return runtext::runningColor();
    // Timed-out and skipped runs share the red with failed ones.
    default:
        return Theme::failureColor();
    }
}

void LogRunDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const ColorScheme& scheme = Theme::scheme();
    const bool selected = option.state & QStyle::State_Selected;
    const int status = index.data(LogRunListModel::StatusRole).toInt();
    // The half pixel puts the 1-pixel outline on pixel centres, and kGap leaves space below. An
    // item from y 100 to 150 gets an outline from 100.5 to 145.5.
    const QRectF row = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
    // The view uses the same painter for its other rows, so the pen, brush, font and antialiasing
    // set here have to be undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(QPen(scheme.primary, 1));
        painter->setBrush(Theme::withOpacity(scheme.primary, 0.12));
        painter->drawRoundedRect(row, kRadius, kRadius);
    }
    material::drawStateLayer(*painter, row, kRadius, scheme.onSurface, option.state & QStyle::State_MouseOver,
                             false);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The list can have focus after a mouse click too; the ring appears only when the focus came
    // from the keyboard. Without a view as the option's widget there is no ring.
    if ((option.state & QStyle::State_HasFocus) && view && material::hasKeyboardFocus(view))
        material::drawFocusRing(*painter, row, kRadius);

    const QRect inner = row.toAlignedRect().adjusted(12, 6, -12, -6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dotColor(status));
    painter->drawEllipse(QRectF(inner.left(), inner.top() + 7, kDot, kDot));

    // For an item starting at x 0, the dot spans 12 to 20 and the text starts at 32. Both lines
    // share this rectangle, one aligned to its top and the other to its bottom.
    const QRect text = inner.adjusted(kDot + 12, 0, 0, 0);
    QFont timeFont = Theme::monospaceFont();
    timeFont.setPixelSize(13);
    timeFont.setBold(selected);
    painter->setFont(timeFont);
    painter->setPen(scheme.onSurface);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, index.data(LogRunListModel::TimeRole).toString());

    painter->setFont(material::sizedFont(option.font, 11, QFont::Medium));
    painter->setPen(scheme.onSurfaceVariant);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, runtext::statusName(ExecutionStatus(status)));
    painter->restore();
}

} // namespace orvale
