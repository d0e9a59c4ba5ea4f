#include "main/desktop_app.h"

#include "main/my_app.h"
#include "platform/platform_factory.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/console.h"
#include "views/main_layout.h"
#include "views/widgets/dialog_frame.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QLocale>

#include <utility>

namespace orvale {

DesktopApp::DesktopApp(const QString& dataDirectory, const RegisterPlugins& registerPlugins, QObject* parent)
    : QObject(parent)
    , m_tray(m_window)
    , m_services(dataDirectory, m_tray, &m_tray, TaskProvider::Runs::listed) {
    if (registerPlugins)
        registerPlugins(m_launchAtStartup.channel());
    // The screens' texts are fixed Japanese; what Qt formats itself (numbers, calendars) follows one locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The task switcher shows the same clock as the tray.
    QApplication::setWindowIcon(TrayServiceImpl::drawIcon(false));
    connect(&m_tray, &TrayServiceImpl::quitRequested, this,
            [this] { startDetached(quitFromTray(), QStringLiteral("Quitting failed: ")); });
    connect(&m_services.notifications(), &NotificationService::showMainWindowRequested, this,
            &DesktopApp::showWindow);
}

DesktopApp::~DesktopApp() = default;

void DesktopApp::showWindow() {
    m_window.showAndFocus();
}

QCoro::Task<> DesktopApp::start() {
    // The window comes first, so the person sees it before the data; in the chosen theme, read from the small
    // settings file, so a light theme does not open dark and then switch.
    co_await applyStoredTheme();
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

    // After a replacement the program ends like the tray's quit: runs recorded, then exit 0.
    UpdateDeployment deployment = UpdateDeployment::fromEnvironment();
    m_updateService = std::make_unique<AppUpdateService>(deployment, createUpdateInstaller(deployment.publicKey));
    m_updateService->setExitProcess([this] { startDetached(quit(), QStringLiteral("Quitting failed: ")); });
    m_updates = std::make_unique<AppUpdateProvider>(*m_updateService);
    startDetached(m_updates->checkForUpdates(true), QStringLiteral("アップデート確認エラー: "));

    m_root = std::make_unique<MyApp>(m_window, m_services.provider(), m_launchAtStartup, *m_updates);
    emit started();
}

QCoro::Task<> DesktopApp::quitFromTray() {
    // Named first: GCC 12 mishandles the frame of a co_await inside an if condition.
    const bool confirmed = co_await confirmQuitWhileRunning();
    if (confirmed)
        co_await quit();
}

QCoro::Task<> DesktopApp::quit() {
    if (std::exchange(m_quitting, true))
        co_return;
    co_await m_services.endRuns();
    emit readyToExit();
}

// Nothing running: nothing to ask. Otherwise the window comes forward with the question.
QCoro::Task<bool> DesktopApp::confirmQuitWhileRunning() {
    if (m_services.scheduler().pendingWork() == 0)
        co_return true;
    showWindow();
    auto* dialog = new DialogFrame(QString(), &m_window);
    dialog->setObjectName(QStringLiteral("quitWhileRunningDialog"));
    auto* question = new QLabel(QStringLiteral("実行中のタスクがあります。中断して終了しますか？"));
    question->setWordWrap(true);
    dialog->setContent(question);
    connect(dialog->addAction(QStringLiteral("キャンセル")), &QAbstractButton::clicked, dialog,
            &QDialog::reject);
    connect(dialog->addAction(QStringLiteral("終了"), MaterialButton::Variant::Filled),
            &QAbstractButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    // Deleted here, not on close: a dialog deleted on close is gone before it reports its answer.
    const int answer = co_await qCoro(dialog, &QDialog::finished);
    dialog->deleteLater();
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> DesktopApp::applyStoredTheme() {
    Settings settings;
    try {
        settings = co_await m_services.storage().loadSettings();
    } catch (const std::exception&) {
        // The state holder reports an unreadable settings file when it loads; the window opens in the
        // default.
    }
    Theme::apply(*qApp, colorSchemeFor(settings.theme == u"dark"));
}

} // namespace orvale
