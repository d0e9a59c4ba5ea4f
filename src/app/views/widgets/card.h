#pragma once

#include <QColor>
#include <QFrame>

namespace orvale {

// A Material outlined card: a rounded container the caller lays its children into. When clickable,
// a click on the card itself (not on a child that takes the click) or Enter/Space emits clicked().
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

    int radius() const { return m_radius; }
    void setRadius(int radius);
    // A status-coloured edge instead of the outline-variant hairline; an invalid colour for the default.
    void setBorder(const QColor& color, int width = 1);
    bool isClickable() const { return m_clickable; }
    void setClickable(bool clickable);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_radius = 12;
    QColor m_borderColor;
    int m_borderWidth = 1;
    bool m_clickable = false;
    bool m_pressed = false;
};

} // namespace orvale
