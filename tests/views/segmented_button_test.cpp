#include "fixtures/apply_theme.h"
#include "views/widgets/segmented_button.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using orvale::colorSchemeFor;
using orvale::SegmentedButton;
using orvale::test::applyTheme;

namespace {

struct SegmentedButtonTest : ::testing::Test {
    SegmentedButtonTest() {
        segments.addSegment(QStringLiteral("すべて"));
        segments.addSegment(QStringLiteral("成功"), QStringLiteral("check_circle"));
        segments.addSegment(QStringLiteral("失敗"), QStringLiteral("error"));
        segments.resize(segments.sizeHint());
        segments.show();
    }

    void click(int index) {
        QTest::mouseClick(&segments, Qt::LeftButton, {}, segments.segmentRect(index).center());
    }

    SegmentedButton segments;
};

TEST_F(SegmentedButtonTest, firstIsCurrentAndSegmentsShareTheWidthInOrder) {
    EXPECT_EQ(segments.count(), 3);
    EXPECT_EQ(segments.currentIndex(), 0);
    EXPECT_EQ(segments.label(2), QStringLiteral("失敗"));
    EXPECT_EQ(segments.sizeHint().height(), 40);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segments.segmentRect(i).left(), segments.width() * i / 3);
        EXPECT_EQ(segments.segmentRect(i).height(), segments.height());
    }
}

TEST_F(SegmentedButtonTest, clickingASegmentSelectsItAndEmitsOnlyOnChange) {
    QSignalSpy changed(&segments, &SegmentedButton::currentIndexChanged);
    click(2);
    click(2);
    click(1);
    EXPECT_EQ(segments.currentIndex(), 1);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 1);
}

TEST_F(SegmentedButtonTest, arrowKeysMoveTheSelectionWithinTheRow) {
    QSignalSpy changed(&segments, &SegmentedButton::currentIndexChanged);
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_Left, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2},
        {Qt::Key_Left, 1}, {Qt::Key_Home, 0},  {Qt::Key_End, 2},
    };
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(&segments, key);
        EXPECT_EQ(segments.currentIndex(), expected);
    }
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(SegmentedButtonTest, settingTheIndexEmitsNothingAndIgnoresOutOfRange) {
    QSignalSpy changed(&segments, &SegmentedButton::currentIndexChanged);
    segments.setCurrentIndex(2);
    segments.setCurrentIndex(3);
    segments.setCurrentIndex(-1);
    EXPECT_EQ(segments.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SegmentedButtonTest, selectedSegmentIsFilledWithTheThemesSecondaryContainer) {
    segments.setCurrentIndex(1);
    // Near the bottom of each segment's middle: below the label, inside the outline.
    const auto fillOf = [&](int index) {
        const QRect area = segments.segmentRect(index);
        return segments.grab().toImage().pixelColor(area.center().x(), area.bottom() - 4);
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        EXPECT_EQ(fillOf(1), colorSchemeFor(dark).secondaryContainer);
        EXPECT_NE(fillOf(0), colorSchemeFor(dark).secondaryContainer);
    }
    applyTheme(true);
}

// Each segment is a radio button of its own for a screen reader: its label, checked while current, and a
// press that chooses it as a click does.
TEST_F(SegmentedButtonTest, eachSegmentIsAnAccessibleRadioButtonThatCanBePressed) {
    segments.setAccessibleName(QStringLiteral("状態で絞り込み"));
    QSignalSpy changed(&segments, &SegmentedButton::currentIndexChanged);
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(&segments);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(QAccessible::Name), QStringLiteral("状態で絞り込み"));
    ASSERT_EQ(control->childCount(), 3);
    const auto checkedNames = [&] {
        QStringList names;
        for (int i = 0; i < control->childCount(); ++i) {
            QAccessibleInterface* segment = control->child(i);
            EXPECT_EQ(segment->role(), QAccessible::RadioButton);
            EXPECT_EQ(control->indexOfChild(segment), i);
            EXPECT_EQ(segment->parent(), control);
            EXPECT_TRUE(segment->state().checkable);
            if (segment->state().checked)
                names.append(segment->text(QAccessible::Name));
        }
        return names;
    };
    EXPECT_EQ(checkedNames(), QStringList{QStringLiteral("すべて")});

    QAccessibleInterface* failed = control->child(2);
    EXPECT_EQ(failed->text(QAccessible::Name), QStringLiteral("失敗"));
    EXPECT_EQ(failed->rect(),
              QRect(segments.mapToGlobal(segments.segmentRect(2).topLeft()), segments.segmentRect(2).size()));
    const QPoint middle = failed->rect().center();
    EXPECT_EQ(control->childAt(middle.x(), middle.y()), failed);
    ASSERT_NE(failed->actionInterface(), nullptr);
    EXPECT_EQ(failed->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    failed->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(segments.currentIndex(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(checkedNames(), QStringList{QStringLiteral("失敗")});

    segments.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&segments));
    segments.setFocus();
    EXPECT_EQ(control->focusChild(), failed);
    EXPECT_TRUE(failed->state().focused);
    segments.setEnabled(false);
    control->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(segments.currentIndex(), 2);
}

} // namespace
