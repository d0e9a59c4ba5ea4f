/*
 * Drives the tray service by passing event names to its handler and triggering its menu actions,
 * then reads the result from the main window's visibility, so no real tray is needed. Each test
 * gets its own window and service, with initialisation awaited before the body runs. Within a test
 * the window state carries over from one event to the next, so the order of steps matters.
 */
#include "fixtures/await_task.h"
#include "fixtures/on_show.h"
#include "views/tray_service_impl.h"
#include "views/main_window.h"

#include <QAction>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

class TrayServiceImplTest : public ::testing::Test {
protected:
    // The captured text is dropped, but GetCapturedStderr() must still be called: it ends the
    // capture, and GoogleTest allows just one at a time.
    void SetUp() override {
        ::testing::internal::CaptureStderr(); // the offscreen platform has no tray to show the icon in
        test::awaitTask(m_tray.initTray());
        ::testing::internal::GetCapturedStderr();
    }

    // Declared before the tray, which is constructed with a reference to it; members are destroyed
    // in reverse, so the window also outlives the tray.
    MainWindow m_window;
    TrayServiceImpl m_tray{m_window};
};

TEST_F(TrayServiceImplTest, leftClicksToggleTheWindowAndOtherEventsDoNothing) {
    // Visibility builds up from a hidden window. The ignored events come once while it is shown
    // and once while it is hidden, so an unwanted toggle is caught in both directions.
    const struct {
        const char* eventName;
        bool visibleAfter;
    } steps[] = {{"click", true},        {"click", false},         {"leftMouseDown", true},
                 {"double-click", true}, {"leftMouseDown", false}, {"middle-click", false}};
    for (const auto& step : steps) {
        m_tray.handleTrayEvent(QString::fromLatin1(step.eventName));
        EXPECT_EQ(m_window.isVisible(), step.visibleAfter) << step.eventName;
    }
}

TEST_F(TrayServiceImplTest, aRightClickOpensTheTwoEntryMenuWithoutTouchingTheWindow) {
    for (const bool visible : {false, true}) {
        m_window.setVisible(visible);
        for (const char* eventName : {"right-click", "rightMouseDown"}) {
            // Hiding the menu first ensures that its visibility afterwards comes from this event
            // and not from the previous one.
            m_tray.menu().hide();
            m_tray.handleTrayEvent(QString::fromLatin1(eventName));
            EXPECT_TRUE(m_tray.menu().isVisible()) << eventName;
            EXPECT_EQ(m_window.isVisible(), visible) << eventName;
        }
    }
    m_tray.menu().hide();
    const QList<QAction*> entries = m_tray.menu().actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Orvaleを開く"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("終了"));
}

TEST_F(TrayServiceImplTest, theMenuOpensLikeAClickAndQuitAsksToEndTheProcess) {
    QSignalSpy quit(&m_tray, &TrayServiceImpl::quitRequested);
    QAction* open = m_tray.menu().actions().at(0);
    open->trigger();
    EXPECT_TRUE(m_window.isVisible());
    open->trigger();
    EXPECT_FALSE(m_window.isVisible());
    // Toggling through the menu must not emit the quit signal, so the single count below belongs
    // to the second entry alone.
    EXPECT_EQ(quit.size(), 0);
    m_tray.menu().actions().at(1)->trigger();
    EXPECT_EQ(quit.size(), 1);
}

TEST_F(TrayServiceImplTest, aClickDuringAToggleIsIgnored) {
    bool togglingSeen = false;
    // The filter sends a second click while the first is still showing the window. Were it
    // handled, the window would end up hidden; the last click then shows that the toggling state
    // was cleared.
    test::OnShow clickDuringShow([&] {
        togglingSeen = m_tray.isToggling();
        m_tray.handleTrayEvent(QStringLiteral("click"));
    });
    m_window.installEventFilter(&clickDuringShow);
    m_tray.handleTrayEvent(QStringLiteral("click"));
    m_window.removeEventFilter(&clickDuringShow);
    EXPECT_TRUE(togglingSeen);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_tray.isToggling());
    m_tray.handleTrayEvent(QStringLiteral("click"));
    EXPECT_FALSE(m_window.isVisible());
}

TEST_F(TrayServiceImplTest, aMinimisedWindowIsBroughtBackRatherThanHidden) {
    m_window.showMinimized();
    // Qt still reports a minimised window as visible, so a toggle based on isVisible() alone would
    // hide it here.
    m_tray.handleTrayEvent(QStringLiteral("click"));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_window.isMinimized());
}

TEST_F(TrayServiceImplTest, theActiveIconCarriesTheMintAccent) {
    const auto mintShare = [](bool active) {
        const QImage image = TrayServiceImpl::drawIcon(active).pixmap(32, 32).toImage();
        int mint = 0;
        // Just exact matches count, so blended edge pixels are left out. For a 32 by 32 image, a
        // share above 0.3 means at least 308 of 1024 pixels.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                mint += image.pixelColor(x, y).rgb() == QColor(0x6E, 0xE7, 0xB7).rgb() ? 1 : 0;
        return mint / double(image.width() * image.height());
    };
    EXPECT_GT(mintShare(true), 0.3);
    EXPECT_EQ(mintShare(false), 0.0);

    test::awaitTask(m_tray.setTrayIcon(true));
    EXPECT_TRUE(m_tray.isActiveIconShown());
    test::awaitTask(m_tray.setTrayIcon(false));
    EXPECT_FALSE(m_tray.isActiveIconShown());
}

} // namespace
