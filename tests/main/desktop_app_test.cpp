/*
 * Runs the whole desktop application on a temporary data folder and drives it as a user would,
 * through its window, tray menu and services. A test calls started(), which seeds the folder
 * through the application's own storage, starts it and waits for the background history check, and
 * then works on the returned object. Much of the state is process-wide: the application version,
 * the environment variables and Theme::scheme(). The fixture or the test therefore sets such
 * values before start-up and puts the version and environment back afterwards. Asynchronous
 * results are awaited by polling with the event loop running.
 */
#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/on_show.h"
#include "fixtures/sample_task.h"
#include "fixtures/test_files.h"
#include "main/desktop_app.h"
#include "main/my_app.h"
#include "models/settings.h"
#include "services/git_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/app_update_view.h"
#include "views/main_layout.h"
#include "views/navigation_item.h"
#include "views/settings_view.h"
#include "views/version_label.h"
#include "views/widgets/dialog_frame.h"
#include "views/widgets/material_button.h"

#include <QLabel>
#include <QSignalSpy>
#include <algorithm>
#include <csignal>

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

using namespace orvale;

namespace {

class DesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be in place before an application is built: the version label's text and the
        // comparison with an offered update are checked against it.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // No desktop notification service answers, whatever the machine runs.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without a
        // data folder.
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override {
        QCoreApplication::setApplicationVersion(QString());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedBus);
    }

    // Starts the application on a folder holding one task and the given theme; captures what start-up prints
    // to stderr. onShow runs when the window is first shown.
    std::unique_ptr<DesktopApp> started(const QString& theme = QStringLiteral("dark"),
                                        std::function<void()> onShow = {}) {
        // Built first because its own storage service writes the seed files; start() then reads
        // them back, so the order build, save, start matters.
        auto app = std::make_unique<DesktopApp>(m_dir.path(), RegisterPlugins{});
        StorageService& storage = app->services().storage();
        test::awaitTask(storage.saveTasks({test::sampleTask(QStringLiteral("a"), QStringLiteral("true"))}));
        Settings settings;
        settings.theme = theme;
        settings.preventSleep = false;
        test::awaitTask(storage.saveSettings(settings));
        // The task has a history, so the history check that runs on after start-up shows when it has ended.
        GitService git(m_dir.path());
        if (test::awaitTask(git.checkGitAvailability())) {
            test::awaitTask(git.initRepository());
            test::awaitTask(git.commitChanges(QStringLiteral("a")));
        }
        // Only the first showing counts: the one start-up makes.
        bool shown = false;
        test::OnShow watcher([&] {
            // The exchange comes first in the condition, so the flag flips on the first showing
            // even when no callback was given.
            if (!std::exchange(shown, true) && onShow)
                onShow();
        });
        app->window().installEventFilter(&watcher);
        ::testing::internal::CaptureStderr();
        // The capture closes again before returning, since gtest allows one stderr capture at a
        // time and a test may open its own.
        test::awaitTask(app->start());
        ::testing::internal::GetCapturedStderr();
        // The watcher and the flag it refers to are locals of this function, while the window
        // lives on in the returned application.
        app->window().removeEventFilter(&watcher);
        // The application lives as long as the process; it must not end in the middle of that check.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return app->services().provider().hasHistory(QStringLiteral("a")); }));
        return app;
    }

    // Renders the sidebar alone and reads one pixel near its left edge, 60 above the bottom; a
    // sidebar 700 high is sampled at y = 640. Grabbing the widget itself keeps out whatever lies
    // over it in the window.
    static QRgb sidebarPixel(DesktopApp& app) {
        QWidget* sidebar = app.window().findChild<QWidget*>(QStringLiteral("sidebar"));
        return sidebar->grab().toImage().pixel(5, sidebar->height() - 60);
    }

    QTemporaryDir m_dir;
    // Read while the fixture is constructed, which is before SetUp() replaces the variable.
    QByteArray m_savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
};

TEST_F(DesktopAppTest, startUpShowsTheWindowWithTheLoadedDataInTheDarkTheme) {
    const std::unique_ptr<DesktopApp> app = started();
    MainWindow& window = app->window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvale"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(window.size(), QSize(1150, 768));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 600));
    ASSERT_NE(app->root(), nullptr);
    // Compares addresses: the layout found in the window must be the very object the root hands
    // out, not a second one.
    EXPECT_EQ(window.findChild<MainLayout*>(), &app->root()->layout());
    EXPECT_EQ(app->services().provider().tasks().size(), 1);
    EXPECT_EQ(app->root()->layout().versionLabel()->text(), QStringLiteral("v1.2.3"));
    EXPECT_EQ(Theme::scheme().surface.rgba(), 0xFF0E0E10);
    EXPECT_EQ(sidebarPixel(*app), 0xFF131317u);
}

TEST_F(DesktopAppTest, startUpPlacesTheSettingsAndUpdatePagesAndChecksForUpdatesSilently) {
    // Declared before the application so that it is destroyed after it and can still answer while
    // the application exists.
    test::LoopbackHttpServer server;
    server.answerWith(test::HttpAnswer{.body = R"({"latest_version_text":"1.3.0"})"});
    const QList<QPair<const char*, QByteArray>> deployment = {{"ORVALE_UPDATE_BASE_URL", server.url().toUtf8()},
                                                              {"ORVALE_UPDATE_API_KEY", "pk"},
                                                              {"ORVALE_UPDATE_PRODUCT_ID", "product"}};
    // The variables exist only around started(), so start-up has to pick them up and later tests
    // do not inherit them.
    for (const auto& [name, value] : deployment)
        qputenv(name, value);
    const std::unique_ptr<DesktopApp> app = started();
    for (const auto& [name, value] : deployment)
        qunsetenv(name);
    MainLayout& layout = app->root()->layout();
    // qobject_cast gives null for a page of another type, so this checks what sits at index 2, not
    // just that a page is there.
    EXPECT_NE(qobject_cast<SettingsView*>(layout.page(2)), nullptr);
    EXPECT_NE(qobject_cast<AppUpdateView*>(layout.page(3)), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->updates()->isUpdateAvailable(); }));
    // Comparing the full list also proves that start-up sent exactly one request.
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/functions/v1/get-latest-version")});
    EXPECT_TRUE(layout.versionLabel()->isDotShown());
    EXPECT_TRUE(layout.navigationItem(3)->isDotShown());
    // The offered 1.3.0 only adds the dot; the label keeps naming the running version.
    EXPECT_EQ(layout.versionLabel()->text(), QStringLiteral("v1.2.3"));
}

TEST_F(DesktopAppTest, theWindowOpensInTheStoredThemeBeforeTheDataIsLoaded) {
    for (const bool dark : {false, true}) {
        // Stays empty if the window is never shown, and an empty optional equals neither true nor
        // false, so the light case cannot pass by accident.
        std::optional<bool> darkWhenShown;
        const std::unique_ptr<DesktopApp> app =
            started(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                    [&] { darkWhenShown = Theme::scheme().dark; });
        EXPECT_EQ(darkWhenShown, dark);
        EXPECT_EQ(app->root()->isDark(), dark);
    }
}

TEST_F(DesktopAppTest, changingTheThemeSettingRepaintsAtOnceWithAShortCrossFade) {
    const std::unique_ptr<DesktopApp> app = started();
    TaskProvider& provider = app->services().provider();
    // start-up used the dark theme, so light comes first: each step is then a real change.
    const struct {
        const char* theme;
        QRgb surface;
        QRgb sidebar;
        bool dark;
    } steps[] = {{"light", 0xFFF3F4F6, 0xFFF9FAFB, false}, {"dark", 0xFF0E0E10, 0xFF131317, true}};
    // Counts only labels that are direct children of the window, where the fade's snapshot lies;
    // labels deeper in the pages are left out.
    const auto snapshots = [&] {
        return app->window().findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    // Seen as the change is announced, right after the root has answered it: the save goes on to its git
    // commit, which may outlast the fade on a busy machine.
    qsizetype snapshotsAtChange = -1;
    // The -1 set before each step tells "never announced" from "announced without a snapshot" (0).
    // Taking the maximum keeps a later announcement, made when the fade is over, from hiding the
    // snapshot seen earlier.
    QObject::connect(&provider, &TaskProvider::changed, app.get(), [&] {
        snapshotsAtChange = std::max(snapshotsAtChange, snapshots());
    });
    for (const auto& step : steps) {
        Settings settings = provider.settings();
        settings.theme = QString::fromLatin1(step.theme);
        snapshotsAtChange = -1;
        test::awaitTask(provider.updateSettings(settings));
        EXPECT_EQ(app->root()->isDark(), step.dark);
        EXPECT_EQ(Theme::scheme().surface.rgba(), step.surface) << step.theme;
        EXPECT_EQ(sidebarPixel(*app), step.sidebar) << step.theme;
        // The old look lies over the new one and is gone after the fade.
        EXPECT_EQ(snapshotsAtChange, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return snapshots() == 0; }, 2000));
    }
}

TEST_F(DesktopAppTest, aClickOnAFallbackNoticeShowsTheWindowAndPrintsTheTaskOnce) {
    const std::unique_ptr<DesktopApp> app = started();
    // Hidden first, so that being visible at the end can only come from the click.
    app->window().hide();
    // The desktop's notification service is out of reach here, so the run's result goes to the tray.
    ExecutionLog log;
    log.id = QStringLiteral("log-1");
    log.taskId = QStringLiteral("a");
    ::testing::internal::CaptureStderr();
    test::awaitTask(app->services().notifications()._sendLocalNotification(
        test::sampleTask(QStringLiteral("a"), QStringLiteral("true")), log, 1.0));
    // The click carries no task id, so the id printed below shows that the application remembered
    // which task the notice was about.
    app->tray().noticeClicked();
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(printed.count(QStringLiteral("通知がタップされました。対象タスクID: a\n")), 1)
        << printed.toStdString();
    EXPECT_TRUE(app->window().isVisible());
}

TEST_F(DesktopAppTest, theTraysQuitWithNothingRunningAsksNothing) {
    const std::unique_ptr<DesktopApp> app = started();
    // The spy must exist before the trigger, or a signal emitted at once would be missed.
    QSignalSpy ready(app.get(), &DesktopApp::readyToExit);
    app->tray().menu().findChild<QAction*>(QStringLiteral("trayQuit"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1; }));
    EXPECT_EQ(app->window().findChild<DialogFrame*>(), nullptr);
}

TEST_F(DesktopAppTest, theTraysQuitWhileATaskRunsAsksFirstAndEndsTheRunRecorded) {
    const std::unique_ptr<DesktopApp> app = started();
    StorageService& storage = app->services().storage();
    Settings settings = test::awaitTask(storage.loadSettings());
    settings.defaultTimeout = 5;
    test::awaitTask(storage.saveSettings(settings));
    const QString pidFile = m_dir.path() + QStringLiteral("/pid");
    SchedulerService& scheduler = app->services().scheduler();
    // The shell writes its own process id and then exec replaces it with sleep under the same id,
    // so the file names the process that has to be gone at the end.
    scheduler.runNow(test::sampleTask(QStringLiteral("slow"), QStringLiteral("echo $$ > ") + pidFile +
                                                                  QStringLiteral("; exec sleep 100")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }));
    QSignalSpy ready(app.get(), &DesktopApp::readyToExit);
    QAction* quit = app->tray().menu().findChild<QAction*>(QStringLiteral("trayQuit"));

    // Waits for the visible question, checks its wording and clicks the button with the given
    // label. The ASSERT inside leaves only this lambda, not the test.
    const auto answer = [&](const QString& button) {
        DialogFrame* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = app->window().findChild<DialogFrame*>(QStringLiteral("quitWhileRunningDialog"));
            return dialog && dialog->isVisible();
        }));
        ASSERT_NE(dialog, nullptr);
        // Reading the text as a Qt property avoids depending on the content's widget class.
        EXPECT_EQ(dialog->content()->property("text").toString(),
                  QStringLiteral("実行中のタスクがあります。中断して終了しますか？"));
        for (MaterialButton* action : dialog->findChildren<MaterialButton*>())
            if (action->text() == button)
                action->click();
    };
    quit->trigger();
    answer(QStringLiteral("キャンセル"));
    // Gives a wrongly continued quit time to show itself before the checks that nothing happened.
    QTest::qWait(100);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_TRUE(scheduler.isTaskRunning(QStringLiteral("slow")));

    quit->trigger();
    answer(QStringLiteral("終了"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1; }, 15000));
    const QList<ExecutionLog> logs = test::awaitTask(storage.loadLogs());
    // One record in storage once readyToExit has arrived: the interrupted run was saved before the
    // application reported itself ready, and the cancelled quit added none.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].taskId, u"slow");
    // Unreadable content would give 0, and kill(0, 0) succeeds on the test's own process group, so
    // the check below would fail rather than pass unnoticed.
    const pid_t pid = pid_t(test::readFile(pidFile).trimmed().toInt());
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
    // existing, hence "reaped".
    EXPECT_NE(::kill(pid, 0), 0); // ended and reaped
}

} // namespace
