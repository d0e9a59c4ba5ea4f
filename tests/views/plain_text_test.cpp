/*
 * Checks that a task name containing markup is shown as typed wherever it appears. One task is
 * named in markup and a second depends on it, so the name turns up both as a title and as a
 * dependency. The test opens several places in turn in one main window, takes the label from each
 * and applies the same checks to it. Dialogs are closed between places, because the next lookup
 * takes whichever dialog is shown.
 */
#include "fixtures/provider_setup.h"
#include "fixtures/sample_task.h"
#include "fixtures/shown_dialog.h"
#include "views/dialogs/log_detail_dialog.h"
#include "views/dialogs/message_dialog.h"
#include "views/dialogs/task_history_dialog.h"
#include "views/main_window.h"
#include "views/task_edit_screen.h"
#include "views/task_list_view.h"
#include "views/widgets/material_button.h"
#include "views/widgets/task_card.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace orvale;

namespace {

// A QLabel left to detect its format by itself would take this for rich text and draw a bold x.
const QString kMarkup = QStringLiteral("<b>x</b>");

// A task named in markup, and one that follows it, in the main window.
class PlainTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the provider loads its tasks, and removed again in TearDown so that it does
        // not leak into other tests.
        qputenv("ORVALE_QUIET", "1");
        Task named = test::sampleTask(QStringLiteral("m"), QStringLiteral("true"));
        named.name = kMarkup;
        Task follower = test::sampleTask(QStringLiteral("f"), QStringLiteral("true"));
        follower.name = QStringLiteral("後続");
        // The dependency on "m" gives the editor a row that shows the name in markup.
        follower.dependencies = {{QStringLiteral("m"), DependencyRule::success}};
        m_setup.load({named, follower});
        m_window.resize(1150, 768);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override {
        for (QDialog* dialog : m_window.findChildren<QDialog*>())
            if (dialog->isVisible())
                dialog->reject();
        // Runs the event loop for a moment so that closing the dialogs can finish while the window
        // and the provider still exist.
        QTest::qWait(10);
        qunsetenv("ORVALE_QUIET");
    }
    // Returns a copy of the stored task, or a default one if the id is unknown.
    Task task(const QString& id) {
        for (const Task& stored : m_setup.provider.tasks())
            if (stored.id == id)
                return stored;
        return {};
    }

    // Declared before the window and so destroyed after it: the views inside the window are given
    // this provider.
    test::ProviderSetup m_setup;
    MainWindow m_window;
};

TEST_F(PlainTextTest, aNameInMarkupIsShownLiterallyEverywhere) {
    // A null root gives a null label, so a place that failed to open ends in the ASSERT below and
    // not in a crash.
    const auto labelIn = [](QWidget* root, const char* name) {
        return root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    };
    const Task named = task(QStringLiteral("m"));
    const Task follower = task(QStringLiteral("f"));
    // Pairs a description with a function that opens the place and returns its label. The
    // functions capture by reference and run in the loop below, while the locals are still alive.
    const std::vector<std::pair<const char*, std::function<QLabel*()>>> places = {
        {"history dialog title",
         [&] {
             // The window is the dialog's parent, which lets the clean-up loop find it and close
             // it.
             auto* dialog = new TaskHistoryDialog(m_setup.provider, named, &m_window);
             dialog->show();
             return labelIn(dialog, "historyTitle");
         }},
        {"delete question",
         [&] {
             auto* view = new TaskListView(m_setup.provider);
             // Stands in for the editor: it ends at once with no task, as this place needs only
             // the delete button.
             view->setTaskEditor([](TaskEditOptions) -> QCoro::Task<std::optional<Task>> { co_return {}; });
             m_window.setContent(view);
             view->show();
             MaterialButton* remove = nullptr;
             (void)QTest::qWaitFor([&] {
                 // Cards may appear some time after the view, so the search is repeated until a
                 // visible card with this name is found or the wait runs out.
                 for (TaskCard* card : view->findChildren<TaskCard*>())
                     if (card->isVisible() && card->state().task.name == kMarkup)
                         remove = card->findChild<MaterialButton*>(QStringLiteral("deleteButton"));
                 return remove != nullptr;
             });
             if (!remove)
                 return static_cast<QLabel*>(nullptr);
             QTest::mouseClick(remove, Qt::LeftButton);
             return labelIn(test::shownDialog<MessageDialog>(), "messageDialogText");
         }},
        {"log detail title",
         [&] {
             LogDetailDialog::show(&m_window, m_setup.provider, named, std::nullopt);
             return labelIn(test::shownDialog<LogDetailDialog>(), "logDetailTitle");
         }},
        {"dependency row in the editor",
         [&] {
             auto* editor = new TaskEditScreen(m_window, m_setup.provider, {.task = follower});
             editor->show();
             return labelIn(editor, "dependencyRowText");
         }},
    };
    for (const auto& [what, open] : places) {
        SCOPED_TRACE(what);
        QLabel* label = open();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(kMarkup)) << label->text().toStdString();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Drawn as typed: the tags take room, which a bold "x" would not.
        EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(kMarkup));
        // Closed before the next place opens, so that shownDialog cannot pick up a dialog from an
        // earlier one.
        for (QDialog* dialog : m_window.findChildren<QDialog*>())
            if (dialog->isVisible())
                dialog->reject();
        QTest::qWait(10);
    }
}

} // namespace
