#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace orvale {

// A full page laid over a window, modal to it. While shown it covers the whole window and hides what it
// covers (the window's laid-out content and any page beneath), so nothing covered takes focus, fires a
// shortcut or is reported as showing; Tab and Shift+Tab cycle through the page's own controls. Hiding the
// page gives the window back, with the focus where it was.
class OverlayPage : public QWidget {
    Q_OBJECT

public:
    explicit OverlayPage(QWidget* window);

    // The widgets this page hides while it is shown.
    QList<QWidget*> coveredWidgets() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void cover();
    void uncover();
    bool takesTabFocus(const QWidget* widget) const;

    QList<QPointer<QWidget>> m_covered;
    QPointer<QWidget> m_focusBefore;
};

} // namespace orvale
