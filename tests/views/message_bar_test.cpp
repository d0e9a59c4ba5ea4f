/*
 * Checks a message bar that lies over a window: how it is found, where it sits, how long it stays
 * and what its two buttons do. The fixture puts one bar in a shown window, and the tests call
 * showMessage and then watch visibility, the dismissed signal and the action's run count. Messages
 * without an action end by a timer, while those with one wait for a button. The timing tests use
 * real milliseconds, so their waits are chosen around one short duration.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/material_button.h"
#include "views/widgets/message_bar.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using orvale::MaterialButton;
using orvale::MessageBar;
using orvale::test::applyTheme;

namespace {

// Milliseconds. Some tests wait kShort - 50 to look at the bar before it goes, so the value must
// stay well above 50.
constexpr int kShort = 150;

struct MessageBarTest : ::testing::Test {
    MessageBarTest() {
        auto* layout = new QVBoxLayout(&window);
        screen = new QLabel(QStringLiteral("画面"), &window);
        layout->addWidget(screen);
        // The bar is a child of the window but is not added to the layout, so it has to place
        // itself and follow resizes on its own.
        bar = new MessageBar(&window);
        window.resize(800, 600);
        window.show();
    }

    MaterialButton* action() const {
        // Looked up by object name at each call; the result is null if the bar has no such button.
        return bar->findChild<MaterialButton*>(QStringLiteral("messageBarAction"));
    }
    MaterialButton* close() const {
        return bar->findChild<MaterialButton*>(QStringLiteral("messageBarClose"));
    }

    QWidget window;
    QLabel* screen = nullptr;
    MessageBar* bar = nullptr;
};

TEST_F(MessageBarTest, ofFindsTheBarOfTheWindowAlsoFromItsDialogs) {
    EXPECT_EQ(MessageBar::of(screen), bar);
    EXPECT_EQ(MessageBar::of(&window), bar);
    // The dialog is a window of its own, but its parent is the fixture's window, so the search has
    // to go on past the dialog to find the bar.
    QDialog dialog(&window);
    auto* inDialog = new QLabel(&dialog);
    EXPECT_EQ(MessageBar::of(inDialog), bar);
    QWidget elsewhere;
    EXPECT_EQ(MessageBar::of(&elsewhere), nullptr);
}

TEST_F(MessageBarTest, showsAtTheBottomCentreWithItsTextAndFollowsResize) {
    bar->showMessage(QStringLiteral("設定を保存しました。"), MessageBar::successColor());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("設定を保存しました。"));
    EXPECT_FALSE(action()->isVisible());
    EXPECT_TRUE(close()->isVisible());
    const auto expectCentredAtBottom = [&] {
        const QRect g = bar->geometry();
        EXPECT_NEAR(g.center().x(), window.width() / 2, 1);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge.
        // With a window 600 high, bottom() must be 583: 583 + 1 + 16 = 600.
        EXPECT_EQ(g.bottom() + 1 + 16, window.height());
        // A margin of 16 on both sides makes 32, so in the 400 wide window the bar may be at most
        // 368 wide.
        EXPECT_LE(g.width(), window.width() - 32);
    };
    expectCentredAtBottom();
    window.resize(400, 300);
    expectCentredAtBottom();
    // Stays above a screen added later over the whole window.
    auto* later = new QLabel(&window);
    later->setGeometry(window.rect());
    later->show();
    // childAt() gives the topmost visible child at the point, which may be the bar itself or a
    // label or button inside it.
    QWidget* top = window.childAt(bar->geometry().center());
    EXPECT_TRUE(top == bar || bar->isAncestorOf(top));
}

TEST_F(MessageBarTest, hidesAfterItsDurationAndReportsIt) {
    QSignalSpy dismissed(bar, &MessageBar::dismissed);
    QElapsedTimer clock;
    // Started before the message is shown, so the measured time cannot come out shorter than the
    // bar's own.
    clock.start();
    bar->showMessage(QStringLiteral("保存しました"), MessageBar::infoColor(), kShort);
    QTest::qWait(kShort - 50);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(dismissed.wait(1000));
    EXPECT_GE(clock.elapsed(), kShort);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(MessageBarTest, aNewMessageReplacesTheShownOneAndRestartsTheTiming) {
    QSignalSpy dismissed(bar, &MessageBar::dismissed);
    bar->showMessage(QStringLiteral("一つ目"), MessageBar::infoColor(), kShort);
    // About 100 of the 150 ms pass before the second message. The first timer would end some 50 ms
    // later, so a bar still visible after the next 100 ms shows that the timing began anew.
    QTest::qWait(kShort - 50);
    QElapsedTimer clock;
    clock.start();
    bar->showMessage(QStringLiteral("二つ目"), MessageBar::failureColor(), kShort);
    EXPECT_EQ(bar->text(), QStringLiteral("二つ目"));
    EXPECT_EQ(bar->background(), MessageBar::failureColor());
    QTest::qWait(100);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(dismissed.wait(1000));
    EXPECT_GE(clock.elapsed(), kShort);
    // The replaced message must not report its own dismissal; one signal covers both.
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(MessageBarTest, withAnActionItStaysUntilPressedThenRunsItOnceAndHides) {
    int runs = 0;
    bar->showMessage(QStringLiteral("ログをエクスポートしました: /tmp/a.txt"), MessageBar::successColor(),
                     kShort, MessageBar::Action{QStringLiteral("フォルダを開く"), [&runs] { ++runs; }});
    ASSERT_TRUE(action()->isVisible());
    EXPECT_EQ(action()->text(), QStringLiteral("フォルダを開く"));
    // Waits 250 ms against a duration of 150: with an action set, the duration given must not hide
    // the bar.
    QTest::qWait(kShort + 100);
    EXPECT_TRUE(bar->isVisible());

    QSignalSpy dismissed(bar, &MessageBar::dismissed);
    QTest::mouseClick(action(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    // The hidden button is clicked from code, and the count stays at 1, so the action must be gone
    // once it has run.
    action()->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(MessageBarTest, closeDismissesWithoutRunningTheAction) {
    int runs = 0;
    bar->showMessage(QStringLiteral("確認"), MessageBar::infoColor(), kShort,
                     MessageBar::Action{QStringLiteral("開く"), [&runs] { ++runs; }});
    QSignalSpy dismissed(bar, &MessageBar::dismissed);
    QTest::mouseClick(close(), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(runs, 0);
}

TEST_F(MessageBarTest, anActionThatShowsANewMessageKeepsItShown) {
    // The action itself calls showMessage on the same bar. If the bar hid itself after running the
    // action, this new message would vanish with it.
    const auto showNext = [this] {
        bar->showMessage(QStringLiteral("開けませんでした"), MessageBar::failureColor());
    };
    bar->showMessage(QStringLiteral("完了"), MessageBar::successColor(), kShort,
                     MessageBar::Action{QStringLiteral("開く"), showNext});
    QTest::mouseClick(action(), Qt::LeftButton);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("開けませんでした"));
    // The second message carries no action, so the button left from the first must be hidden.
    EXPECT_FALSE(action()->isVisible());
}

TEST_F(MessageBarTest, textIsReadableOnEachBackgroundAndFailureFollowsTheTheme) {
    // Shows a message on the given background and returns the text colour the bar chose for it,
    // read from the label's palette.
    const auto inkOn = [this](const QColor& background) {
        bar->showMessage(QStringLiteral("文字"), background);
        return bar->findChild<QLabel*>(QStringLiteral("messageBarText"))
            ->palette()
            .color(QPalette::WindowText);
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        EXPECT_EQ(MessageBar::failureColor(), orvale::colorSchemeFor(dark).error);
        for (const QColor& background : {MessageBar::successColor(), MessageBar::failureColor(),
                                         MessageBar::infoColor(), QColor(Qt::black), QColor(Qt::white)}) {
            SCOPED_TRACE(background.name().toStdString());
            const QColor ink = inkOn(background);
            // Lightness runs from 0 to 255. On black the ink must therefore reach at least 100,
            // and on white it may be at most 155.
            EXPECT_GE(std::abs(ink.lightness() - background.lightness()), 100);
        }
    }
    // Checked while the light theme from the last round is still in force.
    EXPECT_EQ(MessageBar::successColor(), QColor(0x6E, 0xE7, 0xB7));
    applyTheme(true);
}

} // namespace
