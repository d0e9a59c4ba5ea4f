#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace orvale {

class SegmentedButton;

// A segmented button as assistive technology sees it: a group, named as the control, holding one radio
// button per segment with the segment's label, its checked state and a press action that selects it.
class SegmentedButtonAccessible : public QAccessibleWidget {
public:
    explicit SegmentedButtonAccessible(SegmentedButton* button);
    ~SegmentedButtonAccessible() override;

    // For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    SegmentedButton* button() const;

    // The segments' interfaces, made when first asked for and registered with the accessibility cache.
    mutable QHash<int, QAccessible::Id> m_segments;
};

} // namespace orvale
