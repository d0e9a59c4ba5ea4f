/*
 * Presents one widget to assistive technology as a group with a radio button for each segment,
 * although the segments are not widgets or objects themselves. The factory creates the group's
 * interface, which creates segment interfaces on demand and remembers their ids. A segment
 * interface keeps no state of its own: it reads label, position and selection from the button on
 * each query, and its press action goes back through selectByUser().
 */
#include "views/widgets/segmented_button_accessible.h"

#include "views/widgets/segmented_button.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace orvale {

namespace {

// One segment: a radio button that is checked while it is the current segment.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(SegmentedButton* button, int index)
        : m_button(button)
        , m_index(index) {}

    // The guarded pointer turns null when the button is destroyed, so an interface still held by a
    // client reports itself invalid instead of reading freed memory.
    bool isValid() const override { return m_button && m_index < m_button->count(); }
    // A segment has no QObject behind it, which is why its interface is registered by hand in
    // child() rather than looked up by object.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_button ? m_button->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_button); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override {
        return type == QAccessible::Name && isValid() ? m_button->label(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect area = m_button->segmentRect(m_index);
        // Accessibility rectangles are in screen coordinates, while segmentRect() is relative to
        // the button.
        return {m_button->mapToGlobal(area.topLeft()), area.size()};
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_button->currentIndex() == m_index;
        state.checkable = true;
        state.checked = current;
        state.focusable = true;
        // Only the current segment can be focused, matching focusChild() and the focus event the
        // button sends.
        state.focused = current && m_button->hasFocus();
        state.disabled = !m_button->isEnabled();
        state.invisible = !m_button->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // With two base classes the cast has to pick the action part explicitly, since a void
        // pointer carries no type from which to adjust the address.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid() && m_button->isEnabled())
            m_button->selectByUser(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SegmentedButton> m_button;
    int m_index;
};

} // namespace

SegmentedButtonAccessible::SegmentedButtonAccessible(SegmentedButton* button)
    : QAccessibleWidget(button, QAccessible::Grouping) {}

SegmentedButtonAccessible::~SegmentedButtonAccessible() {
    // Registration gave the segment interfaces to the accessibility cache, so they are deleted
    // through it by id, not with delete.
    for (const QAccessible::Id id : std::as_const(m_segments))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* SegmentedButtonAccessible::create(const QString&, QObject* object) {
    // A null result for other objects tells Qt that this factory does not handle them.
    if (auto* button = qobject_cast<SegmentedButton*>(object))
        return new SegmentedButtonAccessible(button);
    return nullptr;
}

SegmentedButton* SegmentedButtonAccessible::button() const {
    // The cast holds because the constructor accepts nothing but a SegmentedButton.
    return static_cast<SegmentedButton*>(widget());
}

int SegmentedButtonAccessible::childCount() const {
    return button()->count();
}

QAccessibleInterface* SegmentedButtonAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // A segment keeps one interface for its lifetime, so clients can compare pointers. Caching by
    // index works because the button only appends segments.
    if (const auto known = m_segments.constFind(index); known != m_segments.cend())
        return QAccessible::accessibleInterface(*known);
    auto* segment = new SegmentAccessible(button(), index);
    m_segments.insert(index, QAccessible::registerAccessibleInterface(segment));
    return segment;
}

int SegmentedButtonAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Searches only interfaces already handed out; a pointer that did not come from child() gives
    // -1.
    for (auto it = m_segments.cbegin(); it != m_segments.cend(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* SegmentedButtonAccessible::childAt(int x, int y) const {
    const QPoint local = button()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
        if (button()->segmentRect(i).contains(local))
            return child(i);
    return nullptr;
}

QAccessibleInterface* SegmentedButtonAccessible::focusChild() const {
    // With no segments the current index is -1, for which child() returns null.
    return button()->hasFocus() ? child(button()->currentIndex()) : nullptr;
}

} // namespace orvale
