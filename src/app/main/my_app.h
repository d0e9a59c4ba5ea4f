#pragma once

#include <QObject>
#include <QPointer>

namespace orvale {

class MainLayout;
class MainWindow;
class TaskProvider;

// The application root: puts the main layout into the window and keeps the colour theme on the settings'
// choice, changing it at once, with a short cross-fade, whenever the state holder reports a change.
class MyApp : public QObject {
    Q_OBJECT

public:
    MyApp(MainWindow& window, TaskProvider& provider, QObject* parent = nullptr);

    MainLayout& layout() { return *m_layout; }
    bool isDark() const { return m_dark; }

private:
    void followTheme();
    void crossFade();

    MainWindow& m_window;
    TaskProvider& m_provider;
    MainLayout* m_layout;
    bool m_dark;
};

} // namespace orvale
