#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace orvale {

// A small rounded Material label with an optional leading icon. Plain by default; as a filter chip it is
// checkable and toggled() reports only what the person did (click or Space), never setChecked().
class Chip : public QWidget {
    Q_OBJECT

public:
    explicit Chip(const QString& text = {}, const QString& iconName = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // A Material Icons ligature, or empty for none.
    void setIconName(const QString& iconName);
    // Tints border, fill and content with one colour instead of the theme's roles; invalid for the roles.
    void setColor(const QColor& color);
    // The smaller chip of the task cards (24 high instead of 32).
    void setCompact(bool compact);

    bool isCheckable() const { return m_checkable; }
    void setCheckable(bool checkable);
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    int padding() const;
    int gap() const;
    int iconSize() const;
    QString shownIcon() const;
    QColor contentColor() const;
    void toggleByUser();
    void resized();

    QString m_text;
    QString m_iconName;
    QColor m_color;
    bool m_compact = false;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_pressed = false;
};

} // namespace orvale
