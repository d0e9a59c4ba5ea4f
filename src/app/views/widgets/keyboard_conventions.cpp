/*
 * Installs two helpers owned by the application: an event filter that turns Enter into a click on
 * the focused button, and a follower that rings the control focused by keyboard. On each focus
 * change the follower watches the new target and its ancestors below the window, and places the
 * ring again when one of them moves, resizes, shows or hides. The ring is an overlay in the
 * target's window, replaced when the focus goes to another window.
 */
#include "views/widgets/keyboard_conventions.h"

#include "views/widgets/material_paint.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>

namespace orvale {

namespace {

// Space and Enter are the two keys people expect to press a focused button with.
class EnterPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is left out so that a held key clicks once. Adding KeypadModifier to both
        // sides ignores just that flag: the keypad's Enter compares equal and passes, while
        // Ctrl+Enter keeps its Control bit, differs and is left alone.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
            (key->modifiers() | Qt::KeypadModifier) != Qt::KeypadModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox*>(button) ||
            qobject_cast<QRadioButton*>(button))
            return false;
        button->click();
        // The key is consumed, so a dialog does not also press its default button.
        return true;
    }
};

constexpr int kRingGap = 1;
constexpr int kRingRadius = 6;
constexpr int kRingOutset = int(material::focusRingWidth) + kRingGap;

// The ring drawn around one control, over the window's content and clipped to what shows of the control.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* window)
        : QWidget(window) {
        setObjectName(QStringLiteral("focusRing"));
        // The overlay lies above the control, so mouse events have to pass through to what is
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // ring: where the ring goes, in window coordinates; it is shown only inside visible.
    void place(const QRect& ring, const QRect& visible) {
        const QRect shown = ring & visible;
        if (shown.isEmpty()) {
            hide();
            return;
        }
        // The overlay covers only the visible part, so the ring is shifted into its coordinates. A
        // ring at (10, 20) with visibility starting at y 50 gives an overlay at (10, 50) and a
        // ring at (0, -30), whose top edge is clipped away.
        m_ring = ring.translated(-shown.topLeft());
        setGeometry(shown);
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        material::drawFocusRing(painter, QRectF(m_ring), kRingRadius + kRingOutset);
    }

private:
    QRect m_ring;
};

// Follows the application's focus: the control, the ancestors that move it, the window that shows it.
class FocusRing : public QObject {
public:
    explicit FocusRing(QApplication& app)
        : QObject(&app) {
        connect(&app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A window that has the focus itself and controls inside popups get no ring.
    static bool ringed(const QWidget* widget) {
        return widget && material::hasKeyboardFocus(widget) && !material::drawsOwnFocusRing(widget) &&
               widget->window()->windowType() != Qt::Popup && widget != widget->window();
    }

    void follow(QWidget* focused) {
        // The old chain is released first, or its widgets would go on triggering placement.
        // Entries destroyed meanwhile read as null and are skipped.
        for (const QPointer<QWidget>& watched : std::as_const(m_watched))
            if (watched)
                watched->removeEventFilter(this);
        m_watched.clear();
        m_target = ringed(focused) ? focused : nullptr;
        // When an ancestor moves, the control moves in the window without getting an event of its
        // own, so the whole chain is watched. The window is left out because its moves do not
        // change coordinates inside it.
        if (m_target)
            for (QWidget* widget = m_target; widget && !widget->isWindow(); widget = widget->parentWidget()) {
                widget->installEventFilter(this);
                m_watched.append(widget);
            }
        place();
    }

    void place() {
        if (!m_target || !m_target->isVisible()) {
            if (m_overlay)
                m_overlay->hide();
            return;
        }
        QWidget* window = m_target->window();
        // The overlay is a child of the window and dies with it, which the guarded pointer shows
        // as null; then, or when the target is in another window, a new one is made.
        if (!m_overlay || m_overlay->parentWidget() != window) {
            delete m_overlay.data();
            m_overlay = new RingOverlay(window);
        }
        const QRect target(m_target->mapTo(window, QPoint(0, 0)), m_target->size());
        m_overlay->place(target.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset),
                         visibleArea(window));
    }

    // The window, less what the scroll areas around the control scroll out of sight.
    QRect visibleArea(QWidget* window) const {
        QRect visible = window->rect();
        // Only viewports narrow the area, and nested ones intersect: a window spanning y 0 to 600,
        // an outer viewport from 100 to 400 and an inner one from 200 to 500 leave 200 to 400.
        for (QWidget* widget = m_target->parentWidget(); widget && widget != window;
             widget = widget->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
                area && area->viewport() == widget)
                visible &= QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        return visible;
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
    QPointer<RingOverlay> m_overlay;
};

} // namespace

void installKeyboardConventions(QApplication& app) {
    static const QString kName = QStringLiteral("keyboardConventions");
    // The named child marks that the conventions are installed; without the name a second call
    // would add both helpers again.
    if (app.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
        return;
    auto* enter = new EnterPressesButtons(&app);
    enter->setObjectName(kName);
    // A filter on the application sees a key before the widget it is meant for, so single buttons
    // need no setup.
    app.installEventFilter(enter);
    new FocusRing(app);
}

} // namespace orvale
