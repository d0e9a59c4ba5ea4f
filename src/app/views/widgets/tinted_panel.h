#pragma once

#include <QColor>
#include <QFrame>

#include <functional>

namespace orvale {

// A rounded box tinted by one accent colour: the accent, faint, as its fill and, a little stronger, as its
// border. For notices and status blocks that stand out from the plain cards. The accent is read at each
// paint, so a theme role follows the theme.
class TintedPanel : public QFrame {
    Q_OBJECT

public:
    using ColorSource = std::function<QColor()>;

    explicit TintedPanel(QWidget* parent = nullptr);

    // The fill may differ by brightness: a tint that reads on the dark surface is too strong on the light
    // one.
    void setTint(ColorSource accent, double fillOpacityDark, double fillOpacityLight, double borderOpacity);
    void setRadius(int radius);

    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ColorSource m_accent;
    double m_fillOpacityDark = 0.08;
    double m_fillOpacityLight = 0.04;
    double m_borderOpacity = 0.2;
    int m_radius = 12;
};

} // namespace orvale
