#pragma once

#include <QObject>
#include <QPointer>

namespace orvale {

class AppUpdateProvider;
class LaunchAtStartup;
class MainLayout;
class MainWindow;
class TaskProvider;

// The application root: puts the main layout with its pages into the window, keeps the sidebar's version and
// update dots on the update state, and keeps the colour theme on the settings'
// choice, changing it at once, with a short cross-fade, whenever the state holder reports a change.
class MyApp : public QObject {
    Q_OBJECT

public:
    MyApp(MainWindow& window, TaskProvider& provider, LaunchAtStartup& launchAtStartup, AppUpdateProvider& updates,
          QObject* parent = nullptr);

    MainLayout& layout() { return *m_layout; }
    bool isDark() const { return m_dark; }

private:
    void followTheme();
    void showUpdateState();
    void crossFade();

    MainWindow& m_window;
    TaskProvider& m_provider;
    AppUpdateProvider& m_updates;
    MainLayout* m_layout;
    bool m_dark;
};

} // namespace orvale
