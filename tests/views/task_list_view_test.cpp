/*
 * Drives a task list page inside a shown main window with mouse and key events, then checks the
 * rows and cards it shows and what the provider and storage hold afterwards. Each test begins with
 * show(), which loads tasks and runs and creates the view; until then the view pointer is null.
 * The editor and the log page are replaced by callbacks that note their arguments, and the editor
 * callback hands back an answer the test has set beforehand. Cards are looked up by task name in
 * the rows the current filter lets through, so a test picks the filter first. Saving, deleting and
 * running finish later through the event loop, which is why most results are waited for.
 */
#include "views/task_list_view.h"

#include "data/recipe_platform.h"
#include "fixtures/process_group.h"
#include "fixtures/provider_setup.h"
#include "fixtures/sample_task.h"
#include "theme/theme.h"
#include "views/dialogs/message_dialog.h"
#include "views/main_window.h"
#include "views/recipe_list_screen.h"
#include "views/widgets/chip.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_switch.h"
#include "views/widgets/recipe_card.h"
#include "views/widgets/segmented_button.h"
#include "views/widgets/task_card_list.h"

#include "fixtures/shown_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::groupHasLiveProcess;

namespace {

// Builds a finished run of no length. Every status but success gets exit code 1, skipped and
// timeout included. The id joins task id and start time, so two runs of one task need different
// start times to have different ids.
ExecutionLog runOf(const QString& taskId, ExecutionStatus status, const DateTime& startedAt) {
    ExecutionLog log;
    log.id = QStringLiteral("run-%1-%2").arg(taskId).arg(startedAt.toIsoString());
    log.taskId = taskId;
    log.startedAt = startedAt;
    log.finishedAt = startedAt;
    log.exitCode = status == ExecutionStatus::success ? 0 : 1;
    log.status = status;
    return log;
}

// The cron expression fires once a year, at 03:00 on 1 January, so a run is unlikely to start by
// itself during a test. The missed-run test depends on that exact time. The command echoes the id,
// which lets a test recognise a run's output.
Task cronTask(const QString& id, const QString& name, bool enabled = true) {
    Task task = orvale::test::sampleTask(id, QStringLiteral("echo ") + id);
    task.name = name;
    task.cronExpression = QStringLiteral("0 3 1 1 *");
    task.enabled = enabled;
    return task;
}

// The time lies in 2030, so a task that has not run sorts before the runs of 2025 used here. One
// test also expects this exact date and time in the schedule text.
Task onceTask(const QString& id, const QString& name) {
    Task task = orvale::test::sampleTask(id, QStringLiteral("echo ") + id);
    task.name = name;
    task.scheduleType = ScheduleType::once;
    task.runAt = DateTime(2030, 5, 6, 7, 8);
    return task;
}

// The page in the main window, with an editor that answers as a test tells it and notes what it was given.
class TaskListViewTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so TearDown removes it again and later tests do
    // not inherit it. The fixture's members are constructed before SetUp runs, so their
    // constructors do not see the value set here.
    void SetUp() override { qputenv("ORVALE_QUIET", "1"); }
    void TearDown() override { qunsetenv("ORVALE_QUIET"); }

    // Loads the provider before the view is created, so the view starts with the data in place.
    // The ASSERT at the end leaves only this helper when it fails; the calling test goes on.
    void show(const QList<Task>& tasks, const QList<ExecutionLog>& logs = {}) {
        m_setup.load(tasks, logs);
        m_view = new TaskListView(m_setup.provider);
        // The options come by value and are copied into the list before the answer is given.
        // Returning the member copies it, so the same answer serves later openings until a test
        // changes it. An empty answer stands for leaving the editor without saving.
        m_view->setTaskEditor([this](TaskEditOptions options) -> QCoro::Task<std::optional<Task>> {
            m_editorCalls.append(options);
            co_return m_editorAnswer;
        });
        // Keeps the task and the run together, so a test can tell which card was used and which
        // run was handed over.
        m_view->setLogDetailOpener([this](Task task, std::optional<ExecutionLog> log) {
            m_openedLogs.append({task, log});
        });
        m_window.setContent(m_view);
        m_window.resize(1000, 760);
        m_window.show();
        // Widgets report themselves visible only inside a shown window, and the visibility checks
        // and clicks in the tests count on that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Reads the view's row states in display order, so comparing the result checks the sorting as
    // well as the filter.
    QStringList shownNames() const {
        QStringList names;
        for (const TaskCardState& state : m_view->shownRows())
            names.append(state.task.name);
        return names;
    }
    // The segments are parts of one widget, so the position of the click decides which is chosen.
    // Index 0 holds tasks that never ran or will run again, 2 the completed ones and 3 every task.
    void chooseFilter(int index) {
        auto* filter = m_view->findChild<SegmentedButton*>(QStringLiteral("statusFilter"));
        QTest::mouseClick(filter, Qt::LeftButton, {}, filter->segmentRect(index).center());
    }
    // Index 1 sorts oldest first. The tests that never call this rely on newest first being the
    // initial order.
    void chooseSort(int index) {
        auto* sort = m_view->findChild<SegmentedButton*>(QStringLiteral("sortOrder"));
        QTest::mouseClick(sort, Qt::LeftButton, {}, sort->segmentRect(index).center());
    }
    void search(const QString& text) {
        auto* field = m_view->findChild<QLineEdit*>(QStringLiteral("searchField"));
        field->clear();
        // Keys for ASCII; Japanese arrives as an input method commits it, all at once.
        if (QString::fromLatin1(text.toLatin1()) == text)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }
    // What the body shows instead of cards: the grey line's text, "recommended", or "cards".
    QString shownBody() const {
        auto* body = m_view->findChild<QStackedWidget*>(QStringLiteral("taskListBody"));
        // The panel is recognised by its object name before the label check, and whatever is
        // neither panel nor label counts as the cards.
        if (body->currentWidget()->objectName() == u"recommendedPanel")
            return QStringLiteral("recommended");
        if (auto* line = qobject_cast<QLabel*>(body->currentWidget()))
            return line->text();
        return QStringLiteral("cards");
    }
    // Returns null when no row has the name, which includes a task hidden by the filter or the
    // search; with equal names the first row wins. The lookup scrolls the list, so a card fetched
    // earlier may no longer be the one for its task.
    TaskCard* cardOf(const QString& name) const {
        auto* list = m_view->findChild<TaskCardList*>();
        for (int row = 0; row < list->rows().size(); ++row)
            if (list->rows()[row].task.name == name) {
                // Cards exist only for rows near the visible part of the list, so the row has to
                // be scrolled into view before its card is asked for.
                list->scrollToRow(row);
                return list->cardFor(row);
            }
        return nullptr;
    }
    // Looks the card up anew on each call and scrolls to it. Null means that the card or the
    // button was not found.
    MaterialButton* buttonOf(const QString& name, const char* objectName) const {
        TaskCard* card = cardOf(name);
        return card ? card->findChild<MaterialButton*>(QString::fromLatin1(objectName)) : nullptr;
    }

    // Members are destroyed in reverse order, so the window goes first, while the provider in this
    // setup is still alive.
    orvale::test::ProviderSetup m_setup;
    MainWindow m_window;
    TaskListView* m_view = nullptr;
    // One entry per opening, in order. Tests with several steps address them by index, so an extra
    // opening would shift the later checks.
    QList<TaskEditOptions> m_editorCalls;
    // Has to be set before the click that opens the editor, because the callback answers without
    // waiting. Empty means that nothing is saved.
    std::optional<Task> m_editorAnswer;
    QList<QPair<Task, std::optional<ExecutionLog>>> m_openedLogs;
};

TEST_F(TaskListViewTest, eachFilterKeepsTheTasksItsRuleNames) {
    // The five tasks combine cron and once, run and not run, enabled and disabled. Their order
    // matters further down, where the task with id "again" is read back from the provider at index
    // 1.
    show({cronTask(QStringLiteral("new"), QStringLiteral("未実行のcron")),
          cronTask(QStringLiteral("again"), QStringLiteral("実行済みで有効なcron")),
          cronTask(QStringLiteral("off"), QStringLiteral("実行済みで無効なcron"), false),
          onceTask(QStringLiteral("once"), QStringLiteral("実行済みのonce")),
          onceTask(QStringLiteral("later"), QStringLiteral("未実行のonce"))},
         {runOf(QStringLiteral("again"), ExecutionStatus::success, DateTime(2025, 3, 1)),
          runOf(QStringLiteral("off"), ExecutionStatus::failed, DateTime(2025, 3, 2)),
          runOf(QStringLiteral("once"), ExecutionStatus::success, DateTime(2025, 3, 3))});
    // The names are listed in display order. For filter 0 that is the once task of 2030, then the
    // cron task that ran on 1 March 2025, then the cron task without runs, which has only its
    // creation time to sort by.
    const struct {
        int filter;
        QStringList names;
    } cases[] = {
        // Never run, or will run again by itself.
        {0,
         {QStringLiteral("未実行のonce"), QStringLiteral("実行済みで有効なcron"),
          QStringLiteral("未実行のcron")}},
        {1, {}},
        // Ran and will not run again by itself.
        {2, {QStringLiteral("実行済みのonce"), QStringLiteral("実行済みで無効なcron")}},
        // Newest first: a once task not yet run counts by its time (2030).
        {3,
         {QStringLiteral("未実行のonce"), QStringLiteral("実行済みのonce"),
          QStringLiteral("実行済みで無効なcron"), QStringLiteral("実行済みで有効なcron"),
          QStringLiteral("未実行のcron")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        chooseFilter(c.filter);
        // Joining the names gives one comparison that covers both membership and order, and a
        // failure prints the two lists as single strings.
        EXPECT_EQ(shownNames().join(u','), c.names.join(u','));
    }
    // The last case chose index 3, so this ties that index to the filter's name.
    EXPECT_EQ(m_view->statusFilter(), QStringLiteral("all"));

    // Disabling a cron task that has run moves it to the completed tasks.
    chooseFilter(2);
    auto* toggle = cardOf(QStringLiteral("実行済みで有効なcron"));
    // The task has run but is still enabled, so it must not be among the completed ones yet and
    // has no card here.
    EXPECT_EQ(toggle, nullptr);
    chooseFilter(0);
    auto* enabled = cardOf(QStringLiteral("実行済みで有効なcron"))
                        ->findChild<MaterialSwitch*>(QStringLiteral("enabledSwitch"));
    // The click flips the switch, so it disables the task only if the switch was on before.
    ASSERT_TRUE(enabled->isChecked());
    QTest::mouseClick(enabled, Qt::LeftButton);
    // The change is saved asynchronously; the row leaving filter 0 shows that the view has taken
    // it over.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !shownNames().contains(QStringLiteral("実行済みで有効なcron")); }));
    EXPECT_FALSE(m_setup.provider.tasks()[1].enabled);
    chooseFilter(2);
    EXPECT_TRUE(shownNames().contains(QStringLiteral("実行済みで有効なcron")));
}

TEST_F(TaskListViewTest, theSearchLooksInNamesCommandsAndTagsInAnyCase) {
    // Each task can be found through a different field: this one by its tags, the next by its name
    // and command, the third by neither. "SSH" has to match the lower-case tag, and "backup" the
    // capitalised name.
    Task tagged = cronTask(QStringLiteral("t"), QStringLiteral("サーバー確認"));
    tagged.tags = {QStringLiteral("ssh"), QStringLiteral("監視")};
    Task backup = cronTask(QStringLiteral("b"), QStringLiteral("Backup"));
    backup.command = QStringLiteral("rsync -a ~/Documents /Volumes/NAS");
    show({tagged, backup, cronTask(QStringLiteral("o"), QStringLiteral("other"))});
    // With every task let through, a missing name can only come from the search.
    chooseFilter(3);
    const struct {
        const char16_t* query;
        QStringList names;
    } cases[] = {
        {u"SSH", {QStringLiteral("サーバー確認")}},
        {u"監視", {QStringLiteral("サーバー確認")}},
        {u"backup", {QStringLiteral("Backup")}},
        {u"NAS", {QStringLiteral("Backup")}},
        {u"", {QStringLiteral("サーバー確認"), QStringLiteral("Backup"), QStringLiteral("other")}},
    };
    for (const auto& c : cases) {
        search(QString::fromUtf16(c.query));
        QStringList shown = shownNames();
        // The order of the rows is not under test here, so both lists are sorted before they are
        // compared.
        shown.sort();
        QStringList expected = c.names;
        expected.sort();
        EXPECT_EQ(shown, expected) << QString::fromUtf16(c.query).toStdString();
    }
}

TEST_F(TaskListViewTest, theEmptyStatesFollowTheTasksFilterAndSearch) {
    show({});
    // No tasks at all: every filter and any search show the recommended recipes.
    for (int filter = 0; filter < 4; ++filter) {
        chooseFilter(filter);
        search(QStringLiteral("zzz"));
        EXPECT_EQ(shownBody(), QStringLiteral("recommended")) << filter;
        search({});
        EXPECT_EQ(shownBody(), QStringLiteral("recommended")) << filter;
    }
    // The panel holds one card per recommended recipe. The check after this one keeps the
    // comparison from passing with zero on both sides.
    EXPECT_EQ(m_view->findChildren<RecipeCard*>().size(), m_setup.provider.recommendedRecipes().size());
    EXPECT_FALSE(m_setup.provider.recommendedRecipes().isEmpty());

    // The task is added through the provider while the view is open, so the view has to notice the
    // change by itself.
    awaitTask(m_setup.provider.createTask(cronTask(QStringLiteral("a"), QStringLiteral("a"))));
    chooseFilter(1);
    EXPECT_EQ(shownBody(), QStringLiteral("タスクが登録されていません。"));
    // With a task stored, the empty text depends on the search: the plain message when the field
    // is empty, the "no match" message once something is typed.
    search(QStringLiteral("zzz"));
    EXPECT_EQ(shownBody(), QStringLiteral("該当するタスクが見つかりません。"));
    // The task belongs to this filter, but "zzz" is still in the search field and hides it.
    // Clearing the field brings the card back.
    chooseFilter(0);
    EXPECT_EQ(shownBody(), QStringLiteral("該当するタスクが見つかりません。"));
    search({});
    EXPECT_EQ(shownBody(), QStringLiteral("cards"));
    // Disabling alone does not take the task out of filter 0, because it has never run. Together
    // with the run stored next it counts as completed, and filter 0 becomes empty.
    awaitTask(m_setup.provider.toggleTaskEnabled(QStringLiteral("a"), false));
    awaitTask(
        m_setup.storage.saveLog(runOf(QStringLiteral("a"), ExecutionStatus::success, DateTime(2025, 1, 2))));
    // The run was written straight to storage, past the provider, so the provider has to read the
    // logs again before the view can know of it.
    awaitTask(m_setup.provider.reloadLogs());
    EXPECT_EQ(shownBody(), QStringLiteral("recommended")); // "未実行" with an empty search
}

TEST_F(TaskListViewTest, cardsAreSortedByTheirLastActivity) {
    // Each task takes its sort time from a different source: the creation time for a cron task
    // without runs, the due time for a once task that has not run, and the start of the run for
    // the third.
    Task cronNew = cronTask(QStringLiteral("c"), QStringLiteral("created 2025-02"));
    cronNew.createdAt = DateTime(2025, 2, 1);
    Task once = onceTask(QStringLiteral("o"), QStringLiteral("due 2025-04"));
    once.runAt = DateTime(2025, 4, 1);
    Task ran = cronTask(QStringLiteral("r"), QStringLiteral("ran 2025-03"));
    // Created in 2024 but run in March 2025. If the creation time counted, this task would come
    // last instead of in the middle.
    ran.createdAt = DateTime(2024, 1, 1);
    show({cronNew, once, ran}, {runOf(QStringLiteral("r"), ExecutionStatus::failed, DateTime(2025, 3, 1))});
    chooseFilter(3);
    const QStringList newest{QStringLiteral("due 2025-04"), QStringLiteral("ran 2025-03"),
                             QStringLiteral("created 2025-02")};
    EXPECT_EQ(shownNames(), newest);
    // The same rows must come out exactly reversed, so the sort order changes without touching the
    // sort times.
    chooseSort(1);
    EXPECT_TRUE(m_view->sortAscending());
    QStringList oldest = newest;
    std::reverse(oldest.begin(), oldest.end());
    EXPECT_EQ(shownNames(), oldest);
}

TEST_F(TaskListViewTest, aCardShowsTheLastStatusItsScheduleAndWhatItAllows) {
    // This task has two runs, a failure in February and a success in March, so its card shows
    // whether the newer run decides the status.
    Task slack = cronTask(QStringLiteral("s"), QStringLiteral("成功"));
    slack.notifyMethod = NotifyMethod::slack;
    slack.cronExpression = QStringLiteral("0 9 * * *");
    Task once = onceTask(QStringLiteral("o"), QStringLiteral("未実行"));
    Task noTime = onceTask(QStringLiteral("n"), QStringLiteral("時刻なし"));
    // A once task may have no time at all; its chip then says that the date is not set.
    noTime.runAt.reset();
    show({slack, cronTask(QStringLiteral("f"), QStringLiteral("失敗")),
          cronTask(QStringLiteral("t"), QStringLiteral("タイムアウト")),
          cronTask(QStringLiteral("k"), QStringLiteral("スキップ")), once, noTime},
         {runOf(QStringLiteral("s"), ExecutionStatus::failed, DateTime(2025, 2, 1)),
          runOf(QStringLiteral("s"), ExecutionStatus::success, DateTime(2025, 3, 1)),
          runOf(QStringLiteral("f"), ExecutionStatus::failed, DateTime(2025, 3, 1)),
          runOf(QStringLiteral("t"), ExecutionStatus::timeout, DateTime(2025, 3, 1)),
          runOf(QStringLiteral("k"), ExecutionStatus::skipped, DateTime(2025, 3, 1))});
    chooseFilter(3);
    // An invalid QColor stands for no status colour. A skipped run gives neither text nor colour,
    // and of these statuses only success locks the task against editing.
    const struct {
        const char16_t* name;
        const char16_t* status;
        QColor color;
        bool canEdit;
    } cases[] = {
        {u"成功", u"成功", Theme::successColor(), false}, // a newer success hides an older failure
        {u"失敗", u"失敗", Theme::failureColor(), true},
        {u"タイムアウト", u"タイムアウト", Theme::failureColor(), true},
        {u"スキップ", u"", QColor(), true},
        {u"未実行", u"未実行", QColor(), true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        TaskCard* card = cardOf(name);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(TaskCard::statusColor(card->state().lastLog), c.color);
        auto* status = card->findChild<QAbstractButton*>(QStringLiteral("statusLabel"));
        EXPECT_EQ(status->text(), QString::fromUtf16(c.status));
        // This matters most for the skipped run: its label has no text, so a screen reader depends
        // on the accessible name.
        EXPECT_FALSE(status->accessibleName().isEmpty());
        MaterialButton* edit = buttonOf(name, "editButton");
        EXPECT_EQ(edit->isEnabled(), c.canEdit);
        EXPECT_EQ(edit->toolTip(), c.canEdit ? QStringLiteral("編集")
                                             : QStringLiteral("実行成功済みのタスクは編集できません"));
        EXPECT_EQ(edit->accessibleName(), edit->toolTip());
        // None of these tasks is running, so there is nothing to stop.
        EXPECT_FALSE(buttonOf(name, "stopButton")->isVisible());
    }
    auto* schedule =
        cardOf(QStringLiteral("成功"))->findChild<QAbstractButton*>(QStringLiteral("scheduleChip"));
    // A daily expression is put into words: "0 9 * * *" becomes "every day 09:00" in Japanese.
    EXPECT_EQ(schedule->text(), QStringLiteral("毎日 09:00"));
    EXPECT_TRUE(schedule->toolTip().startsWith(QStringLiteral("次回実行: ")))
        << schedule->toolTip().toStdString();
    // The tooltip lists three coming fire times. The task fires daily at 09:00, so that time
    // appears three times whatever the current date is.
    EXPECT_EQ(schedule->toolTip().count(QStringLiteral("09:00")), 3);
    EXPECT_EQ(
        cardOf(QStringLiteral("成功"))->findChild<QAbstractButton*>(QStringLiteral("notifyChip"))->text(),
        QStringLiteral("SLACK"));
    EXPECT_EQ(
        cardOf(QStringLiteral("未実行"))->findChild<QAbstractButton*>(QStringLiteral("scheduleChip"))->text(),
        QStringLiteral("一度だけ: 2030-05-06 07:08"));
    EXPECT_EQ(cardOf(QStringLiteral("時刻なし"))
                  ->findChild<QAbstractButton*>(QStringLiteral("scheduleChip"))
                  ->text(),
              QStringLiteral("一度だけ: 日時未設定"));
}

// A missed fire time, the catch-up switch and each run condition show as a mark; a caught-up run says so in
// the status's tooltip.
TEST_F(TaskListViewTest, aCardMarksAMissedFireTimeItsCatchUpItsConditionsAndACaughtUpRun) {
    // Keeps the yearly expression, whose fire time of 03:00 on 1 January falls inside the span
    // given to the scheduler below.
    Task missed = cronTask(QStringLiteral("m"), QStringLiteral("見逃し"));
    Task marked = cronTask(QStringLiteral("c"), QStringLiteral("遅延"));
    marked.cronExpression = QStringLiteral("0 9 * * *");
    marked.catchUpMissed = marked.requireAcPower = marked.requireNetwork = true;
    // The run started at 10:00 in place of the fire time at 09:00. The two differ so that the
    // tooltip check can tell which one is shown.
    ExecutionLog caughtUp = runOf(QStringLiteral("c"), ExecutionStatus::success, DateTime(2025, 3, 1, 10));
    caughtUp.missedFireTime = DateTime(2025, 3, 1, 9);
    show({missed, marked}, {caughtUp});
    // The span runs from 02:00 to 04:00 on 1 January 2025. It contains the first task's fire time
    // at 03:00 but not the second task's at 09:00, so only the first should get the missed mark.
    m_setup.scheduler._catchUpMissed(DateTime(2025, 1, 1, 2), DateTime(2025, 1, 1, 4));
    // Lets the event loop deliver the outcome before the cards are read.
    QTest::qWait(50);
    chooseFilter(0);

    // Fetches the card on every use, because each lookup may scroll the list.
    const auto mark = [&](const QString& name, const char* objectName) {
        TaskCard* card = cardOf(name);
        return card ? card->findChild<QAbstractButton*>(QString::fromLatin1(objectName)) : nullptr;
    };
    const struct {
        const char16_t* name;
        bool missedShown, catchUp, acPower, network;
    } cases[] = {{u"見逃し", true, false, false, false}, {u"遅延", false, true, true, true}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(mark(name, "missedMark"), nullptr);
        // isHidden tells whether the mark itself was hidden, while isVisible would also depend on
        // its parents being shown.
        EXPECT_EQ(!mark(name, "missedMark")->isHidden(), c.missedShown);
        EXPECT_EQ(!mark(name, "catchUpMark")->isHidden(), c.catchUp);
        EXPECT_EQ(!mark(name, "acPowerMark")->isHidden(), c.acPower);
        EXPECT_EQ(!mark(name, "networkMark")->isHidden(), c.network);
    }
    QAbstractButton* missedMark = mark(QStringLiteral("見逃し"), "missedMark");
    // The text must come from the missed fire time, 03:00, and not from either end of the span.
    EXPECT_EQ(missedMark->text(), TaskCard::missedText(DateTime(2025, 1, 1, 3)));
    EXPECT_TRUE(missedMark->text().endsWith(QStringLiteral("03:00"))) << missedMark->text().toStdString();
    EXPECT_EQ(missedMark->accessibleName(), missedMark->text());
    EXPECT_EQ(mark(QStringLiteral("遅延"), "acPowerMark")->accessibleName(),
              QStringLiteral("AC電源接続時のみ実行"));
    EXPECT_EQ(mark(QStringLiteral("遅延"), "networkMark")->accessibleName(),
              QStringLiteral("ネットワーク接続時のみ実行"));
    auto* status = cardOf(QStringLiteral("遅延"))->findChild<QAbstractButton*>(QStringLiteral("statusLabel"));
    // The tooltip names the planned time, 09:00 on Saturday 1 March, and not the actual start at
    // 10:00.
    EXPECT_EQ(status->toolTip(), QStringLiteral("遅延実行 (予定時刻: 3/1 (土) 09:00)"));
}

TEST_F(TaskListViewTest, eachFlowOpensTheEditorAsItShouldAndSavesWhatComesBack) {
    Task stored = cronTask(QStringLiteral("s"), QStringLiteral("stored"));
    stored.tags = {QStringLiteral("x")};
    show({stored});
    // Starts from "all", so that the switch to "unexecuted" after creating a task can be seen.
    chooseFilter(3);

    // Create: a blank editor with the default notification method; the new task lands under "未実行".
    Task created = cronTask(QStringLiteral("new"), QStringLiteral("作成"));
    m_editorAnswer = created;
    QTest::mouseClick(m_view->findChild<MaterialButton*>(QStringLiteral("newTaskButton")), Qt::LeftButton);
    // The view changes the filter after the editor has answered, so this change serves as the sign
    // that the flow has moved on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->statusFilter() == u"unexecuted"; }));
    EXPECT_EQ(m_setup.provider.tasks().size(), 2);
    ASSERT_EQ(m_editorCalls.size(), 1);
    EXPECT_FALSE(m_editorCalls[0].task);
    EXPECT_FALSE(m_editorCalls[0].isClone || m_editorCalls[0].isFromRecipe);
    EXPECT_EQ(m_editorCalls[0].defaultNotifyMethod, NotifyMethod::system);
    // Its commit gives it a history, and its card the history button.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return buttonOf(QStringLiteral("作成"), "historyButton")->isVisible(); }));

    // Edit keeps the filter; the editor gets the card's task.
    chooseFilter(3);
    Task edited = stored;
    edited.command = QStringLiteral("echo edited");
    m_editorAnswer = edited;
    QTest::mouseClick(buttonOf(QStringLiteral("stored"), "editButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_setup.provider.tasks()[0].command == u"echo edited"; }));
    // The editor must receive the task as it was before the edit; the changed command exists only
    // in the answer.
    EXPECT_EQ(m_editorCalls[1].task, stored);
    EXPECT_FALSE(m_editorCalls[1].isClone);
    EXPECT_EQ(m_view->statusFilter(), QStringLiteral("all"));

    // Clone: the clone flag, and a new task.
    Task copy = edited;
    // The new id makes the provider add a task. With the id "s" the answer would still name the
    // original.
    copy.id = QStringLiteral("copy");
    copy.name = QStringLiteral("stored_copy");
    m_editorAnswer = copy;
    QTest::mouseClick(buttonOf(QStringLiteral("stored"), "cloneButton"), Qt::LeftButton);
    // The edit step left the filter at "all", so the switch can again be used as the signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->statusFilter() == u"unexecuted"; }));
    EXPECT_EQ(m_setup.provider.tasks().size(), 3);
    EXPECT_TRUE(m_editorCalls[2].isClone);
    // The editor is given the original task with its own id and the clone flag; the new id and
    // name come back with the answer.
    EXPECT_EQ(m_editorCalls[2].task->id, QStringLiteral("s"));

    // Leaving the editor without saving changes nothing.
    m_editorAnswer.reset();
    QTest::mouseClick(buttonOf(QStringLiteral("stored"), "cloneButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editorCalls.size() == 4; }));
    // Nothing visible marks a save that does not happen, so the test gives a wrong one some time
    // to show up before it counts the tasks.
    QTest::qWait(50);
    EXPECT_EQ(m_setup.provider.tasks().size(), 3);
}

TEST_F(TaskListViewTest, aCronExpressionWithoutWordsIsShownInTheMonospaceFace) {
    Task odd = cronTask(QStringLiteral("o"), QStringLiteral("奇数時"));
    // An hour range with a step on weekdays has no wording, so the chip shows the expression
    // itself. The second task's yearly expression does have one and serves as the contrast.
    odd.cronExpression = QStringLiteral("0 9-17/2 * * 1-5");
    show({odd, cronTask(QStringLiteral("y"), QStringLiteral("年始"))});
    auto* expression =
        cardOf(QStringLiteral("奇数時"))->findChild<QAbstractButton*>(QStringLiteral("scheduleChip"));
    auto* words = cardOf(QStringLiteral("年始"))->findChild<QAbstractButton*>(QStringLiteral("scheduleChip"));
    EXPECT_EQ(expression->text(), *odd.cronExpression);
    // Only the raw expression gets the monospace face; the chip with words keeps a different font
    // family.
    EXPECT_EQ(expression->font().family(), Theme::monospaceFont().family());
    EXPECT_NE(words->text(), QStringLiteral("0 3 1 1 *"));
    EXPECT_NE(words->font().family(), Theme::monospaceFont().family());
}

TEST_F(TaskListViewTest, deletingAsksFirstAndOnlyYesDeletes) {
    show({cronTask(QStringLiteral("d"), QStringLiteral("消すタスク"))});
    // The confirming answer has to come last, because the other three rounds need the task to be
    // still there. Enter is among the answers that must not delete.
    for (const char* answer : {"messageDialogCancel", "escape", "enter", "messageDialogConfirm"}) {
        SCOPED_TRACE(answer);
        QTest::mouseClick(buttonOf(QStringLiteral("消すタスク"), "deleteButton"), Qt::LeftButton);
        // The click returns while the question is still open, so the dialog can be looked up and
        // answered from here.
        MessageDialog* dialog = orvale::test::shownDialog<MessageDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("タスクの削除確認"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("messageDialogText"))->text(),
                  QStringLiteral("タスク「消すタスク」を完全に削除しますか？\nこの操作は取り消せません。"));
        EXPECT_EQ(dialog->findChild<MaterialButton*>(QStringLiteral("messageDialogConfirm"))->text(),
                  QStringLiteral("削除"));
        // QByteArray compares the characters; two plain char pointers would be compared by
        // address.
        if (QByteArray(answer) == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (QByteArray(answer) == "enter")
            orvale::test::pressEnter(dialog);
        else
            QTest::mouseClick(dialog->findChild<MaterialButton*>(QString::fromLatin1(answer)),
                              Qt::LeftButton);
        // Gives the dialog's answer time to take effect, so a wrong deletion would show in the
        // count below.
        QTest::qWait(50);
        if (QByteArray(answer) != "messageDialogConfirm") {
            EXPECT_EQ(m_setup.provider.tasks().size(), 1);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_setup.provider.tasks().isEmpty(); }));
    // The task must be gone from storage too, not just from the provider's list in memory.
    EXPECT_TRUE(awaitTask(m_setup.storage.loadTasks()).isEmpty());
}

TEST_F(TaskListViewTest, aRecommendedRecipeBecomesAPrefilledTaskInTheEditor) {
    show({});
    // value(0) gives null for an empty list where indexing would be invalid, so the next line can
    // report the failure.
    auto* card = m_view->findChildren<RecipeCard*>().value(0);
    ASSERT_NE(card, nullptr);
    const TaskRecipe recipe = card->recipe();
    // The answer uses the notification method none, while the check below expects system in the
    // options. The two cannot be mixed up: the options show what the view passed, not what the
    // editor returned.
    Task saved = TaskListView::taskFromRecipe(recipe, NotifyMethod::none, DateTime::now());
    // A task made from a recipe has an empty id, as checked below, so the answer needs one of its
    // own.
    saved.id = QStringLiteral("from-recipe");
    m_editorAnswer = saved;
    QTest::mouseClick(card->useButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownNames().isEmpty(); }));
    // value returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the test.
    const TaskEditOptions& options = m_editorCalls.value(0);
    EXPECT_TRUE(options.isFromRecipe);
    ASSERT_TRUE(options.task);
    EXPECT_EQ(options.task->id, QString());
    EXPECT_EQ(options.task->name, recipe.name);
    EXPECT_EQ(options.task->command, recipe.command);
    EXPECT_EQ(options.task->cronExpression, recipe.cronExpression);
    EXPECT_EQ(options.task->tags, recipe.tags);
    EXPECT_EQ(options.task->notifyMethod, NotifyMethod::system);
    EXPECT_EQ(options.task->runTarget, QStringLiteral("local"));
    EXPECT_TRUE(options.task->enabled);
    EXPECT_EQ(shownNames(), QStringList{recipe.name});
}

TEST_F(TaskListViewTest, aRecipeChosenOnTheRecipePageOpensTheEditorFromTheRecipe) {
    show({});
    QTest::mouseClick(m_view->findChild<MaterialButton*>(QStringLiteral("moreRecipesButton")),
                      Qt::LeftButton);
    RecipeListScreen* screen = nullptr;
    // The lambda stores the page it finds in the outer pointer, so once the wait succeeds the page
    // is ready for use.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (screen = m_window.findChild<RecipeListScreen*>()) && screen->isVisible(); }));
    EXPECT_EQ(screen->geometry(), m_window.rect()); // over the whole window
    RecipeCard* card = screen->findChildren<RecipeCard*>().value(10);
    // A copy, because choosing a recipe closes the page and its cards go with it, while the checks
    // below still need the values.
    const TaskRecipe chosen = card->recipe();
    QTest::mouseClick(card->useButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editorCalls.size() == 1; }));
    EXPECT_TRUE(m_editorCalls[0].isFromRecipe);
    EXPECT_EQ(m_editorCalls[0].task->name, chosen.name);
    EXPECT_EQ(m_editorCalls[0].task->command, chosen.command);
    // The page must be gone from the window's children, not merely hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window.findChild<RecipeListScreen*>() == nullptr; }));
    EXPECT_TRUE(m_setup.provider.tasks().isEmpty()); // the editor was left without saving
}

TEST_F(TaskListViewTest, theRecipeButtonOpensTheRecipesThatRunHereFirstWithMacOSOnesMarked) {
    show({cronTask(QStringLiteral("t"), QStringLiteral("既存"))});
    for (const TaskRecipe& recipe : m_setup.provider.recommendedRecipes())
        EXPECT_FALSE(needsMacOS(recipe)) << recipe.name.toStdString();
    MaterialButton* button = m_view->findChild<MaterialButton*>(QStringLiteral("fromRecipeButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("レシピから作成"));
    EXPECT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    RecipeListScreen* screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (screen = m_window.findChild<RecipeListScreen*>()) && screen->isVisible(); }));
    // findChildren follows the order of the child objects, which the loop below takes as the order
    // on the page.
    const QList<RecipeCard*> cards = screen->findChildren<RecipeCard*>();
    ASSERT_GT(cards.size(), 10);
    bool macOSSeen = false;
    int marked = 0;
    for (RecipeCard* card : cards) {
        const bool mac = needsMacOS(card->recipe());
        // The flag stays set from the first macOS recipe on, so any other recipe after it fails.
        // For the order here, macOS, here, the third card is the one reported.
        EXPECT_FALSE(macOSSeen && !mac)
            << "runs here but comes after a macOS one: " << card->recipe().name.toStdString();
        macOSSeen = macOSSeen || mac;
        // The mark has to exist exactly when the recipe needs macOS, so both a missing and a
        // needless mark fail.
        EXPECT_EQ(card->findChild<Chip*>(QStringLiteral("macOSMark")) != nullptr, mac);
        marked += mac ? 1 : 0;
    }
    // Without a single macOS recipe the order and mark checks would prove little, so at least one
    // is required.
    EXPECT_GT(marked, 0);
    QTest::mouseClick(screen->findChild<MaterialButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window.findChild<RecipeListScreen*>() == nullptr; }));
}

TEST_F(TaskListViewTest, runNowShowsTheRunAndTheStatusOpensItsLog) {
    show({cronTask(QStringLiteral("r"), QStringLiteral("すぐ実行"))});
    QTest::mouseClick(buttonOf(QStringLiteral("すぐ実行"), "runNowButton"), Qt::LeftButton);
    // This is a real run of the task's command. The card is fetched on each poll, and both the end
    // of the run and the status text are waited for, since the click below needs the finished
    // status.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        TaskCard* card = cardOf(QStringLiteral("すぐ実行"));
        return card && !card->state().isRunning &&
               card->findChild<QAbstractButton*>(QStringLiteral("statusLabel"))->text() == u"成功";
    }));
    QTest::mouseClick(
        cardOf(QStringLiteral("すぐ実行"))->findChild<QAbstractButton*>(QStringLiteral("statusLabel")),
        Qt::LeftButton);
    ASSERT_EQ(m_openedLogs.size(), 1);
    EXPECT_EQ(m_openedLogs[0].first.id, QStringLiteral("r"));
    ASSERT_TRUE(m_openedLogs[0].second);
    // The task's command is "echo r", so the run handed to the log page must carry exactly that
    // output.
    EXPECT_EQ(m_openedLogs[0].second->stdout, QStringLiteral("r\n"));
}

TEST_F(TaskListViewTest, theKeyboardReachesNewTaskSearchAndTheFocusedCard) {
    show({cronTask(QStringLiteral("a"), QStringLiteral("編集できる")),
          cronTask(QStringLiteral("b"), QStringLiteral("成功済み"))},
         {runOf(QStringLiteral("b"), ExecutionStatus::success, DateTime(2025, 3, 1))});
    m_window.activateWindow();
    // The key goes to the window and not to a control, so it has to work as a shortcut wherever
    // the focus is.
    QTest::keyClick(&m_window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editorCalls.size() == 1; }));
    EXPECT_FALSE(m_editorCalls[0].task);

    QTest::keyClick(&m_window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), m_view->findChild<QLineEdit*>(QStringLiteral("searchField")));

    // Enter on a card opens it in the editor; a task that can no longer be edited opens at its runs.
    cardOf(QStringLiteral("成功済み"))->setFocus();
    // The task with the run has the later activity and stands first, so Down leads to the editable
    // one and Up leads back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), cardOf(QStringLiteral("編集できる")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editorCalls.size() == 2; }));
    EXPECT_EQ(m_editorCalls[1].task->id, QStringLiteral("a"));
    // The editor was left without an answer, and the focus must still be on the card for the arrow
    // key to work.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    // Enter on the keypad is a different key from Return, used above; both must open the card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    ASSERT_EQ(m_openedLogs.size(), 1);
    EXPECT_EQ(m_openedLogs[0].first.id, QStringLiteral("b"));

    // Every control of a card has a name a screen reader can say.
    for (QWidget* control : cardOf(QStringLiteral("編集できる"))->findChildren<QAbstractButton*>())
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

TEST_F(TaskListViewTest, theStopButtonEndsTheRunsWholeProcessGroupAndRecordsIt) {
    const QString pidFile = m_setup.dir.path() + QStringLiteral("/pid");
    // A child in the background and the shell itself: both belong to the run's group.
    show({cronTask(QStringLiteral("slow"), QStringLiteral("長い処理"))});
    Task slow = m_setup.provider.tasks()[0];
    // The shell writes its own process id to the file, and that number is used below as the id of
    // the run's group. The background sleep is the child that has to end with it, and wait keeps
    // the shell alive until the stop.
    slow.command =
        QStringLiteral("sleep 100 & echo $$ > ") + pidFile + QStringLiteral("; echo started; wait");
    awaitTask(m_setup.provider.updateTask(slow));
    QTest::mouseClick(buttonOf(QStringLiteral("長い処理"), "runNowButton"), Qt::LeftButton);
    // Waits for content and not just for the file, because the shell creates the file before echo
    // writes to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }, 10000));
    MaterialButton* stop = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        stop = buttonOf(QStringLiteral("長い処理"), "stopButton");
        return stop && stop->isVisible();
    }));
    EXPECT_EQ(stop->accessibleName(), QStringLiteral("停止"));
    EXPECT_TRUE(cardOf(QStringLiteral("長い処理"))->state().isRunning);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t group = file.readAll().trimmed().toInt();
    // toInt gives 0 for text that is not a number, and 0 does not name the run's group.
    ASSERT_GT(group, 0);

    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !m_setup.provider.isTaskRunning(QStringLiteral("slow")); }, 15000));
    // The provider reporting an end does not prove that the child is gone. Left alone, the sleep
    // would last 100 seconds, far longer than this wait, so success means that it was ended too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !groupHasLiveProcess(group); }, 5000));
    const QList<ExecutionLog> logs = m_setup.provider.logs().ofTask(QStringLiteral("slow"));
    ASSERT_EQ(logs.size(), 1); // no retry after a stop
    EXPECT_EQ(logs[0].status, ExecutionStatus::failed);
    // Only the end is compared, so any error output from the command itself may stand before the
    // note about the stop.
    EXPECT_TRUE(logs[0].stderr.endsWith(QStringLiteral("ユーザーにより停止されました\n")))
        << logs[0].stderr.toStdString();
    // The card follows the provider with some delay, so its state is waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        TaskCard* card = cardOf(QStringLiteral("長い処理"));
        return card && !card->state().isRunning &&
               card->findChild<QAbstractButton*>(QStringLiteral("statusLabel"))->text() == u"失敗";
    }));
    EXPECT_FALSE(buttonOf(QStringLiteral("長い処理"), "stopButton")->isVisible());
}

TEST_F(TaskListViewTest, aThousandTasksUseOnlyTheCardsOnScreen) {
    QList<Task> tasks;
    for (int i = 0; i < 1000; ++i) {
        Task task =
            cronTask(QStringLiteral("t%1").arg(i), QStringLiteral("task %1").arg(i, 4, 10, QLatin1Char('0')));
        task.createdAt =
            DateTime::fromInstantMicros(DateTime(2025, 1, 1).toInstantMicros() + qint64(i) * 60'000'000);
        tasks.append(task);
    }
    show(tasks);
    auto* list = m_view->findChild<TaskCardList*>();
    EXPECT_EQ(list->rows().size(), 1000);
    const qsizetype cards = list->findChildren<TaskCard*>().size();
    // The list has 1000 rows but creates cards only for about a screenful; the bound depends on
    // the window height set in show().
    EXPECT_LT(cards, 15);
    EXPECT_EQ(list->rows().front().task.name, QStringLiteral("task 0999"));
    // At the end of the list the last row, 999, is the oldest task, number 0000, because the
    // newest come first.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_NE(list->cardFor(999), nullptr);
    EXPECT_TRUE(list->cardFor(999)->isVisible());
    EXPECT_EQ(list->cardFor(999)->state().task.name, QStringLiteral("task 0000"));
    // The count is the same as before scrolling, so cards do not pile up as other rows come into
    // view.
    EXPECT_EQ(list->findChildren<TaskCard*>().size(), cards);
    search(QStringLiteral("task 05"));
    // "task 05" matches the names from 0500 to 0599, which makes 100 rows; the commands contain no
    // such text.
    EXPECT_EQ(list->rows().size(), 100);
}

} // namespace
