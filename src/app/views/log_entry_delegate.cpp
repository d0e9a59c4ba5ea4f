/*
 * Draws a log row as a card straight from the model's roles, without a widget per row. paint works
 * from the outside in: card and state layer, focus ring, status icon, then name and time in the
 * upper half and the output line in the lower. The row height is fixed, so the layout is plain
 * arithmetic on option.rect, and icons are cached because rows are painted again and again.
 */
#include "views/log_entry_delegate.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/log_list_model.h"
#include "views/run_texts.h"
#include "views/widgets/material_paint.h"

#include <QAbstractItemView>
#include <QPainter>

namespace orvale {

namespace {

constexpr int kGap = 8; // between two entries
constexpr int kRadius = 12;
constexpr int kIconPixels = 24;
constexpr int kPadding = 16;

} // namespace

LogEntryDelegate::LogEntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize LogEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

QPixmap LogEntryDelegate::icon(const QString& name, const QColor& color) const {
    // The key includes the alpha, so colours that differ only in opacity get separate pixmaps, and
    // a changed theme colour finds no stale one.
    const QString key = name + color.name(QColor::HexArgb);
    auto found = m_icons.constFind(key);
    if (found == m_icons.cend())
        found = m_icons.insert(key, Theme::icon(name, kIconPixels, color));
    return *found;
}

void LogEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const ColorScheme& scheme = Theme::scheme();
    const auto status = ExecutionStatus(index.data(LogListModel::StatusRole).toInt());
    // The half pixels centre the 1-pixel outline on whole pixels. A 72-pixel row gives a card from
    // 0.5 to 63.5, with the 8-pixel gap below it.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(scheme.outlineVariant, 1));
    painter->setBrush(scheme.surfaceContainerLow);
    painter->drawRoundedRect(card, kRadius, kRadius);
    material::drawStateLayer(*painter, card, kRadius, scheme.onSurface,
                             option.state & QStyle::State_MouseOver, option.state & QStyle::State_Sunken);
    // The ring needs a view to ask about keyboard focus; with another widget or none it is left
    // out.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if ((option.state & QStyle::State_HasFocus) && view && material::hasKeyboardFocus(view))
        material::drawFocusRing(*painter, card, kRadius);

    // For a 72-pixel row this is 44 pixels high, so each text line gets 22.
    const QRect inner = card.toAlignedRect().adjusted(kPadding, 10, -kPadding, -10);
    const QPixmap statusIcon = icon(runtext::entryIconName(status), runtext::entryIconColor(status));
    painter->drawPixmap(inner.left(), inner.center().y() - kIconPixels / 2, statusIcon);
    const QRect text = inner.adjusted(kIconPixels + 12, 0, 0, 0);
    const int half = text.height() / 2;

    const QFont timeFont = material::sizedFont(option.font, 12, QFont::Normal);
    const QString time = index.data(LogListModel::TimeRole).toString();
    // Measured before the name is drawn, because the name gets only the width the time leaves,
    // less 12 pixels.
    const int timeWidth = material::textWidth(timeFont, time);
    painter->setFont(timeFont);
    painter->setPen(scheme.onSurfaceVariant);
    const QRect top(text.left(), text.top(), text.width(), half);
    painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, time);

    const QFont nameFont = material::sizedFont(option.font, 14, QFont::Bold);
    painter->setFont(nameFont);
    painter->setPen(scheme.onSurface);
    const QRect nameRect = top.adjusted(0, 0, -timeWidth - 12, 0);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(index.data(LogListModel::NameRole).toString(),
                                                        Qt::ElideRight, nameRect.width()));

    const QFont lineFont = material::sizedFont(option.font, 13, QFont::Normal);
    painter->setFont(lineFont);
    painter->setPen(scheme.onSurfaceVariant);
    // Takes the rest of the height, so an odd pixel is not lost.
    const QRect bottom(text.left(), text.top() + half, text.width(), text.height() - half);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(lineFont).elidedText(index.data(LogListModel::LineRole).toString(),
                                                        Qt::ElideRight, bottom.width()));
    painter->restore();
}

} // namespace orvale
