/*
 * Checks that a page laid over a window is truly modal: what lies beneath gets no focus, no
 * shortcuts and is not reported to accessibility tools. The first test does this with a small
 * hand-made page, the second with the real task editor over the real task list. Keys go to
 * whichever widget has the focus, so both wait for the window to be active before they press one.
 * After the page goes, the same checks are turned round to show that the content works again.
 */
#include "views/widgets/overlay_page.h"

#include "views/task_edit_screen.h"
#include "views/task_list_view.h"
#include "views/widgets/material_button.h"

#include <QDialog>

#include "views/task_editor_harness.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

bool reportedShowing(QWidget* widget) {
    // Asks the accessibility interface, which is what a screen reader is told, and not the widget
    // itself.
    return !QAccessible::queryAccessibleInterface(widget)->state().invisible;
}

// Presses a key where the keyboard is, as the window system delivers it.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

TEST(OverlayPageTest, coversTheWindowsContentKeepsTabInsideAndGivesTheFocusBack) {
    MainWindow window;
    auto* content = new QWidget;
    auto* search = new QLineEdit(content);
    auto* create = new MaterialButton(QStringLiteral("新規"), MaterialButton::Variant::Filled, content);
    auto* row = new QVBoxLayout(content);
    row->addWidget(search);
    row->addWidget(create);
    // A shortcut acts for the whole window by default, so Ctrl+N typed in the page would reach
    // this one unless the covered content is shut off.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), content);
    QSignalSpy fired(shortcut, &QShortcut::activated);
    window.setContent(content);
    window.resize(900, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // This is the focus that the page must give back when it is hidden.
    search->setFocus();

    auto* page = new OverlayPage(&window);
    auto* first = new QLineEdit(page);
    auto* middle = new MaterialButton(QStringLiteral("保存"), MaterialButton::Variant::Filled, page);
    auto* last = new QLineEdit(page);
    auto* column = new QVBoxLayout(page);
    // The casts give the braced list one element type, which it needs because the controls are of
    // different classes.
    for (QWidget* control :
         {static_cast<QWidget*>(first), static_cast<QWidget*>(middle), static_cast<QWidget*>(last)})
        column->addWidget(control);
    page->show();
    first->setFocus();

    EXPECT_EQ(page->geometry(), window.rect());
    window.resize(1000, 700);
    // The page is in no layout, so it has to follow the window's new size by itself.
    EXPECT_EQ(page->geometry(), window.rect());
    for (QWidget* covered : {static_cast<QWidget*>(search), static_cast<QWidget*>(create)}) {
        EXPECT_FALSE(covered->isVisible());
        EXPECT_FALSE(reportedShowing(covered));
    }
    EXPECT_TRUE(reportedShowing(middle));

    // Tab from the last control wraps to the first, Shift+Tab from the first to the last; nothing beneath.
    last->setFocus();
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    pressKey(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), last);
    for (int i = 0; i < 7; ++i) {
        // Even steps go back and odd ones forward. Going back is sent here as Backtab with Shift
        // held, while the call above sends it without.
        pressKey(i % 2 ? Qt::Key_Tab : Qt::Key_Backtab, i % 2 ? Qt::NoModifier : Qt::ShiftModifier);
        EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget())) << i;
    }
    pressKey(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 0);

    page->hide();
    EXPECT_TRUE(search->isVisible() && reportedShowing(search));
    EXPECT_EQ(QApplication::focusWidget(), search);
    pressKey(Qt::Key_N, Qt::ControlModifier);
    // The shortcut fires now, so the count of 0 above came from the covering page and not from a
    // shortcut that could not work.
    EXPECT_EQ(fired.count(), 1);
}

// The real editor over the real task list, opened and driven by the keyboard.
class ModalEditorTest : public test::TaskEditorHarness {};

TEST_F(ModalEditorTest, theListBeneathTakesNoFocusNoShortcutAndIsNotShowing) {
    auto* list = new TaskListView(m_provider);
    // The list is handed its way of opening an editor, here the real screen over the fixture's
    // window with the same provider.
    list->setTaskEditor([this](TaskEditOptions options) {
        return TaskEditScreen::open(m_window, m_provider, std::move(options));
    });
    m_window.setContent(list);
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    auto* search = list->findChild<QLineEdit*>(QStringLiteral("searchField"));
    search->setFocus();

    pressKey(Qt::Key_N, Qt::ControlModifier);
    // The editor may not be there yet when the key press returns, so its opening is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageOpen(); }));
    TaskEditScreen* editor = screen();
    EXPECT_FALSE(reportedShowing(search));
    EXPECT_FALSE(reportedShowing(list->findChild<MaterialButton*>(QStringLiteral("newTaskButton"))));

    // Round the whole form both ways: every stop is the editor's.
    QSet<QWidget*> stops;
    // 80 steps forward, then 40 back. The stops are collected so that the checks below can tell a
    // walk round the form from a focus stuck on one field.
    for (int i = 0; i < 120; ++i) {
        pressKey(i < 80 ? Qt::Key_Tab : Qt::Key_Backtab, i < 80 ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(editor->isAncestorOf(focused)) << i << " " << focused->metaObject()->className();
        stops.insert(focused);
    }
    EXPECT_TRUE(stops.contains(find<QWidget>(QStringLiteral("saveButton"))));
    EXPECT_TRUE(stops.contains(find<QWidget>(QStringLiteral("cancelButton"))));

    // Both keys belong to the covered list: Ctrl+N could open a second editor and Ctrl+F could
    // pull the focus into the search field. Neither may happen.
    pressKey(Qt::Key_N, Qt::ControlModifier);
    pressKey(Qt::Key_F, Qt::ControlModifier);
    settle();
    EXPECT_EQ(m_window.findChildren<TaskEditScreen*>().size(), 1);
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget()));

    click(QStringLiteral("cancelButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pageOpen(); }));
    EXPECT_TRUE(reportedShowing(search));
    // With the editor closed, Ctrl+F must reach the list again and move the focus to its search
    // field.
    pressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), search);
}

} // namespace
