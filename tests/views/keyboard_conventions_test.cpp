/*
 * Checks how the application answers the keyboard: which keys press a control, when the focus ring
 * is painted and in what contrast, how Esc works in the search field, and how the date picker is
 * left and named. Key events go to real, active windows, because focus depends on the window being
 * active. The ring is tested twice, once as colours by contrast ratio and once as pixels counted
 * in a grab of the window.
 */
#include "views/widgets/keyboard_conventions.h"

#include "fixtures/apply_theme.h"
#include "fixtures/contrast_ratio.h"
#include "fixtures/shown_dialog.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/date_time.h"
#include "views/dialogs/date_time_picker_dialog.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/search_field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace orvale;
using orvale::test::applyTheme;

namespace {

// A window with a row of controls, active, so keys arrive as they do on screen.
struct ControlsWindow {
    ControlsWindow() {
        field = new QLineEdit(&window);
        filled = new MaterialButton(QStringLiteral("作成する"), MaterialButton::Variant::Filled, &window);
        check = new QCheckBox(QStringLiteral("有効"), &window);
        auto* row = new QHBoxLayout(&window);
        // Margins and spacing of 24 leave room for the 6 pixel band that ringPixels() reads around
        // a control. Two neighbouring bands take 12 pixels, so one control's ring is not counted
        // as another's.
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(24);
        row->addWidget(field);
        row->addWidget(filled);
        row->addWidget(check);
        window.resize(600, 100);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Moves the focus with Tab, as a person does, until the control has it.
    void tabTo(QWidget* control) {
        // Each call starts from the field, wherever the focus was. If the control is the field
        // itself, the loop ends at once and no key is pressed.
        field->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 4 && QApplication::focusWidget() != control; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A broken tab order fails here after at most four presses instead of looping forever. The
        // assertion leaves only this helper, so the test goes on.
        ASSERT_EQ(QApplication::focusWidget(), control);
    }
    // How many pixels of the focus-ring colour lie in the band just around a control, or just inside it.
    int ringPixels(QWidget* control, bool inside) {
        const QImage shot = window.grab().toImage();
        // The grab is of the whole window, so the control's corner is translated into the window's
        // coordinates.
        const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
        // Outside, the band is the control grown by 6 pixels with the control itself cut out.
        // Inside, it is the outer 5 pixels of the control: for one of 100 x 40, the hole left
        // uncounted is 90 x 30.
        const QRect band = inside ? area : area.adjusted(-6, -6, 6, 6);
        const QRect hole = inside ? area.adjusted(5, 5, -5, -5) : area;
        const QColor ring = Theme::scheme().focusRing;
        int count = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) {
                if (hole.contains(x, y))
                    continue;
                const QColor pixel = shot.pixelColor(x, y);
                // Smoothed edges blend the colour a little, so the three channel differences may
                // add up to 23. Differences of 8, 8 and 7 still count; 8, 8 and 8 do not.
                if (std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green()) +
                        std::abs(pixel.blue() - ring.blue()) <
                    24)
                    ++count;
            }
        return count;
    }

    // Parent of the three controls below, which it deletes; the pointers own nothing.
    QWidget window;
    QLineEdit* field;
    MaterialButton* filled;
    QCheckBox* check;
};

TEST(KeyboardConventionsTest, enterAndSpacePressAFocusedButtonButEnterLeavesACheckBox) {
    ControlsWindow controls;
    QSignalSpy pressed(controls.filled, &QAbstractButton::clicked);
    controls.tabTo(controls.filled);
    QTest::keyClick(controls.filled, Qt::Key_Return);
    // The Enter key of the number pad is a key code of its own, apart from Return, and needs its
    // own check.
    QTest::keyClick(controls.filled, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(controls.filled, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 3);

    controls.tabTo(controls.check);
    // Return would submit a form elsewhere, so it must not silently tick the box; Space does that.
    QTest::keyClick(controls.check, Qt::Key_Return);
    EXPECT_FALSE(controls.check->isChecked());
    QTest::keyClick(controls.check, Qt::Key_Space);
    EXPECT_TRUE(controls.check->isChecked());
}

// The ring is two lines, the focus colour outside and the surface colour inside: they differ clearly from
// each other, and on any surface or filled control one of them stands out at the 3:1 that WCAG asks of a
// focus indicator.
TEST(KeyboardConventionsTest, theRingStandsOutOnEverySurfaceAndOnFilledControlsInBothThemes) {
    for (const bool dark : {true, false}) {
        const ColorScheme s = colorSchemeFor(dark);
        // The two lines of the ring against each other, before either is measured against what
        // lies under it.
        EXPECT_GE(test::contrastRatio(s.focusRing, s.surface), 3.0) << dark;
        for (const QColor& under :
             {s.surface, s.surfaceContainerLowest, s.surfaceContainerLow, s.surfaceContainer,
              s.surfaceContainerHigh, s.surfaceContainerHighest, s.primary, s.primaryContainer,
              s.secondaryContainer, s.error, s.errorContainer, s.inverseSurface})
            EXPECT_GE(
                std::max(test::contrastRatio(s.focusRing, under), test::contrastRatio(s.surface, under)), 3.0)
                << dark << " " << under.name().toStdString();
    }
}

TEST(KeyboardConventionsTest, aControlFocusedByKeyboardShowsTheRingInBothThemes) {
    for (const bool dark : {true, false}) {
        applyTheme(dark);
        ControlsWindow controls;
        // Focus gained by mouse in a new window that has seen no key: no ring at all is expected,
        // hence exactly 0.
        controls.field->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(controls.ringPixels(controls.field, false), 0) << dark;

        controls.tabTo(controls.filled);
        // No key is pressed here, since tabTo() begins at the field. The ring is expected because
        // of the Tab that went to the button just before.
        controls.tabTo(controls.field);
        EXPECT_GT(controls.ringPixels(controls.field, false), 100) << dark;
        // The filled button paints the same ring inside its own shape.
        controls.tabTo(controls.filled);
        // The ring must move with the focus and leave nothing behind on the field.
        EXPECT_EQ(controls.ringPixels(controls.field, false), 0) << dark;
        EXPECT_GT(controls.ringPixels(controls.filled, true), 100) << dark;
    }
    // The loop ends on the light theme; the dark one is put back.
    applyTheme(true);
}

TEST(KeyboardConventionsTest, escClearsTheSearchThenLeavesIt) {
    QWidget window;
    auto* search = new SearchField(&window);
    // Gives the focus somewhere to go when the second Esc leaves the search.
    auto* next = new QLineEdit(&window);
    auto* row = new QHBoxLayout(&window);
    row->addWidget(search);
    row->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("backup"));

    // With text in the field, Esc empties it and the focus stays; only with the field already
    // empty does the next Esc move on.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), next);
}

// The date picker, opened over a window as the editor opens it.
class DatePickerKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner.show();
        // A fixed moment, so the test does not depend on the day it runs.
        const DateTime now(2030, 5, 6, 7, 8);
        // pick() answers when the dialog is finished, so its task is kept for the length of the
        // test and not awaited.
        m_picking.emplace(DateTimePickerDialog::pick(&m_owner, now, now));
        m_dialog = test::shownDialog<DateTimePickerDialog>();
        ASSERT_NE(m_dialog, nullptr);
    }
    void TearDown() override {
        // Closes a dialog the test left open. The QPointer is null if it has been deleted
        // meanwhile, or was never found.
        if (m_dialog)
            m_dialog->reject();
    }

    QWidget m_owner;
    std::optional<QCoro::Task<std::optional<DateTime>>> m_picking;
    QPointer<DateTimePickerDialog> m_dialog;
};

TEST_F(DatePickerKeyboardTest, tabLeavesTheCalendarGrid) {
    m_dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    // The days are drawn by a table view inside Qt's calendar, and it is this inner view that
    // holds the focus.
    auto* grid = m_dialog->findChild<QCalendarWidget*>()->findChild<QTableView*>();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());

    // Left to itself, a table view uses Tab to step from cell to cell, which would trap a keyboard
    // user in the grid.
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus());
    grid->setFocus(Qt::TabFocusReason);
    // Shift+Tab arrives as Backtab with Shift held, so the way back is checked with that key.
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(grid->hasFocus());
}

TEST_F(DatePickerKeyboardTest, theMonthArrowsAreNamedForAssistiveTechnology) {
    QStringList names;
    // Object names that Qt itself gives the two arrow buttons. Should they change, the assertion
    // names the one that was not found.
    for (const char* arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        auto* button = m_dialog->findChild<QToolButton*>(QLatin1String(arrow));
        ASSERT_NE(button, nullptr) << arrow;
        EXPECT_FALSE(button->icon().isNull()) << arrow;
        names << button->accessibleName();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("前の月"), QStringLiteral("次の月")}));
}

} // namespace
