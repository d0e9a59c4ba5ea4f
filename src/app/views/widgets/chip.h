#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace orvale {

// A small rounded Material label with an optional leading icon. Plain by default (it takes no clicks); as a
// filter chip it is checkable, and clicked(bool) reports only what the person did (click or Space).
class Chip : public QAbstractButton {
    Q_OBJECT

public:
    explicit Chip(const QString& text = {}, const QString& iconName = {}, QWidget* parent = nullptr);

    // A Material Icons ligature, or empty for none.
    void setIconName(const QString& iconName);
    // Tints border, fill and content with one colour instead of the theme's roles; invalid for the roles.
    void setColor(const QColor& color);
    // The smaller chip of the task cards (24 high instead of 32).
    void setCompact(bool compact);

    void setCheckable(bool checkable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void checkStateSet() override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    int padding() const;
    int gap() const;
    int iconSize() const;
    QString shownIcon() const;
    QColor contentColor() const;
    void resized();

    QString m_iconName;
    QColor m_color;
    bool m_compact = false;
};

} // namespace orvale
