#pragma once

#include <QWidget>

namespace orvale {

// A one-pixel rule in the outline-variant role, repainted with the theme.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvale
