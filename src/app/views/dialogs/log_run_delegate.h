#pragma once

#include <QStyledItemDelegate>

namespace orvale {

// Paints one run in the run list of the detail dialog: a status dot, the start time in the monospace face
// (bold when selected) and the status name below; the selected run is tinted and outlined in the primary
// colour.
class LogRunDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    explicit LogRunDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The dot's colour: green for a success, red for every other status.
    static QColor dotColor(int status);
};

} // namespace orvale
