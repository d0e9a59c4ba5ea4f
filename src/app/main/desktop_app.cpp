#include "main/desktop_app.h"

#include "main/my_app.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/console.h"
#include "views/main_layout.h"

#include <QApplication>

namespace orvale {

DesktopApp::DesktopApp(const QString& dataDirectory, const RegisterPlugins& registerPlugins, QObject* parent)
    : QObject(parent)
    , m_tray(m_window)
    , m_services(dataDirectory, m_tray, &m_tray) {
    if (registerPlugins)
        registerPlugins(m_launchAtStartup.channel());
    // The task switcher shows the same clock as the tray.
    QApplication::setWindowIcon(TrayServiceImpl::drawIcon(false));
    // The menu's quit ends the process at once, whatever runs.
    connect(&m_tray, &TrayServiceImpl::quitRequested, qApp, [] { QCoreApplication::exit(0); });
    connect(&m_services.notifications(), &NotificationService::showMainWindowRequested, this,
            &DesktopApp::showWindow);
}

DesktopApp::~DesktopApp() = default;

void DesktopApp::showWindow() {
    m_window.showAndFocus();
}

QCoro::Task<> DesktopApp::start() {
    // The window comes first, in the theme the settings start with, so the person sees it before the data.
    Theme::apply(*qApp, colorSchemeFor(Settings().theme == u"dark"));
    m_window.prepare();
    m_window.showAndFocus();

    auto onTap = [](const QString& taskId) {
        printErr(QStringLiteral("通知がタップされました。対象タスクID: ") + taskId);
    };
    QCoro::Task<> notificationsReady = m_services.notifications().initNotification(std::move(onTap));
    co_await std::move(notificationsReady);
    co_await m_services.scheduler().initScheduler();
    co_await m_tray.initTray();
    co_await m_services.provider().loadInitialData();

    m_root = std::make_unique<MyApp>(m_window, m_services.provider());
    m_root->layout().setUpdateState(false, QCoreApplication::applicationVersion());
    emit started();
}

} // namespace orvale
