#pragma once

#include <QAbstractButton>

namespace orvale {

// A small round on/off button for picking members of a set (weekdays, days of the month, months): filled in
// the accent colour with bold text while checked, outlined otherwise. It grows into a pill for a longer
// label. The owner decides the checked state after each click, so a set can refuse to lose its last member.
class ToggleCircleButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleCircleButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
};

} // namespace orvale
