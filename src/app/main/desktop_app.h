#pragma once

#include "main/app_services.h"
#include "main/register_plugins.h"
#include "platform/launch_at_startup.h"
#include "providers/app_update_provider.h"
#include "services/app_update_service.h"
#include "views/main_window.h"
#include "views/tray_service_impl.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace orvale {

class MyApp;

// The application with its window: one of each long-lived service, wired together, and the start-up that
// shows the window first and the loaded data after.
class DesktopApp : public QObject {
    Q_OBJECT

public:
    DesktopApp(const QString& dataDirectory, const RegisterPlugins& registerPlugins,
               QObject* parent = nullptr);
    ~DesktopApp() override;

    QCoro::Task<> start();
    void showWindow();

    // The tray's quit: while runs are in progress it asks first, then ends them like quit().
    QCoro::Task<> quitFromTray();
    // Ends the runs in progress, each recorded as failed, and then reports readyToExit.
    QCoro::Task<> quit();

    MainWindow& window() { return m_window; }
    TrayServiceImpl& tray() { return m_tray; }
    AppServices& services() { return m_services; }
    LaunchAtStartup& launchAtStartup() { return m_launchAtStartup; }
    // Absent until start-up has loaded the data.
    AppUpdateProvider* updates() const { return m_updates.get(); }
    // Absent until start-up has loaded the data.
    MyApp* root() const { return m_root.get(); }

signals:
    // Start-up has reached the user interface.
    void started();
    // Every run has ended and is stored: the program may end.
    void readyToExit();

private:
    QCoro::Task<> applyStoredTheme();
    QCoro::Task<bool> confirmQuitWhileRunning();

    MainWindow m_window;
    TrayServiceImpl m_tray;
    AppServices m_services;
    LaunchAtStartup m_launchAtStartup;
    std::unique_ptr<AppUpdateService> m_updateService;
    std::unique_ptr<AppUpdateProvider> m_updates;
    std::unique_ptr<MyApp> m_root;
    bool m_quitting = false;
};

} // namespace orvale
