#pragma once

#include <QWidget>

namespace orvale {

// A Material on/off switch. toggled() reports only what the person did (click or Space), never setChecked().
class MaterialSwitch : public QWidget {
    Q_OBJECT

public:
    explicit MaterialSwitch(QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    // The smaller switch of the task cards.
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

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
    void toggleByUser();
    QSizeF trackSize() const;

    bool m_checked = false;
    bool m_compact = false;
    bool m_pressed = false;
};

} // namespace orvale
