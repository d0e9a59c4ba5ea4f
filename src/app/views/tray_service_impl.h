#pragma once

#include "platform/local_notifier.h"
#include "services/tray_service.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

namespace orvale {

class MainWindow;

// The icon in the system tray: a click shows or hides the main window, the menu opens it or quits, and the
// image turns active while a task waits to run. Its balloon messages stand in when the desktop's
// notification service cannot show a run's result.
class TrayServiceImpl : public QObject, public TrayService, public LocalNotifier {
    Q_OBJECT

public:
    explicit TrayServiceImpl(MainWindow& window, QObject* parent = nullptr);
    ~TrayServiceImpl() override;

    QCoro::Task<> initTray();
    QCoro::Task<> setTrayIcon(bool active) override;

    // "click"/"leftMouseDown" toggle the window, "right-click"/"rightMouseDown" pop up the menu.
    void handleTrayEvent(const QString& eventName);
    void _toggleWindow();
    bool isToggling() const { return m_isToggling; }

    QMenu& menu() { return m_menu; }
    bool isActiveIconShown() const { return m_activeIconShown; }

    // The clock glyph, in neutral colours or with the mint accent while a task waits.
    static QIcon drawIcon(bool active);

    void prepare(const QString& applicationName) override;
    void showNotice(const QString& id, const QString& title, const QString& body,
                    std::function<void()> onClick) override;
    // The person clicked the message shown last.
    void noticeClicked();

signals:
    // The menu's quit entry.
    void quitRequested();

private:
    void _buildMenu();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void popUpMenu();

    QPointer<MainWindow> m_window;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    bool m_isToggling = false;
    bool m_activeIconShown = false;
    std::function<void()> m_noticeClick;
};

} // namespace orvale
