#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace orvale {

// A Material common button, 40 high and fully rounded, with an optional leading icon. Without a label it
// is a round icon button.
class MaterialButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Variant { Filled, Outlined, Text, Tonal };

    explicit MaterialButton(const QString& text = {}, Variant variant = Variant::Filled,
                            QWidget* parent = nullptr);

    Variant variant() const { return m_variant; }
    void setVariant(Variant variant);
    // A Material Icons ligature, or empty for none.
    QString iconName() const { return m_iconName; }
    void setIconName(const QString& iconName);
    // Replaces the theme's accent, e.g. the error colour for a destructive action; invalid for the accent.
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    QColor accent() const;
    QColor containerColor() const;
    QColor contentColor() const;

    Variant m_variant;
    QString m_iconName;
    QColor m_color;
};

} // namespace orvale
