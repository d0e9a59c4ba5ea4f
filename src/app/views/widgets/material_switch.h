#pragma once

#include <QAbstractButton>

namespace orvale {

// A Material on/off switch: a checkable button, so clicked(bool) reports only what the person did (click or
// Space), while toggled(bool) also follows setChecked().
class MaterialSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit MaterialSwitch(QWidget* parent = nullptr);

    // The smaller switch of the task cards.
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSizeF trackSize() const;

    bool m_compact = false;
};

} // namespace orvale
