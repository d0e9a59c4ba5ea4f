#pragma once

#include <QWidget>

namespace orvale {

// A one-pixel rule in the outline-variant role, repainted with the theme: across its row by default, or down
// its column.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvale
