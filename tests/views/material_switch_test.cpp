/*
 * Checks how the switch toggles, what it reports and how its track is painted. A signal spy
 * separates changes made by the user, which emit clicked with the new state, from setChecked,
 * which stays silent. The colour test renders the switch and compares one pixel of the track with
 * the scheme of the theme applied just before.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/material_switch.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using orvale::colorSchemeFor;
using orvale::MaterialSwitch;
using orvale::test::applyTheme;

namespace {

QColor pixelAt(QWidget& widget, QPoint point) {
    // Renders the widget afresh at each call, so it shows the present state and theme even if the
    // widget is not on screen.
    return widget.grab().toImage().pixelColor(point);
}

TEST(MaterialSwitchTest, clickAndSpaceToggleAndReportTheNewState) {
    MaterialSwitch toggle;
    toggle.show();
    QSignalSpy clicked(&toggle, &MaterialSwitch::clicked);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    // Return is not a toggle key: the state stays off and the spy count below stays at 2.
    QTest::keyClick(&toggle, Qt::Key_Return);
    EXPECT_FALSE(toggle.isChecked());

    ASSERT_EQ(clicked.count(), 2);
    // The signal carries the state after the toggle: true for the mouse click, then false for
    // Space.
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    EXPECT_FALSE(clicked.at(1).at(0).toBool());
}

TEST(MaterialSwitchTest, settingTheStateOrClickingWhenDisabledEmitsNothing) {
    MaterialSwitch toggle;
    toggle.show();
    QSignalSpy clicked(&toggle, &MaterialSwitch::clicked);

    // Switched on from code first, so the later click on the disabled switch would be seen as a
    // change to off.
    toggle.setChecked(true);
    EXPECT_TRUE(toggle.isChecked());
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(clicked.count(), 0);
}

TEST(MaterialSwitchTest, sizeIsTheTrackAndCompactIsSmaller) {
    MaterialSwitch toggle;
    EXPECT_EQ(toggle.sizeHint(), QSize(52, 32));
    toggle.setCompact(true);
    EXPECT_EQ(toggle.sizeHint(), QSize(40, 24));
}

TEST(MaterialSwitchTest, trackIsPrimaryWhenOnAndFollowsTheTheme) {
    MaterialSwitch toggle;
    toggle.resize(toggle.sizeHint());
    // On the track's middle line, clear of the thumb on the other side.
    const QPoint leftOfTheOnThumb(10, 16);
    // The track is 52 wide and 32 high, so y = 16 is its middle line and x = 42 mirrors the other
    // point: 52 - 10.
    const QPoint rightOfTheOffThumb(42, 16);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        toggle.setChecked(true);
        EXPECT_EQ(pixelAt(toggle, leftOfTheOnThumb), colorSchemeFor(dark).primary);
        toggle.setChecked(false);
        EXPECT_EQ(pixelAt(toggle, rightOfTheOffThumb), colorSchemeFor(dark).surfaceContainerHighest);
    }
    // The loop ends on the light theme, so the dark one is put back for the tests that follow.
    applyTheme(true);
}

} // namespace
