/*
 * Drives the run history page through real widgets, with mouse clicks and key presses, and checks
 * what a person would see. The usual path is: runs go into storage, open() loads them into the
 * provider and builds the page over it, and helpers then read the list, the filters and the
 * placeholder back as plain text. Anything saved before open() reaches the page through that load,
 * so tasks, settings and runs have to be stored first. The widgets are found by object name, and
 * what happens over the event loop, such as a dialog coming or going, is waited for before the
 * next check.
 */
#include "views/log_view.h"

#include "fixtures/test_files.h"
#include "log_screens.h"
#include "views/dialogs/log_detail_dialog.h"
#include "views/log_list_model.h"
#include "views/run_texts.h"
#include "views/widgets/dialog_frame.h"
#include "views/widgets/material_button.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>

using namespace orvale;

namespace {

// Exactly as long as the output excerpt in an entry. With "\nx" or one more character behind it,
// the entry still shows these fifty and then "...".
const QString kFifty(50, u'あ');

class LogViewTest : public test::LogScreens {
protected:
    // The base goes first, as it sets the encryption key and stores the settings. Just the tasks a
    // and b exist afterwards, so a run saved for the id "gone" counts as one of a deleted task.
    void SetUp() override {
        LogScreens::SetUp();
        saveTasks({task(QStringLiteral("a"), QStringLiteral("バックアップ")),
                   task(QStringLiteral("b"), QStringLiteral("同期"))});
    }

    // Loads before building the page, so the page starts with the stored runs. The window has to
    // be shown: a child of a hidden window is never visible, and entries() and emptyText() would
    // then come back empty whatever the page holds.
    LogView* open() {
        load();
        view = new LogView(provider, &window);
        window.layout()->addWidget(view);
        window.show();
        return view;
    }
    QListView* list() const { return view->findChild<QListView*>(QStringLiteral("logList")); }
    QComboBox* combo(const char* name) const {
        return view->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    // Picks an entry with the keyboard, as a person does on a closed dropdown.
    void choose(const char* name, const QString& text) {
        QComboBox* box = combo(name);
        const int target = box->findText(text);
        // A missing text gives -1, an index the keys can't reach: Up stops at 0 and the loop below
        // would run forever. The assertion leaves just this helper; the calling test goes on.
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        // One key moves one entry, so the index is read again each round, and the direction
        // follows from which side of the target it is on.
        while (box->currentIndex() != target)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    // What each entry shows: name, time, line.
    QStringList entries() const {
        QStringList shown;
        // A hidden list counts as no entries, even if its model still has rows, so the tests judge
        // what is on screen.
        if (!list()->isVisible())
            return shown;
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            const QModelIndex index = list()->model()->index(row, 0);
            // Name and time can be cut out again at the bars. The line has bars of its own, as in
            // "終了コード: 0 | 出力: ...", so fields after the second are only pieces of it.
            shown.append(index.data(LogListModel::NameRole).toString() + u'|' +
                         index.data(LogListModel::TimeRole).toString() + u'|' +
                         index.data(LogListModel::LineRole).toString());
        }
        return shown;
    }
    // Gives an empty string while the label is hidden, so one comparison covers both its
    // visibility and its wording.
    QString emptyText() const {
        const auto* empty = view->findChild<QLabel*>(QStringLiteral("logEmpty"));
        return empty->isVisible() ? empty->text() : QString();
    }
    // Looks the dialog up anew on each call and gives null once it has been deleted, which is what
    // the waits for its closing rely on. Don't keep the pointer across a close.
    DialogFrame* clearDialog() const {
        return view->findChild<DialogFrame*>(QStringLiteral("clearLogsDialog"));
    }
    // Returns once the dialog is visible, so callers can use clearDialog() straight away. An
    // earlier dialog must be gone by then, or the lookup could find that one.
    void pressClear() {
        QTest::mouseClick(view->findChild<MaterialButton*>(QStringLiteral("clearLogs")), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return clearDialog() && clearDialog()->isVisible(); }));
    }

    // Null until open(), and the helpers use it unchecked. The window owns it; as the last member
    // of the base, the window is destroyed first, so the page goes before the provider it reads.
    LogView* view = nullptr;
};

TEST_F(LogViewTest, entriesShowTheirTextsAndIconsNewestFirst) {
    // The minute matches the id, so run 4 started at 10:04:05. Run 2 begins with blank lines and
    // indentation to show that the excerpt is the first line with text, trimmed.
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1, 0, {}),
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::success, 2, 0,
            QStringLiteral("\n\n  最初の行\n次")),
        run(QStringLiteral("3"), QStringLiteral("b"), ExecutionStatus::failed, 3, 2,
            kFifty + QStringLiteral("\nx")),
        run(QStringLiteral("4"), QStringLiteral("b"), ExecutionStatus::timeout, 4, -1,
            kFifty + QStringLiteral("い")),
        run(QStringLiteral("5"), QStringLiteral("a"), ExecutionStatus::skipped, 5, std::nullopt, {}, {},
            std::nullopt),
        run(QStringLiteral("6"), QStringLiteral("gone"), ExecutionStatus::running, 6, std::nullopt, {}, {},
            std::nullopt),
    });
    open();
    // Run 6 has no task left, so no command follows its prefix. A run without an exit code reads
    // N/A, while the timeout shows its -1.
    EXPECT_EQ(
        entries(),
        (QStringList{
            QStringLiteral("削除されたタスク|03-04 10:06:05|コマンド実行中: "),
            QStringLiteral("バックアップ|03-04 10:05:05|終了コード: N/A | 出力: ..."),
            QStringLiteral("同期|03-04 10:04:05|終了コード: -1 | 出力: ") + kFifty + QStringLiteral("..."),
            QStringLiteral("同期|03-04 10:03:05|終了コード: 2 | 出力: ") + kFifty + QStringLiteral("..."),
            QStringLiteral("バックアップ|03-04 10:02:05|終了コード: 0 | 出力: 最初の行..."),
            QStringLiteral("バックアップ|03-04 10:01:05|終了コード: 0 | 出力: ..."),
        }));
    // The icon of each entry, by the status it draws.
    QStringList icons;
    for (int row = 0; row < list()->model()->rowCount(); ++row)
        icons.append(runtext::entryIconName(
            ExecutionStatus(list()->model()->index(row, 0).data(LogListModel::StatusRole).toInt())));
    // Newest first like the entries, so running leads. The timeout and the failure share an icon.
    EXPECT_EQ(icons, (QStringList{"sync", "info_outline", "error_outline", "error_outline",
                                  "check_circle_outline", "check_circle_outline"}));
    EXPECT_EQ(runtext::entryIconColor(ExecutionStatus::success), QColor(0x6E, 0xE7, 0xB7));
    EXPECT_EQ(runtext::entryIconColor(ExecutionStatus::timeout), QColor(0xF8, 0x71, 0x71));
}

// A catch-up run's entry says so first, with the fire time it stood in for; a run skipped by a condition
// shows like any skipped run.
TEST_F(LogViewTest, aCaughtUpRunsEntrySaysSoWithTheMissedFireTime) {
    ExecutionLog caughtUp =
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1, 0, QStringLiteral("ok"));
    caughtUp.missedFireTime = DateTime(2025, 3, 4, 9);
    ExecutionLog skipped =
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::skipped, 2, std::nullopt);
    // A skipped run keeps the prefix with its missed time too; the exit code reads N/A because
    // none was stored.
    skipped.missedFireTime = DateTime(2025, 3, 4, 9, 30);
    saveRuns({caughtUp, skipped});
    open();
    EXPECT_EQ(entries(), (QStringList{
                             QStringLiteral("バックアップ|03-04 10:02:05|遅延実行 (予定時刻: 03-04 09:30:00) "
                                            "· 終了コード: N/A | 出力: ..."),
                             QStringLiteral("バックアップ|03-04 10:01:05|遅延実行 (予定時刻: 03-04 09:00:00) "
                                            "· 終了コード: 0 | 出力: ok..."),
                         }));
}

TEST_F(LogViewTest, filtersNarrowByTaskAndStatusAndTheDeletedTaskStaysUnderAll) {
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1),
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::failed, 2, 1),
        run(QStringLiteral("3"), QStringLiteral("b"), ExecutionStatus::timeout, 3, -1),
        run(QStringLiteral("4"), QStringLiteral("b"), ExecutionStatus::skipped, 4, std::nullopt),
        run(QStringLiteral("5"), QStringLiteral("gone"), ExecutionStatus::success, 5),
    });
    open();
    // The entry for all tasks plus a and b. The deleted task of run 5 gets no entry of its own.
    EXPECT_EQ(combo("taskFilter")->count(), 3);
    EXPECT_EQ(combo("taskFilter")->currentText(), QStringLiteral("すべてのタスク"));
    EXPECT_EQ(combo("statusFilter")->currentText(), QStringLiteral("すべてのステータス"));
    // Reduces the visible entries to their minutes: "03-04 10:05:05" gives "05:05" from the right,
    // then "05". A hidden list gives an empty string.
    const auto times = [&] {
        QStringList shown;
        for (const QString& entry : entries())
            shown.append(entry.section(u'|', 1, 1).right(5).left(2));
        return shown.join(u',');
    };
    // task filter, status filter -> the minutes of the runs listed
    const struct {
        QString task;
        QString status;
        QString minutes;
    } cases[] = {
        {QStringLiteral("すべてのタスク"), QStringLiteral("すべてのステータス"),
         QStringLiteral("05,04,03,02,01")},
        {QStringLiteral("すべてのタスク"), QStringLiteral("成功"), QStringLiteral("05,01")},
        {QStringLiteral("すべてのタスク"), QStringLiteral("失敗"), QStringLiteral("02")}, // not the timeout
        {QStringLiteral("同期"), QStringLiteral("すべてのステータス"), QStringLiteral("04,03")},
        {QStringLiteral("同期"), QStringLiteral("失敗"), QString()},
        {QStringLiteral("バックアップ"), QStringLiteral("実行中"), QString()},
        {QStringLiteral("バックアップ"), QStringLiteral("成功"), QStringLiteral("01")},
    };
    // The cases share one page, so both filters are set every time and nothing is left over from
    // the case before.
    for (const auto& c : cases) {
        choose("taskFilter", c.task);
        choose("statusFilter", c.status);
        EXPECT_EQ(times(), c.minutes) << c.task.toStdString() << " " << c.status.toStdString();
        // The placeholder has to show exactly when no run is expected, and stay hidden otherwise.
        EXPECT_EQ(emptyText(),
                  c.minutes.isEmpty() ? QStringLiteral("該当する実行履歴ログがありません。") : QString());
    }
}

TEST_F(LogViewTest, withNoRunsOnlyThePlaceholderTextShows) {
    open();
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(emptyText(), QStringLiteral("該当する実行履歴ログがありません。"));
}

TEST_F(LogViewTest, clearingAsksFirstAndRemovesTheSelectedTasksRunsWhateverTheirStatus) {
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1),
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::failed, 2, 1),
        run(QStringLiteral("3"), QStringLiteral("b"), ExecutionStatus::success, 3),
    });
    open();
    choose("taskFilter", QStringLiteral("バックアップ"));
    // Hides the failed run 2 of the same task, to show that clearing goes by the task filter
    // alone.
    choose("statusFilter", QStringLiteral("成功"));

    pressClear();
    EXPECT_EQ(clearDialog()->title(), QStringLiteral("ログのクリア確認"));
    QStringList texts;
    for (QLabel* label : clearDialog()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("選択中のタスクの実行履歴ログのみを削除しますか？")));
    QTest::mouseClick(clearDialog()->findChild<MaterialButton*>(QStringLiteral("cancelClear")),
                      Qt::LeftButton);
    // Waits until the dialog is deleted, not just hidden, so the next pressClear() finds a new
    // one.
    ASSERT_TRUE(eventually([&] { return !clearDialog(); }));
    EXPECT_EQ(provider.logs().size(), 3);

    pressClear();
    auto* confirm = clearDialog()->findChild<MaterialButton*>(QStringLiteral("confirmClear"));
    EXPECT_EQ(confirm->text(), QStringLiteral("クリア"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Both runs of a go, also the failed one the status filter hides: of three, one is left.
    ASSERT_TRUE(eventually([&] { return provider.logs().size() == 1; }));
    EXPECT_EQ(provider.logs().summary(0).taskId, QStringLiteral("b"));
    // The remaining run belongs to b, which the unchanged filters keep out of the list.
    EXPECT_EQ(emptyText(), QStringLiteral("該当する実行履歴ログがありません。"));
    EXPECT_EQ(combo("taskFilter")->currentText(),
              QStringLiteral("バックアップ")); // the filters keep their values
    EXPECT_EQ(combo("statusFilter")->currentText(), QStringLiteral("成功"));

    // The status filter stays on success, yet the question below speaks of all runs.
    choose("taskFilter", QStringLiteral("すべてのタスク"));
    pressClear();
    texts.clear();
    for (QLabel* label : clearDialog()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("すべての実行履歴ログを削除しますか？")));
    QTest::keyClick(clearDialog(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !clearDialog(); }));
    EXPECT_EQ(provider.logs().size(), 1);
    pressClear();
    // By keyboard: Enter presses the button with the focus, Cancel first, then Clear after a Tab.
    QTest::keyClick(clearDialog(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !clearDialog(); }));
    EXPECT_EQ(provider.logs().size(), 1);
    pressClear();
    // Keys go to the widget with the focus. Tab moves it on, so it is asked for again before
    // Enter.
    QTest::keyClick(clearDialog()->focusWidget(), Qt::Key_Tab);
    QTest::keyClick(clearDialog()->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return provider.logs().isEmpty(); }));
    // Read from storage itself, as an empty list in the provider would not prove that the stored
    // runs are gone.
    EXPECT_TRUE(awaitTask(storage.loadLogs()).isEmpty());
}

TEST_F(LogViewTest, anEntryOpensItsRunInTheDetailDialogAlsoForADeletedTask) {
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("gone"), ExecutionStatus::success, 1),
        run(QStringLiteral("2"), QStringLiteral("gone"), ExecutionStatus::failed, 2, 1),
        run(QStringLiteral("3"), QStringLiteral("a"), ExecutionStatus::success, 3),
    });
    open();
    // Row 2 is the oldest of the three, run 1 at 10:01:05. The click goes to the viewport because
    // visualRect() gives viewport coordinates.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualRect(list()->model()->index(2, 0)).center());
    LogDetailDialog* dialog = nullptr;
    ASSERT_TRUE(
        eventually([&] { return (dialog = view->findChild<LogDetailDialog*>()) && dialog->isVisible(); }));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("logDetailTitle"))->text(),
              QStringLiteral("削除されたタスク の実行履歴ログ"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("detailHeading"))->text().endsWith(u"10:01:05"));
    dialog->close();
    // Without this wait the lookup after the key press could find the first dialog again.
    ASSERT_TRUE(eventually([&] { return !view->findChild<LogDetailDialog*>(); }));

    // The keyboard opens the entry it is on.
    list()->setFocus();
    list()->setCurrentIndex(list()->model()->index(0, 0));
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return (dialog = view->findChild<LogDetailDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("logDetailTitle"))->text(),
              QStringLiteral("バックアップ の実行履歴ログ"));
    dialog->close();
}

TEST_F(LogViewTest, aRunThatStartsWhileThePageIsShownIsListedOnTopUntilItEnds) {
    const QString go = dir.filePath(QStringLiteral("go"));
    // Prints its output at once, then loops until the file exists, so the test decides when the
    // run ends.
    const QString command = QStringLiteral("echo done; while [ ! -e '%1' ]; do sleep 0.02; done").arg(go);
    saveTasks({task(QStringLiteral("a"), QStringLiteral("バックアップ"), command)});
    saveRuns({run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1)});
    open();
    // Has to come back while the command still runs, since the file that ends it is written later.
    // The task is disabled, which doesn't stop a run started by hand.
    awaitTask(provider.runTaskNow(QStringLiteral("a")));
    ASSERT_TRUE(eventually([&] { return entries().size() == 2; }));
    // Only the end is compared, as this run starts at the real current time.
    EXPECT_TRUE(entries().first().endsWith(QStringLiteral("|コマンド実行中: ") + command));
    EXPECT_EQ(list()->model()->index(0, 0).data(LogListModel::StatusRole).toInt(),
              int(ExecutionStatus::running));
    choose("statusFilter", QStringLiteral("実行中"));
    EXPECT_EQ(entries().size(), 1);
    // Needed before the run ends: under the running filter it would drop out of the list, and
    // first() needs an entry.
    choose("statusFilter", QStringLiteral("すべてのステータス"));

    test::writeFile(go, {});
    ASSERT_TRUE(eventually([&] { return entries().first().endsWith(u"|終了コード: 0 | 出力: done..."); }));
    // The finished run takes the place of the running entry; it isn't added as a third.
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(LogViewTest, aRetentionLimitShowsOnlyEachTasksNewestRuns) {
    // Changes one field of the stored settings, so those from the base's SetUp() stay. It must be
    // saved before open(), which reads the settings before the runs.
    Settings settings = awaitTask(storage.loadSettings());
    settings.logRetentionPerTask = 2;
    saveSettings(settings);
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1),
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::success, 2),
        run(QStringLiteral("3"), QStringLiteral("b"), ExecutionStatus::success, 3),
        run(QStringLiteral("4"), QStringLiteral("a"), ExecutionStatus::failed, 4, 1),
    });
    open();
    QStringList minutes;
    for (const QString& entry : entries())
        minutes.append(entry.section(u'|', 1, 1).right(5).left(2));
    // Task a has runs 1, 2 and 4 and keeps the newest two, 4 and 2. The limit counts per task, so
    // b's single run 3 stays between them.
    EXPECT_EQ(minutes, (QStringList{"04", "03", "02"}));
}

} // namespace
