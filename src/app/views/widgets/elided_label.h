#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace orvale {

// Text wrapped to at most a few lines, the last one cut with an ellipsis: the command and description
// boxes of the cards. The whole text stays the accessible name.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // Drawn in this colour instead of the palette's text colour; invalid for the palette.
    void setColor(const QColor& color);
    int maxLines() const { return m_maxLines; }
    // The lines as they are drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};

} // namespace orvale
