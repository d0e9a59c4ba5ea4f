#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace orvale {

// A single-choice row of Material segments. currentIndexChanged() reports only what the person did
// (a click, the arrow keys or an assistive tool's press), never setCurrentIndex(). Each segment is its own
// radio button in the accessibility tree.
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedButton(QWidget* parent = nullptr);

    // iconName: a Material Icons ligature, or empty for a label only. The first segment becomes current.
    void addSegment(const QString& label, const QString& iconName = {});
    int count() const { return static_cast<int>(m_segments.size()); }
    QString label(int index) const { return m_segments.at(index).label; }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // Selects a segment as a click does, reporting a change.
    void selectByUser(int index);
    // Where a segment is drawn, for screens and tests that aim at it.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Segment {
        QString label;
        QString iconName;
    };

    QFont labelFont() const;
    int segmentWidth() const;
    int segmentAt(const QPoint& position) const;
    void paintSegment(QPainter& painter, int index) const;

    QList<Segment> m_segments;
    int m_current = -1;
    int m_hovered = -1;
    int m_pressed = -1;
};

} // namespace orvale
