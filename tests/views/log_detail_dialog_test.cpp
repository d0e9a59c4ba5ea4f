/*
 * Opens the run history dialog on stored or still running tasks and checks the list, the badges,
 * the output panes, the export and the chart. A test usually saves its tasks and runs, loads the
 * provider and then calls open(), after which the helpers read the dialog's children by object
 * name. Exports, started programs and live output finish later, so the tests wait for a visible
 * effect instead of reading at once. The last test needs no dialog and examines the chart widget
 * alone.
 */
#include "views/dialogs/log_detail_dialog.h"

#include "fixtures/stand_in_programs.h"
#include "fixtures/test_files.h"
#include "log_screens.h"
#include "theme/theme.h"
#include "views/dialogs/log_run_delegate.h"
#include "views/dialogs/log_run_list_model.h"
#include "views/run_texts.h"
#include "views/widgets/chip.h"
#include "views/widgets/material_button.h"
#include "views/widgets/run_chart.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>

using namespace orvale;

namespace {

// The helpers work on the dialog found by the latest open(), so nothing that reads a child may run
// before it.
class LogDetailDialogTest : public test::LogScreens {
protected:
    void SetUp() override {
        LogScreens::SetUp();
        // The slash and the colon in the name are there for the export test, which expects them to
        // be replaced in the file name.
        saveTasks({task(QStringLiteral("a"), QStringLiteral("a/b:c"), QStringLiteral("echo hi"))});
    }

    // An id the provider does not know gets a placeholder task, which is how the tests show the
    // history of a deleted task. Without an initial run the dialog chooses one itself.
    LogDetailDialog* open(const QString& taskId, std::optional<ExecutionLog> initial = std::nullopt) {
        window.show();
        // A deferred deletion is not carried out by sending ordinary posted events; asking for
        // this type by name removes the old dialog, so that it is not found among the window's
        // children below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a dialog closed before
        Task shown = task(taskId, QStringLiteral("削除されたタスク"));
        for (const Task& stored : provider.tasks())
            if (stored.id == taskId)
                shown = stored;
        LogDetailDialog::show(&window, provider, shown, std::move(initial));
        // The dialog is looked up among the window's children, and only a visible one counts.
        dialog = nullptr;
        for (LogDetailDialog* shown : window.findChildren<LogDetailDialog*>())
            if (shown->isVisible())
                dialog = shown;
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }
    template <typename T> T* child(const char* name) const {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // A hidden badge reads as an empty string, so one comparison covers both its text and its
    // absence.
    QString badge(const char* name) const {
        Chip* chip = child<Chip>(name);
        return chip->isVisible() ? chip->text() : QString();
    }
    QListView* runList() const { return child<QListView>("runList"); }
    QStringList rows() const {
        QStringList shown;
        for (int row = 0; row < runList()->model()->rowCount(); ++row)
            shown.append(runList()->model()->index(row, 0).data().toString());
        return shown;
    }
    int selectedRow() const { return runList()->currentIndex().row(); }
    void clickRow(int row) {
        // Items are drawn in the viewport, which receives the mouse events, and visualRect() is
        // given in its coordinates.
        QTest::mouseClick(runList()->viewport(), Qt::LeftButton, {},
                          runList()->visualRect(runList()->model()->index(row, 0)).center());
    }
    QString shownTab() const {
        return child<QTabWidget>("outputTabs")->tabText(child<QTabWidget>("outputTabs")->currentIndex());
    }
    QString pane(const char* name) const { return child<QPlainTextEdit>(name)->toPlainText(); }
    // Whether the heading shows that icon in that colour.
    bool iconIs(const char* icon, const QColor& color) const {
        // Compares the pixels with a freshly drawn icon, so symbol, size and colour all have to
        // agree.
        return child<QLabel>("detailIcon")->pixmap().toImage() ==
               Theme::icon(QString::fromLatin1(icon), 24, color).toImage();
    }
    QColor paneColor(const char* name) const {
        return child<QPlainTextEdit>(name)->palette().color(QPalette::Text);
    }
    // The dialog's own bar, above the window's, which the modal dialog keeps out of reach.
    MessageBar* bar() { return MessageBar::of(dialog); }
    // Opens the menu with a real click but triggers the entry directly, so the menu has to be
    // closed by hand afterwards. A label that matches no entry triggers nothing, and the caller
    // notices when no message appears.
    void exportAs(const QString& label) {
        QTest::mouseClick(child<MaterialButton>("exportLogs"), Qt::LeftButton);
        QMenu* menu = child<QMenu>("exportMenu");
        ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
        for (QAction* action : menu->actions())
            if (action->text() == label)
                action->trigger();
        menu->close();
    }

    LogDetailDialog* dialog = nullptr;
};

TEST_F(LogDetailDialogTest, listsTheTasksRunsLatestFirstAndSelectsTheGivenOne) {
    // The fourth argument is the minute of the start: 4 gives 03-04 10:04:05. The run of the other
    // task has to be left out, hence three entries in the heading.
    saveRuns({
        run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1),
        run(QStringLiteral("x"), QStringLiteral("other"), ExecutionStatus::success, 2),
        run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::timeout, 3, -1),
        run(QStringLiteral("3"), QStringLiteral("a"), ExecutionStatus::failed, 4, 1),
    });
    load();
    // The provider lists the runs of all tasks, latest first, so index 1 is the run of minute 3,
    // the one that timed out.
    open(QStringLiteral("a"), provider.logs().at(1));
    EXPECT_EQ(text("logDetailTitle"), QStringLiteral("a/b:c の実行履歴ログ"));
    EXPECT_EQ(text("runHeading"), QStringLiteral("実行履歴 (3件)"));
    EXPECT_EQ(rows(),
              (QStringList{"03-04 10:04:05 FAILED", "03-04 10:03:05 TIMEOUT", "03-04 10:01:05 SUCCESS"}));
    EXPECT_EQ(selectedRow(), 1); // the older run it was opened with
    EXPECT_EQ(text("detailHeading"), QStringLiteral("実行詳細: 2025-03-04 10:03:05"));
    EXPECT_EQ(LogRunDelegate::dotColor(int(ExecutionStatus::success)), QColor(0x6E, 0xE7, 0xB7));
    EXPECT_EQ(LogRunDelegate::dotColor(int(ExecutionStatus::running)), runtext::runningColor());
    EXPECT_EQ(LogRunDelegate::dotColor(int(ExecutionStatus::failed)), QColor(0xF8, 0x71, 0x71));
    dialog->close();

    // A run that is no longer stored falls back to the latest; without any, the latest.
    ExecutionLog gone = run(QStringLiteral("gone"), QStringLiteral("a"), ExecutionStatus::success, 9);
    open(QStringLiteral("a"), gone);
    EXPECT_EQ(selectedRow(), 0);
    dialog->close();
    open(QStringLiteral("a"));
    EXPECT_EQ(selectedRow(), 0);
    // The chart receives the runs of this task only, as the list does.
    EXPECT_EQ(child<RunChart>("runChart")->runs().size(), 3);
}

TEST_F(LogDetailDialogTest, showsBadgesAndTheTabThatFitsTheRun) {
    // The list turns the order round: row 0 is the timeout, row 1 the run in progress and row 2
    // the success. After the exit code come standard output, error output and the duration in
    // milliseconds.
    saveRuns({
        run(QStringLiteral("ok"), QStringLiteral("a"), ExecutionStatus::success, 1, 0,
            QStringLiteral("out\nput"), {}, 1500),
        run(QStringLiteral("live"), QStringLiteral("a"), ExecutionStatus::running, 2, std::nullopt, {},
            QStringLiteral("boom"), std::nullopt),
        run(QStringLiteral("slow"), QStringLiteral("a"), ExecutionStatus::timeout, 3, -1, {}, {}, 2000),
    });
    load();
    open(QStringLiteral("a"));
    // row -> heading icon tab, badges, panes
    EXPECT_EQ(badge("statusBadge"), QStringLiteral("ステータス: TIMEOUT"));
    EXPECT_EQ(badge("exitCodeBadge"), QStringLiteral("終了コード: -1"));
    EXPECT_EQ(badge("startBadge"), QStringLiteral("開始: 10:03:05"));
    EXPECT_EQ(badge("durationBadge"), QStringLiteral("所要時間: 2.0秒"));
    // The status chooses the first tab, not the text: this timeout has no error output and still
    // opens on stderr, while the running one below has some and opens on stdout.
    EXPECT_EQ(shownTab(), QStringLiteral("標準エラー出力 (stderr)"));
    EXPECT_EQ(pane("stdoutPane"), QStringLiteral("（出力なし）"));
    EXPECT_EQ(pane("stderrPane"), QStringLiteral("（エラー出力なし）"));
    // The placeholder must not look like an error; red is kept for real error output, as with boom
    // below.
    EXPECT_NE(paneColor("stderrPane"), QColor(0xF8, 0x71, 0x71));

    EXPECT_TRUE(iconIs("hourglass_bottom", Theme::failureColor()));

    // A run in progress is shown running, on its output, not as a failure.
    clickRow(1);
    EXPECT_EQ(badge("statusBadge"), QStringLiteral("ステータス: RUNNING"));
    // A run without an exit code still shows the badge, with N/A in place of the number.
    EXPECT_EQ(badge("exitCodeBadge"), QStringLiteral("終了コード: N/A"));
    EXPECT_EQ(badge("durationBadge"), QString()); // no finish time, no duration
    EXPECT_TRUE(iconIs("sync", runtext::runningColor()));
    EXPECT_FALSE(iconIs("error", Theme::failureColor()));
    EXPECT_EQ(shownTab(), QStringLiteral("標準出力 (stdout)"));
    EXPECT_EQ(pane("stderrPane"), QStringLiteral("boom"));
    EXPECT_EQ(paneColor("stderrPane"), QColor(0xF8, 0x71, 0x71));

    clickRow(2);
    EXPECT_EQ(badge("durationBadge"), QStringLiteral("所要時間: 1.5秒"));
    EXPECT_EQ(shownTab(), QStringLiteral("標準出力 (stdout)"));
    EXPECT_EQ(pane("stdoutPane"), QStringLiteral("out\nput"));
    auto* out = child<QPlainTextEdit>("stdoutPane");
    EXPECT_TRUE(out->isReadOnly());
    EXPECT_TRUE(out->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(out->font().family(), Theme::monospaceFont().family());
    EXPECT_EQ(out->font().pixelSize(), 12);

    // The person chose the other tab; another run shows its own first tab again.
    child<QTabWidget>("outputTabs")->setCurrentIndex(1);
    clickRow(0);
    EXPECT_EQ(shownTab(), QStringLiteral("標準エラー出力 (stderr)"));
    clickRow(2);
    EXPECT_EQ(shownTab(), QStringLiteral("標準出力 (stdout)"));
}

TEST_F(LogDetailDialogTest, aCaughtUpRunCarriesTheCatchUpBadgeWithTheMissedFireTime) {
    ExecutionLog caughtUp = run(QStringLiteral("late"), QStringLiteral("a"), ExecutionStatus::success, 2);
    // The run started at 10:02:05 but was due at 09:00. The badge shows the due time, not the
    // start.
    caughtUp.missedFireTime = DateTime(2025, 3, 4, 9);
    saveRuns({run(QStringLiteral("plain"), QStringLiteral("a"), ExecutionStatus::success, 1), caughtUp});
    load();
    open(QStringLiteral("a"));
    EXPECT_EQ(badge("catchUpBadge"), QStringLiteral("遅延実行 (予定時刻: 03-04 09:00:00)"));
    // The accessible name repeats the whole text, so a screen reader is told the due time as well.
    EXPECT_EQ(child<Chip>("catchUpBadge")->accessibleName(), badge("catchUpBadge"));
    // The run that started on time is older and so in row 1; its badge has to disappear, not keep
    // the text of the run before.
    clickRow(1);
    EXPECT_EQ(badge("catchUpBadge"), QString());
}

TEST_F(LogDetailDialogTest, aTaskWithoutRunsShowsBothPlaceholders) {
    load();
    open(QStringLiteral("a"));
    // Page 1 of each stack is the placeholder. Both are checked because the list and the details
    // switch separately.
    EXPECT_EQ(child<QStackedWidget>("runPanel")->currentIndex(), 1);
    EXPECT_EQ(child<QStackedWidget>("detailPanel")->currentIndex(), 1);
    QStringList shown;
    // Hidden labels are left out, so the count covers what a person sees: the same sentence once
    // in each panel.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            shown.append(label->text());
    EXPECT_EQ(shown.count(QStringLiteral("実行履歴はありません")), 2);
}

TEST_F(LogDetailDialogTest, aHistoryCutShortByAnotherProgramAfterTheLoadOpensOnTheLatestRun) {
    {
        // Stored by an earlier start, so this one reads them from logs.json.
        StorageService earlier(dir.path() + QStringLiteral("/data"));
        awaitTask(
            earlier.saveLog(run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1)));
        awaitTask(
            earlier.saveLog(run(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::failed, 2, 1)));
        // The runs have to be in logs.json itself, since that is the file emptied below.
        awaitTask(earlier.foldLogJournal());
    }
    load();
    // Taken before the file is emptied; it is the older of the two runs, row 1 in the list.
    const ExecutionLog older = provider.logs().at(1);
    // Rows read a stored run's text from the file when asked; another program has emptied it in place.
    ASSERT_TRUE(QFile::resize(dir.path() + QStringLiteral("/data/logs.json"), 0));

    open(QStringLiteral("a"), older);
    EXPECT_EQ(rows(), (QStringList{"03-04 10:02:05 FAILED", "03-04 10:01:05 SUCCESS"}));
    // The dialog was asked for row 1, but that run can no longer be read, so the latest is
    // selected. The rows themselves still come from what was loaded.
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(child<QStackedWidget>("detailPanel")->currentIndex(), 1); // its text is gone
}

TEST_F(LogDetailDialogTest, exportsCsvAndJsonAndOpensTheFolderThroughTheBar) {
    test::StandInPrograms programs;
    // Replaces xdg-open by a program that only notes its arguments, so no file manager opens
    // during the test.
    programs.addRecorder(QStringLiteral("xdg-open"));
    saveRuns({run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1, 0,
                  QStringLiteral("a,b"))});
    load();
    open(QStringLiteral("a"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // menu entry -> the file's extension and its first bytes
    const struct {
        QString label;
        QString suffix;
        QByteArray start;
    } cases[] = {
        {QStringLiteral("CSVとして保存"), QStringLiteral(".csv"),
         QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n")
             .toUtf8()},
        {QStringLiteral("JSONとして保存"), QStringLiteral(".json"), "[\n  {\n    \"id\": \"1\","},
    };
    for (const auto& c : cases) {
        // Removes the message of the previous round; otherwise the wait below would be satisfied
        // by the old one.
        bar()->dismiss();
        exportAs(c.label);
        ASSERT_TRUE(eventually([&] { return bar()->isVisible(); })) << c.label.toStdString();
        const QString prefix = QStringLiteral("ログをエクスポートしました: ");
        ASSERT_TRUE(bar()->text().startsWith(prefix)) << bar()->text().toStdString();
        // The message is where the test learns the full path, as the rest of the file name is not
        // fixed here.
        const QString path = bar()->text().mid(prefix.size());
        // Characters that do not suit a file name become underscores: a/b:c turns into a_b_c.
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("orvale_log_a_b_c_")));
        EXPECT_TRUE(path.endsWith(c.suffix));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(downloads).absolutePath());
        // The file has to begin with exactly these bytes, so nothing may come before the CSV
        // header, not even a byte order mark.
        EXPECT_TRUE(test::readFile(path).startsWith(c.start));
        EXPECT_EQ(bar()->background(), MessageBar::successColor());
    }
    // The message stays past its time because it has an action; the action opens the file's folder.
    QTest::qWait(100);
    // A modal dialog blocks the window beneath it, so a message in the window's bar could not be
    // clicked.
    EXPECT_EQ(bar()->window(), dialog);
    EXPECT_NE(bar(), MessageBar::of(&window));
    auto* action = bar()->findChild<MaterialButton*>(QStringLiteral("messageBarAction"));
    ASSERT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("フォルダを開く"));
    // Reached by Tab inside the dialog.
    bool reached = false;
    // The focus chain is a ring, so the walk ends when it comes back to the dialog. Being in the
    // chain is not enough: the button also has to accept focus by Tab.
    for (QWidget* next = dialog->nextInFocusChain(); next != dialog && !reached;
         next = next->nextInFocusChain())
        reached = next == action && (next->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(reached);
    QTest::mouseClick(action, Qt::LeftButton);
    // The program runs as a process of its own, so its call is recorded some time after the click.
    ASSERT_TRUE(eventually([&] { return !programs.calls(QStringLiteral("xdg-open")).isEmpty(); }));
    EXPECT_EQ(programs.calls(QStringLiteral("xdg-open")).first(),
              QStringList{QDir(downloads).absolutePath()});
    EXPECT_EQ(bar()->background(), MessageBar::successColor());
}

TEST_F(LogDetailDialogTest, aFolderThatCannotBeOpenedIsReportedInTheDialog) {
    test::StandInPrograms programs;
    programs.addRecorder(QStringLiteral("xdg-open"), 4);
    saveRuns({run(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::success, 1)});
    load();
    open(QStringLiteral("a"));
    // Keeps what is printed about the failure out of the test output; the captured text is taken
    // and dropped further down.
    testing::internal::CaptureStdout();
    exportAs(QStringLiteral("CSVとして保存"));
    ASSERT_TRUE(eventually([&] { return bar()->isVisible(); }));
    QTest::mouseClick(bar()->findChild<MaterialButton*>(QStringLiteral("messageBarAction")), Qt::LeftButton);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The bar is visible already with the export message, so the change to the failure colour is
    // what marks the new one.
    ASSERT_TRUE(eventually([&] { return bar()->background() == MessageBar::failureColor(); }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bar()->text(), QStringLiteral("フォルダを開けませんでした: ") + QDir(downloads).absolutePath());
}

TEST_F(LogDetailDialogTest, anExportForADeletedTaskFailsWithTheRefusalInRed) {
    // The run is stored under a task id that was never saved, so the dialog can list it but the
    // export finds no task.
    saveRuns({run(QStringLiteral("1"), QStringLiteral("gone"), ExecutionStatus::success, 1)});
    load();
    open(QStringLiteral("gone"));
    exportAs(QStringLiteral("CSVとして保存"));
    ASSERT_TRUE(eventually([&] { return bar()->isVisible(); }));
    EXPECT_EQ(bar()->text(), QStringLiteral("エクスポートに失敗しました: 対象のタスクが見つかりません。"));
    EXPECT_EQ(bar()->background(), MessageBar::failureColor());
}

TEST_F(LogDetailDialogTest, aRunningTasksOutputAppearsBeforeItEndsAndNothingIsStoredUntilThen) {
    // The command loops until this file exists, which lets the test decide when the task ends.
    const QString go = dir.filePath(QStringLiteral("go"));
    saveTasks({task(
        QStringLiteral("a"), QStringLiteral("ライブ"),
        QStringLiteral("echo first; echo oops >&2; while [ ! -e '%1' ]; do sleep 0.02; done; echo second")
            .arg(go))});
    saveRuns({run(QStringLiteral("old"), QStringLiteral("a"), ExecutionStatus::success, 1)});
    load();
    // Waiting here covers only the start: the command cannot finish yet, as nothing has written
    // the file.
    awaitTask(provider.runTaskNow(QStringLiteral("a")));
    ASSERT_TRUE(eventually([&] { return !provider.liveRuns().isEmpty(); }));
    open(QStringLiteral("a"));
    // The live run is placed above the stored one, although it is not in the storage.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(rows().first().endsWith(u"RUNNING"));
    EXPECT_EQ(selectedRow(), 0);
    ASSERT_TRUE(eventually([&] {
        return pane("stdoutPane") == u"first\n" && pane("stderrPane") == u"oops\n";
    })) << pane("stdoutPane").toStdString();
    EXPECT_TRUE(provider.isTaskRunning(QStringLiteral("a")));
    EXPECT_EQ(awaitTask(storage.loadLogList()).size(), 1); // only the old run is stored
    EXPECT_EQ(badge("statusBadge"), QStringLiteral("ステータス: RUNNING"));

    // Creating the file ends the loop, so the command prints its second line and exits.
    test::writeFile(go, {});
    ASSERT_TRUE(eventually([&] { return badge("statusBadge") == u"ステータス: SUCCESS"; }));
    // The finished run shows its whole output, with the part that arrived live appearing once.
    EXPECT_EQ(pane("stdoutPane"), QStringLiteral("first\nsecond\n"));
    EXPECT_TRUE(rows().first().endsWith(u"SUCCESS"));
    // The run is stored when it ends and leaves the live runs, so it is not listed twice.
    EXPECT_EQ(awaitTask(storage.loadLogList()).size(), 2);
    EXPECT_TRUE(provider.liveRuns().isEmpty());
}

TEST_F(LogDetailDialogTest, aFloodOfLiveOutputStaysBoundedInTheStateHolderAndThePane) {
    const QString go = dir.filePath(QStringLiteral("go"));
    // A line is 32 bytes but 26 characters, as the three Japanese characters take 3 bytes each.
    // The 3,000,000 bytes are therefore about 2.4 million characters, still more than twice the
    // 1,048,576 that are kept.
    saveTasks({task(QStringLiteral("a"), QStringLiteral("洪水"),
                    QStringLiteral("yes 'ログ行 0123456789 abcdefghij' | head -c 3000000; echo; echo end; "
                                   "while [ ! -e '%1' ]; do sleep 0.02; done")
                        .arg(go))});
    load();
    awaitTask(provider.runTaskNow(QStringLiteral("a")));
    ASSERT_TRUE(eventually([&] { return !provider.liveRuns().isEmpty(); }));
    open(QStringLiteral("a"));
    // Seeing the end marker shows that the whole flood has passed through; it gets a longer wait
    // because of the amount.
    ASSERT_TRUE(eventually([&] { return provider.liveRuns().first().stdout.endsWith(u"end\n"); }, 20000));
    const qsizetype kept = provider.liveRuns().first().stdout.size();
    EXPECT_EQ(kept, 1024 * 1024); // the latest part of the 3 MB
    ASSERT_TRUE(eventually([&] { return pane("stdoutPane").endsWith(u"end\n"); }));
    // The pane may hold up to twice what the provider keeps. The extra 1 is the paragraph
    // separator at the end, which characterCount() includes.
    EXPECT_LE(child<QPlainTextEdit>("stdoutPane")->document()->characterCount(), 2 * kept + 1);
    // Lets the command finish, so that no process is left waiting when the test is over.
    test::writeFile(go, {});
    ASSERT_TRUE(eventually([&] { return provider.liveRuns().isEmpty(); }));
}

TEST_F(LogDetailDialogTest, theChartDrawsTheLatestThirtyRunsByDurationAndStatus) {
    RunChart chart;
    chart.resize(300, 60);
    QList<RunChart::Run> newestFirst;
    // Run 0 is the newest and has no duration, like one in progress; run i took i * 100 ms, and
    // the odd ones failed.
    for (int i = 0; i < 35; ++i)
        newestFirst.append({i == 0 ? std::nullopt : std::optional<qint64>(i * 100),
                            i % 2 ? ExecutionStatus::failed : ExecutionStatus::success});
    chart.setRuns(newestFirst);
    // Of the 35 runs, 0 to 29 are kept and drawn in reverse: bar 0 is run 29 with 2900 ms, and bar
    // 29 is run 0.
    ASSERT_EQ(chart.runs().size(), RunChart::kMaxRuns);
    EXPECT_FALSE(chart.runs().last().durationMilliseconds); // the newest at the right
    // The longest shown (2900 ms, the oldest kept) is the tallest; half of it is half as tall.
    const QRectF tallest = chart.barRect(0);
    // Bar 15 is therefore run 14. The heights are compared as a ratio, so the test does not depend
    // on the margins of the chart.
    const QRectF half = chart.barRect(29 - 14); // 1400 ms ~ 2900 / 2
    EXPECT_NEAR(half.height() / tallest.height(), 1400.0 / 2900.0, 0.01);
    EXPECT_LT(chart.barRect(0).left(), chart.barRect(1).left());
    EXPECT_EQ(RunChart::barColor(ExecutionStatus::success), QColor(0x6E, 0xE7, 0xB7));
    EXPECT_EQ(RunChart::barColor(ExecutionStatus::timeout), QColor(0xF8, 0x71, 0x71));
    // What is drawn: the tallest bar's colour at its middle.
    const QImage image = chart.grab().toImage();
    const QPoint middle = tallest.center().toPoint();
    // The rectangle is in widget coordinates while the grabbed image is in device pixels, so the
    // point is scaled by the pixel ratio. Run 29 is odd, so this bar has the colour of a failure.
    EXPECT_EQ(image.pixelColor(middle * image.devicePixelRatio()),
              RunChart::barColor(chart.runs()[0].status));
}

} // namespace
