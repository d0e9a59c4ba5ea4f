#include "views/main_layout.h"
#include "views/main_window.h"
#include "views/navigation_item.h"
#include "views/version_label.h"
#include "views/widgets/message_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// The window as start-up makes it, with the layout as its content.
class MainLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_layout = new MainLayout(m_window);
        m_window.setContent(m_layout);
        m_window.prepare();
        m_window.showAndFocus();
        // The tests read isVisible(), which is true only when the parents are shown as well, so
        // nothing can be checked before the window is up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    void clickItem(int index) { QTest::mouseClick(m_layout->navigationItem(index), Qt::LeftButton); }
    QString shownTitle() const {
        // Reads the title from the page that selectedIndex() names, so an index that moved without
        // its page would give the wrong text. The page must hold a label named pageTitle, because
        // the lookup is not checked for null.
        return m_layout->page(m_layout->selectedIndex())
            ->findChild<QLabel*>(QStringLiteral("pageTitle"))
            ->text();
    }

    MainWindow m_window;
    MainLayout* m_layout = nullptr;
};

TEST_F(MainLayoutTest, theSidebarShowsOnePageAtATimeAndMarksItsItem) {
    const QString titles[] = {QStringLiteral("タスク一覧"), QStringLiteral("実行履歴ログ"),
                              QStringLiteral("環境設定"), QStringLiteral("アプリ更新")};
    EXPECT_EQ(m_layout->selectedIndex(), 0);
    // Page 0 is selected at the start, so beginning with 2 and ending with 0 makes each click a
    // real change of page.
    for (const int index : {2, 1, 3, 0}) {
        clickItem(index);
        EXPECT_EQ(m_layout->selectedIndex(), index);
        EXPECT_EQ(shownTitle(), titles[index]);
        EXPECT_EQ(m_layout->navigationItem(index)->text(), titles[index]);
        for (int other = 0; other < 4; ++other) {
            EXPECT_EQ(m_layout->page(other)->isVisible(), other == index) << index << " " << other;
            EXPECT_EQ(m_layout->navigationItem(other)->isSelected(), other == index);
        }
    }
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Orvale"));
}

TEST_F(MainLayoutTest, pagesStayAliveWithWhatWasTypedWhileOthersAreShown) {
    QWidget* taskList = m_layout->page(0);
    auto* search = new QLineEdit(taskList);
    // Qt does not show a child added to a parent that is already visible, so the field needs its
    // own show().
    search->show();
    QTest::keyClicks(search, QStringLiteral("backup"));
    clickItem(2);
    // Hiding the page hides the field with it, but the field keeps its own shown state. That is
    // why it is visible again after the return to page 0 without another show().
    EXPECT_FALSE(search->isVisible());
    clickItem(0);
    EXPECT_EQ(m_layout->page(0), taskList);
    EXPECT_EQ(search->text(), QStringLiteral("backup"));
    EXPECT_TRUE(search->isVisible());
}

TEST_F(MainLayoutTest, aPagesScreenTakesItsPlaceholdersPlaceWithoutChangingTheShownPage) {
    clickItem(1);
    auto* screen = new QLineEdit;
    m_layout->setPage(2, screen);
    EXPECT_EQ(m_layout->page(2), screen);
    // Page 1 is selected while page 2 is replaced, so the new screen has to stay hidden until its
    // own item is clicked.
    EXPECT_EQ(m_layout->selectedIndex(), 1);
    EXPECT_FALSE(screen->isVisible());
    clickItem(2);
    EXPECT_TRUE(screen->isVisible());
}

// A start lays out only the page on screen: the others are built on their first visit, once, and kept.
TEST_F(MainLayoutTest, aBuiltPageIsMadeWhenFirstShownOrAskedForAndThenKept) {
    int settingsBuilt = 0;
    int updateBuilt = 0;
    m_layout->setPageBuilder(2, [&settingsBuilt] {
        ++settingsBuilt;
        return new QLineEdit;
    });
    m_layout->setPageBuilder(3, [&updateBuilt] {
        ++updateBuilt;
        return new QLineEdit;
    });
    EXPECT_EQ(settingsBuilt, 0);
    clickItem(2);
    ASSERT_EQ(settingsBuilt, 1);
    QWidget* settings = m_layout->page(2);
    EXPECT_NE(qobject_cast<QLineEdit*>(settings), nullptr);
    EXPECT_TRUE(settings->isVisible());
    clickItem(0);
    clickItem(2);
    EXPECT_EQ(settingsBuilt, 1);
    EXPECT_EQ(m_layout->page(2), settings);
    EXPECT_EQ(updateBuilt, 0);
    EXPECT_NE(qobject_cast<QLineEdit*>(m_layout->page(3)), nullptr);
    EXPECT_EQ(updateBuilt, 1);
    EXPECT_EQ(m_layout->selectedIndex(), 2);
}

TEST_F(MainLayoutTest, theUpdateDotsAndTheVersionFollowTheUpdateState) {
    VersionLabel* version = m_layout->versionLabel();
    // Before the version is known the label is empty and still opens the update page.
    EXPECT_EQ(version->text(), QString());
    // An empty label could shrink to nothing; it needs some height for the click below to have a
    // target.
    EXPECT_GT(version->height(), 0);
    QTest::mouseClick(version, Qt::LeftButton);
    EXPECT_EQ(m_layout->selectedIndex(), 3);

    m_layout->setUpdateState(true, QStringLiteral("1.4.0"));
    EXPECT_EQ(version->text(), QStringLiteral("v1.4.0"));
    EXPECT_TRUE(version->isDotShown());
    EXPECT_TRUE(m_layout->navigationItem(3)->isDotShown());
    for (const int other : {0, 1, 2})
        EXPECT_FALSE(m_layout->navigationItem(other)->isDotShown());

    // The version stays the same and only the flag changes, which shows that the dots follow the
    // flag and not the text.
    m_layout->setUpdateState(false, QStringLiteral("1.4.0"));
    EXPECT_FALSE(version->isDotShown());
    EXPECT_FALSE(m_layout->navigationItem(3)->isDotShown());
}

TEST_F(MainLayoutTest, everyPageReachesTheWindowsMessageBarAtItsBottom) {
    // Page 0 is the shown one here, so the bar is found from a page that is hidden.
    MessageBar* bar = MessageBar::of(m_layout->page(2));
    ASSERT_NE(bar, nullptr);
    bar->showSuccess(QStringLiteral("設定を保存しました。"));
    EXPECT_TRUE(bar->isVisible());
    const QRect shown = bar->geometry();
    EXPECT_GT(shown.top(), m_window.height() / 2);
    EXPECT_LE(shown.bottom(), m_window.height());
    // Whole-pixel centres can be off by rounding, hence the tolerance of 2.
    EXPECT_NEAR(shown.center().x(), m_window.width() / 2, 2);
}

TEST_F(MainLayoutTest, aDoubleClickOnTheTitleBarMaximisesAndRestores) {
    QWidget* titleBar = m_window.findChild<QWidget*>(QStringLiteral("titleBar"));
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->height(), 40);
    // The same double click is sent twice: the first has to maximise the window, the second to
    // restore it.
    for (const bool maximised : {true, false}) {
        QTest::mouseDClick(titleBar, Qt::LeftButton, {}, QPoint(400, 20));
        EXPECT_EQ(m_window.isMaximized(), maximised);
    }
}

TEST_F(MainLayoutTest, theCloseButtonHidesTheWindowAndKeepsItsPage) {
    clickItem(1);
    QWidget* controls = m_window.findChild<QWidget*>(QStringLiteral("windowControls"));
    ASSERT_NE(controls, nullptr);
    QTest::mouseClick(controls, Qt::LeftButton, {}, QPoint(20, 20)); // the first of the three buttons
    EXPECT_FALSE(m_window.isVisible());

    // The window was hidden and not destroyed, so showing it again brings back the layout with
    // page 1 still selected.
    m_window.showAndFocus();
    EXPECT_EQ(m_layout->selectedIndex(), 1);
    EXPECT_TRUE(m_layout->page(1)->isVisible());
}

} // namespace
