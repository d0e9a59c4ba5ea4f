/*
 * Drives the history dialog for a task that was created and then updated through the provider,
 * which gives the dialog two commits to list. A test starts the dialog as a coroutine, finds its
 * labels and buttons by object name, clicks them, and at the end takes the coroutine's answer:
 * true after a rollback that finished in the open dialog, false when the dialog was closed first.
 * Reading the history and rolling back both finish later, through the event loop, so the tests
 * wait for a state before they check it.
 */
#include "views/dialogs/task_history_dialog.h"

#include "fixtures/provider_setup.h"
#include "fixtures/sample_task.h"
#include "views/dialogs/message_dialog.h"
#include "views/main_window.h"
#include "views/widgets/commit_message_diff_view.h"
#include "views/widgets/material_button.h"
#include "views/widgets/message_bar.h"

#include "fixtures/shown_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

// A task created and then edited once, each change committed by the state holder into a real repository.
class TaskHistoryDialogTest : public ::testing::Test {
protected:
    // The order of the two changes matters: the older commit, index 1 in the dialog, holds "echo
    // first" and the newer one, index 0, "echo second". Rolling back to index 1 therefore shows in
    // the command.
    void SetUp() override {
        qputenv("ORVALE_QUIET", "1");
        m_setup.load({});
        Task task = orvale::test::sampleTask(QStringLiteral("h"), QStringLiteral("echo first"));
        task.name = QStringLiteral("履歴のあるタスク");
        task.cronExpression = QStringLiteral("0 3 1 1 *");
        awaitTask(m_setup.provider.createTask(task));
        task.command = QStringLiteral("echo second");
        awaitTask(m_setup.provider.updateTask(task));
        m_window.resize(900, 700);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override { qunsetenv("ORVALE_QUIET"); }

    // Opens the dialog and waits until its history is read.
    TaskHistoryDialog* open() {
        // A QCoro task starts running as soon as it is called, so the dialog can be looked up
        // right after this statement. The fixture keeps the task because its answer is awaited
        // only after the test has worked in the dialog.
        m_opening = std::make_unique<QCoro::Task<bool>>(
            TaskHistoryDialog::openFor(&m_window, m_setup.provider, m_setup.provider.tasks().value(0)));
        auto* dialog = m_window.findChild<TaskHistoryDialog*>();
        // Null comes back both when no dialog was made and when the history takes longer than ten
        // seconds, so callers need one null check.
        if (dialog && !QTest::qWaitFor([&] { return !dialog->isLoading(); }, 10000))
            return nullptr;
        return dialog;
    }
    // The "戻す" buttons of the open dialog, newest commit first.
    static QList<MaterialButton*> rollbackButtons(TaskHistoryDialog* dialog) {
        return dialog->findChildren<MaterialButton*>(QStringLiteral("rollbackButton"));
    }
    // Presses "戻す" and returns the question it asks.
    static MessageDialog* askToRollBack(MaterialButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        return orvale::test::shownDialog<MessageDialog>();
    }
    QStringList shownMessages(TaskHistoryDialog* dialog) const {
        QStringList messages;
        for (CommitMessageDiffView* view :
             dialog->findChildren<CommitMessageDiffView*>(QStringLiteral("commitMessage")))
            messages.append(view->title());
        return messages;
    }

    // Declared first and so destroyed last, after the window and the coroutine that work with its
    // provider.
    orvale::test::ProviderSetup m_setup;
    MainWindow m_window;
    std::unique_ptr<QCoro::Task<bool>> m_opening;
};

TEST_F(TaskHistoryDialogTest, listsTheCommitsNewestFirstWithDateAuthorAndShortHash) {
    TaskHistoryDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyTitle"))->text(),
              QStringLiteral("変更履歴: 履歴のあるタスク"));
    const QStringList messages = shownMessages(dialog);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("の設定更新"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("の新規追加"))) << messages[1].toStdString();
    const GitHistoryItem& newest = dialog->history()[0];
    // The first subtitle must belong to the first history item; of the hash only the first eight
    // characters are shown.
    EXPECT_EQ(dialog->findChildren<QLabel*>(QStringLiteral("commitSubtitle"))[0]->text(),
              newest.date + QStringLiteral(" by ") + newest.author + QStringLiteral("\nCommit: ") +
                  newest.hash.left(8));
    QTest::mouseClick(dialog->findChild<MaterialButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    // Awaiting moves the task out of m_opening, so a test can take the answer once per opening.
    EXPECT_FALSE(QCoro::waitFor(std::move(*m_opening)));
}

TEST_F(TaskHistoryDialogTest, aRollbackRunsOnlyAfterYesAndClosesTheDialogWithSuccess) {
    TaskHistoryDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const QList<MaterialButton*> buttons = rollbackButtons(dialog);
    ASSERT_EQ(buttons.size(), 2);
    MessageDialog* question = askToRollBack(buttons[1]);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("バージョンのロールバック確認"));
    // Only the beginning is compared; whatever the question says after the date is left open.
    EXPECT_TRUE(
        question->findChild<QLabel*>(QStringLiteral("messageDialogText"))
            ->text()
            .startsWith(
                QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") +
                dialog->history()[1].message + QStringLiteral("\n日時: ") + dialog->history()[1].date));
    // The first pass answers the question already open with the cancel button; the second has to
    // ask again and answers with Enter. Both must leave the task as it is and the dialog open.
    for (const bool byEnter : {false, true}) {
        if (byEnter) {
            question = askToRollBack(buttons[1]);
            ASSERT_NE(question, nullptr);
            orvale::test::pressEnter(question); // the safe answer
        } else {
            QTest::mouseClick(question->findChild<MaterialButton*>(QStringLiteral("messageDialogCancel")),
                              Qt::LeftButton);
        }
        // Gives a rollback started by mistake time to show before the command is checked.
        QTest::qWait(100);
        EXPECT_EQ(m_setup.provider.tasks()[0].command, QStringLiteral("echo second")) << byEnter;
        EXPECT_TRUE(dialog->isVisible());
    }

    question = askToRollBack(buttons[1]);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<MaterialButton*>(QStringLiteral("messageDialogConfirm"))->text(),
              QStringLiteral("ロールバック実行"));
    QTest::mouseClick(question->findChild<MaterialButton*>(QStringLiteral("messageDialogConfirm")),
                      Qt::LeftButton);
    // Waiting for isReady puts a limit on the rollback, and on failure the dialog's own message is
    // printed. Awaiting the task directly would have no such limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_opening->isReady(); }, 10000))
        << dialog->findChild<MessageBar*>()->text().toStdString();
    EXPECT_TRUE(QCoro::waitFor(std::move(*m_opening)));
    EXPECT_EQ(m_setup.provider.tasks()[0].command, QStringLiteral("echo first"));
    // Reads the stored file as well, since the provider's list alone would not prove that the
    // rollback was saved.
    EXPECT_EQ(awaitTask(m_setup.storage.loadTasks())[0].command, QStringLiteral("echo first"));
    EXPECT_EQ(MessageBar::of(&m_window)->text(), QStringLiteral("ロールバックが成功しました。"));
}

TEST_F(TaskHistoryDialogTest, aRollbackUnderWayShowsItIsBusyAndReportsItsEndAfterTheDialogClosed) {
    TaskHistoryDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const QList<MaterialButton*> buttons = rollbackButtons(dialog);
    ASSERT_EQ(buttons.size(), 2);
    MessageDialog* question = askToRollBack(buttons[1]);
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<MaterialButton*>(QStringLiteral("messageDialogConfirm")),
                      Qt::LeftButton);
    // The checks below run without returning to the event loop, so the rollback cannot end between
    // this wait and them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isRollingBack(); }, 5000));
    EXPECT_TRUE(dialog->findChild<QProgressBar*>(QStringLiteral("rollbackBusy"))->isVisible());
    for (MaterialButton* button : buttons)
        EXPECT_FALSE(button->isEnabled());

    // Closing the dialog does not cancel the rollback: the opening answers false at once, while
    // the success message later appears in the window's bar.
    dialog->reject();
    EXPECT_FALSE(QCoro::waitFor(std::move(*m_opening)));
    MessageBar* bar = MessageBar::of(&m_window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 10000));
    EXPECT_EQ(bar->text(), QStringLiteral("ロールバックが成功しました。"));
    EXPECT_EQ(m_setup.provider.tasks()[0].command, QStringLiteral("echo first"));
}

TEST_F(TaskHistoryDialogTest, aTaskWithoutCommitsShowsThatThereIsNoHistory) {
    // A task the repository has never seen: stored behind the state holder's back.
    Task unseen = orvale::test::sampleTask(QStringLiteral("unseen"), QStringLiteral("true"));
    // open() takes the provider's first task, so this test has to call the dialog itself.
    m_opening =
        std::make_unique<QCoro::Task<bool>>(TaskHistoryDialog::openFor(&m_window, m_setup.provider, unseen));
    auto* dialog = m_window.findChild<TaskHistoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 10000));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyMessage"))->text(),
              QStringLiteral("変更履歴はありません。"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("historyMessage"))->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(*m_opening)));
}

} // namespace
