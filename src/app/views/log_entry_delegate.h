#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace orvale {

// Paints one entry of the log page as a card: the status icon, the task name in bold with the start time at
// the right, and below one line cut with an ellipsis. Every entry has the same height, so a long list never
// asks each row for its size.
class LogEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;

    explicit LogEntryDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap icon(const QString& name, const QColor& color) const;

    mutable QHash<QString, QPixmap> m_icons; // by name and colour
};

} // namespace orvale
