/*
 * Drives the task editing page through its widgets, as a person would, and checks the Task it
 * hands back. A typical test opens the page with a set of options, fills fields by object name,
 * saves, and then reads either the result or the message that stopped the save. The page doesn't
 * write the edited task itself: result() carries it, and a test that needs it stored passes it to
 * m_provider and waits. The provider still matters to the page, since tasks kept there feed the
 * dependency choices, the cycle check and the history. Two tests build the page directly instead,
 * one to control its clock and one to control its window's size.
 */
#include "views/task_edit_screen.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"

#include "views/dialogs/dependency_dialog.h"
#include "views/dialogs/message_dialog.h"
#include "views/task_editor_harness.h"
#include "views/widgets/commit_message_diff_view.h"
#include "views/widgets/cron_input_field.h"

#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QUuid>

#include <functional>

using namespace orvale;

namespace {

class TaskEditScreenTest : public test::TaskEditorHarness {
protected:
    // Chooses a menu entry by its text, as the person does.
    void choose(const QString& menu, const QString& entry) {
        // QComboBox emits activated for a person's choice but not for setCurrentIndex, so the
        // signal is sent by hand after the index is set. A page listening to either signal then
        // reacts as it would to a real click.
        auto* combo = find<QComboBox>(menu);
        const int index = combo->findText(entry);
        // ASSERT_GE returns from this helper alone. With an unknown entry the failure is recorded,
        // the menu stays as it was, and the calling test runs on.
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        settle();
    }
    // Reads the task's JSON file from the data folder instead of asking the provider, so a test
    // sees the exact text on disk, still encrypted. A missing key and a value that isn't a string
    // both give "(absent)". The open is checked with EXPECT because an ASSERT can't be used in a
    // function that returns a value.
    QString storedField(const QString& taskId, const char* key) {
        QFile file(m_dir.path() + QStringLiteral("/data/tasks/") + taskId + QStringLiteral(".json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const Json json = Json::parse(file.readAll().toStdString());
        return json.contains(key) && json[key].is_string()
                   ? QString::fromStdString(json[key].get<std::string>())
                   : QStringLiteral("(absent)");
    }
};

TEST_F(TaskEditScreenTest, aBlankTaskSavedAtOnceIsAnEnabledOnceTaskTenMinutesAheadWithAbsentOptionalFields) {
    // The times taken before and after opening bracket the unknown moment at which the page read
    // the clock. The default run time can then be checked exactly, without a tolerance.
    const DateTime before = DateTime::now();
    TaskEditScreen* page = openEditor({.defaultNotifyMethod = NotifyMethod::slack});
    ASSERT_NE(page, nullptr);
    const DateTime after = DateTime::now();
    EXPECT_EQ(page->geometry(), m_window.rect());
    EXPECT_EQ(text(QStringLiteral("taskEditTitle")), QStringLiteral("タスク設定の作成"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("saveButton"))->text(), QStringLiteral("作成する"));
    EXPECT_TRUE(find<QRadioButton>(QStringLiteral("scheduleOnce"))->isChecked());
    // Two texts are accepted because the remaining time shrinks as soon as the page has taken its
    // start time: a moment later less than ten full minutes are left, which shows as 9.
    EXPECT_TRUE(text(QStringLiteral("runAtTimeLeft")).startsWith(QStringLiteral("あと 9分")) ||
                text(QStringLiteral("runAtTimeLeft")).startsWith(QStringLiteral("あと 10分")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("taskName"))->accessibleName(),
              QStringLiteral("タスク名 (必須)"));

    type(QStringLiteral("taskName"), QStringLiteral("  バックアップ  "));
    type(QStringLiteral("command"), QStringLiteral("  rsync -a ~/a ~/b  "));
    type(QStringLiteral("workingDir"), QStringLiteral("   "));
    // Splitting at the commas gives " db", " ", "backup " and " ". Trimming each piece and
    // dropping the blank ones leaves db and backup, in the order typed.
    type(QStringLiteral("tags"), QStringLiteral(" db, ,backup , "));
    type(QStringLiteral("customNotificationTitle"), QStringLiteral("  "));
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    // QUuid::fromString gives a null id for text that isn't a UUID, so this checks the form of the
    // new id as well as its presence.
    EXPECT_FALSE(QUuid::fromString(task->id).isNull());
    EXPECT_EQ(task->name, QStringLiteral("バックアップ"));
    EXPECT_EQ(task->command, QStringLiteral("rsync -a ~/a ~/b"));
    EXPECT_EQ(task->scheduleType, ScheduleType::once);
    ASSERT_TRUE(task->runAt);
    // 600'000'000 microseconds are the ten minutes. The run time must lie between before + 10 min
    // and after + 10 min.
    EXPECT_GE(task->runAt->toInstantMicros(), before.toInstantMicros() + 600'000'000);
    EXPECT_LE(task->runAt->toInstantMicros(), after.toInstantMicros() + 600'000'000);
    EXPECT_FALSE(task->cronExpression);
    EXPECT_TRUE(task->enabled);
    EXPECT_EQ(task->notifyMethod, NotifyMethod::slack);
    // Three typed spaces count as no value, so the optional is absent and doesn't hold an empty
    // string. The same goes for the notification title, which got two spaces.
    EXPECT_EQ(task->workingDir, std::nullopt);
    EXPECT_EQ(task->customNotificationTitle, std::nullopt);
    EXPECT_EQ(task->customNotificationBody, std::nullopt);
    EXPECT_EQ(task->slackWebhookUrl, std::nullopt);
    EXPECT_EQ(task->tags, (QStringList{QStringLiteral("db"), QStringLiteral("backup")}));
    EXPECT_EQ(task->runTarget, QStringLiteral("local"));
    EXPECT_EQ(task->createdAt, task->updatedAt);
    EXPECT_TRUE(m_provider.tasks().isEmpty()); // the page stores nothing
}

TEST_F(TaskEditScreenTest, eachValidatorStopsTheSaveWithItsMessageUnderItsField) {
    struct Case {
        const char* name;
        const char* command;
        bool ssh;
        const char* retry;
        // Pairs of a field's object name and the message expected under it. The fields in the
        // loop's second check that aren't listed here must show no message.
        QList<std::pair<QString, QString>> errors;
    };
    // The first six rows break one rule each, with the other inputs valid, so a message can be
    // traced to its validator. The last row breaks three at once: name " ", command "" and count
    // "1.5" must all be reported by a single save, which shows that checking doesn't stop at the
    // first error.
    const Case cases[] = {
        {"", "ls", false, "", {{QStringLiteral("taskName"), QStringLiteral("タスク名を入力してください。")}}},
        {"a",
         "  ",
         false,
         "",
         {{QStringLiteral("command"), QStringLiteral("実行コマンドを入力してください。")}}},
        {"a",
         "ls",
         true,
         "",
         {{QStringLiteral("sshProfile"), QStringLiteral("SSHプロファイルを選択してください。")}}},
        {"a",
         "ls",
         false,
         "abc",
         {{QStringLiteral("retryCount"), QStringLiteral("正の整数を入力してください。")}}},
        {"a",
         "ls",
         false,
         "-1",
         {{QStringLiteral("retryCount"), QStringLiteral("正の整数を入力してください。")}}},
        // More would not load again.
        {"a",
         "ls",
         false,
         "101",
         {{QStringLiteral("retryCount"), QStringLiteral("100以下の整数を入力してください。")}}},
        {" ",
         "",
         false,
         "1.5",
         {{QStringLiteral("taskName"), QStringLiteral("タスク名を入力してください。")},
          {QStringLiteral("command"), QStringLiteral("実行コマンドを入力してください。")},
          {QStringLiteral("retryCount"), QStringLiteral("正の整数を入力してください。")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry);
        openEditor();
        type(QStringLiteral("taskName"), QString::fromUtf8(c.name));
        type(QStringLiteral("command"), QString::fromUtf8(c.command));
        type(QStringLiteral("retryCount"), QString::fromUtf8(c.retry));
        if (c.ssh) {
            auto* target = find<SegmentedButton>(QStringLiteral("runTarget"));
            // Segment 1 is the second one, the SSH target. No profile is chosen after the switch,
            // and that is what this row expects to be refused.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->segmentRect(1).center());
        }
        save();
        EXPECT_TRUE(pageOpen());
        for (const auto& [field, message] : c.errors)
            EXPECT_EQ(errorOf(field), message) << field.toStdString();
        // The retry interval isn't expected to fail in any row, so it stands as a check that an
        // error doesn't spread to a neighbouring field.
        for (const QString& field : {QStringLiteral("taskName"), QStringLiteral("command"),
                                     QStringLiteral("retryCount"), QStringLiteral("retryInterval")}) {
            if (std::none_of(c.errors.begin(), c.errors.end(),
                             [&](const auto& e) { return e.first == field; })) {
                EXPECT_EQ(errorOf(field), QString()) << field.toStdString();
            }
        }
        // The refused save left the page open, so it has to be closed before the next row opens
        // its own.
        closePage();
    }
}

TEST_F(TaskEditScreenTest, aRetryCountOfZeroIsAcceptedAndAnEmptiedFieldKeepsTheLastValue) {
    openEditor();
    type(QStringLiteral("taskName"), QStringLiteral("a"));
    type(QStringLiteral("command"), QStringLiteral("ls"));
    type(QStringLiteral("retryCount"), QStringLiteral("0"));
    type(QStringLiteral("retryInterval"), QStringLiteral("30"));
    // The interval is first set to 30 and then emptied. The save must neither fail nor fall back
    // to a default: the last valid number, 30, is the one stored.
    type(QStringLiteral("retryInterval"), QString());
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->retryCount, 0);
    EXPECT_EQ(task->retryInterval, 30);
}

TEST_F(TaskEditScreenTest, editingKeepsIdentityCreationAndEnabledAndRenewsTheUpdateTime) {
    Task source = stored(QStringLiteral("t1"), QStringLiteral("元"));
    // These changes are made to the local copy and aren't sent to the provider. The values found
    // in the form and in the result therefore come from the task passed in the options, not from a
    // fresh read of the store.
    source.enabled = false;
    source.retryCount = 2;
    source.workingDir = QStringLiteral("/tmp");
    openEditor({.task = source});
    EXPECT_TRUE(screen()->isEditMode());
    EXPECT_EQ(text(QStringLiteral("taskEditTitle")), QStringLiteral("タスク設定の編集"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("saveButton"))->text(), QStringLiteral("更新する"));
    EXPECT_TRUE(find<QRadioButton>(QStringLiteral("scheduleCron"))->isChecked());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("taskName"))->text(), QStringLiteral("元"));
    type(QStringLiteral("command"), QStringLiteral("echo changed"));
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->id, QStringLiteral("t1"));
    EXPECT_EQ(task->createdAt, source.createdAt);
    // The comparison is strict: the update time must move forward, while the creation time above
    // must stay equal.
    EXPECT_GT(task->updatedAt, source.updatedAt);
    EXPECT_FALSE(task->enabled);
    EXPECT_EQ(task->command, QStringLiteral("echo changed"));
    EXPECT_EQ(task->cronExpression, QStringLiteral("0 9 * * *"));
    // The source runs on a cron schedule, so the result carries the expression and no run time.
    // The two schedule fields exclude each other here.
    EXPECT_EQ(task->runAt, std::nullopt);
    EXPECT_EQ(task->retryCount, 2);
    EXPECT_EQ(task->workingDir, QStringLiteral("/tmp"));
}

TEST_F(TaskEditScreenTest, aCloneIsAnEnabledCopyWithItsOwnIdAndARecipeKeepsItsName) {
    Task source = stored(QStringLiteral("t1"), QStringLiteral("元"));
    source.enabled = false;
    struct Case {
        TaskEditOptions options;
        QString name;
    };
    // A plain clone gets the suffix "_copy" and a recipe keeps its name. The third row sets both
    // flags and shows which wins: with isFromRecipe the suffix is left out even for a clone.
    const Case cases[] = {
        {{.task = source, .isClone = true}, QStringLiteral("元_copy")},
        {{.task = source, .isFromRecipe = true}, QStringLiteral("元")},
        {{.task = source, .isClone = true, .isFromRecipe = true}, QStringLiteral("元")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        openEditor(c.options);
        EXPECT_EQ(text(QStringLiteral("taskEditTitle")), QStringLiteral("タスク設定の作成"));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("taskName"))->text(), c.name);
        save();
        const std::optional<Task> task = result();
        ASSERT_TRUE(task);
        EXPECT_NE(task->id, source.id);
        EXPECT_EQ(task->name, c.name);
        // The source was disabled above, so true here can't have been copied from it. This is the
        // opposite of editing, which keeps the disabled state.
        EXPECT_TRUE(task->enabled);
        EXPECT_GT(task->createdAt, source.createdAt);
    }
}

TEST_F(TaskEditScreenTest, anUntouchedSecretIsStoredByteForByteAndAPlainOneGetsEncrypted) {
    Task source = stored(QStringLiteral("t1"), QStringLiteral("通知"));
    source.notifyMethod = NotifyMethod::both;
    source.slackWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://hooks.slack.com/services/x"));
    source.discordWebhookUrl =
        QStringLiteral("https://discord.com/api/webhooks/plain"); // an earlier version's
    // The source has to be in the store first, so that the text on disk can be compared before and
    // after the page has handled it.
    awaitTask(m_provider.updateTask(source));
    const QString storedSlack = storedField(QStringLiteral("t1"), "slackWebhookUrl");
    // Makes sure the provider writes the given text unchanged. Without this, a difference found at
    // the end could come from the provider and not from the page.
    ASSERT_EQ(storedSlack, *source.slackWebhookUrl);

    openEditor({.task = source});
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("slackWebhookUrl"))->text(),
              QStringLiteral("https://hooks.slack.com/services/x"));
    EXPECT_FALSE(find(QStringLiteral("discordWebhookUrl"))->isVisible());
    // Switching to the Discord variant reveals the field, whose address was stored unencrypted and
    // must show as it is. Switching back hides it again before the save, so the encryption checked
    // below also covers a field that isn't visible at that time.
    choose(QStringLiteral("notifyMethod"), notifyMethodLabel(NotifyMethod::bothDiscord));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("discordWebhookUrl"))->text(),
              QStringLiteral("https://discord.com/api/webhooks/plain"));
    choose(QStringLiteral("notifyMethod"), notifyMethodLabel(NotifyMethod::both));
    save();
    std::optional<Task> task = result();
    ASSERT_TRUE(task);
    // Compares the encrypted texts, not the decrypted addresses: a secret nobody touched must come
    // back as the same string. The unencrypted Discord address must differ from its source and
    // still decrypt to it.
    EXPECT_EQ(task->slackWebhookUrl, source.slackWebhookUrl);
    ASSERT_TRUE(task->discordWebhookUrl);
    EXPECT_NE(*task->discordWebhookUrl, *source.discordWebhookUrl);
    EXPECT_EQ(EncryptionService::decrypt(*task->discordWebhookUrl),
              QStringLiteral("https://discord.com/api/webhooks/plain"));
    awaitTask(m_provider.updateTask(*task));
    EXPECT_EQ(storedField(QStringLiteral("t1"), "slackWebhookUrl"), storedSlack);

    // A changed secret is encrypted anew.
    openEditor({.task = *task});
    // The spaces around the address are trimmed before it is encrypted, so the decrypted text
    // below has none.
    type(QStringLiteral("slackWebhookUrl"), QStringLiteral(" https://hooks.slack.com/services/y "));
    save();
    task = result();
    ASSERT_TRUE(task && task->slackWebhookUrl);
    EXPECT_EQ(EncryptionService::decrypt(*task->slackWebhookUrl),
              QStringLiteral("https://hooks.slack.com/services/y"));
}

TEST_F(TaskEditScreenTest, aHiddenAddressFieldKeepsItsValueAndDropsWhatWasTypedIntoIt) {
    Task source = stored(QStringLiteral("t1"), QStringLiteral("通知"));
    source.notifyMethod = NotifyMethod::slack;
    source.slackWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://hooks.slack.com/services/x"));
    openEditor({.task = source});
    // Goes from Slack to LINE to system. The Slack field is hidden with its stored value
    // untouched, while the LINE field is shown, filled and hidden again. After the save the first
    // must keep its encrypted text and the second must be absent, since it had no stored value to
    // return to.
    choose(QStringLiteral("notifyMethod"), notifyMethodLabel(NotifyMethod::line));
    type(QStringLiteral("lineNotifyToken"), QStringLiteral("typed-then-hidden"));
    choose(QStringLiteral("notifyMethod"), notifyMethodLabel(NotifyMethod::system));
    EXPECT_FALSE(find(QStringLiteral("slackWebhookUrl"))->isVisible());
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->notifyMethod, NotifyMethod::system);
    EXPECT_EQ(task->slackWebhookUrl, source.slackWebhookUrl);
    EXPECT_EQ(task->lineNotifyToken, std::nullopt);
}

TEST_F(TaskEditScreenTest, aOnceTaskInThePastIsRefusedAndAMissingTimeIsNot) {
    Task past = stored(QStringLiteral("t1"), QStringLiteral("一度"));
    past.scheduleType = ScheduleType::once;
    past.cronExpression.reset();
    // A fixed date that has already passed keeps the expected texts constant, where a time
    // computed from the present would change them with each run.
    past.runAt = DateTime(2025, 1, 1, 9, 0);
    openEditor({.task = past});
    EXPECT_EQ(text(QStringLiteral("runAtText")), QStringLiteral("実行日時: 2025-01-01 09:00"));
    EXPECT_EQ(text(QStringLiteral("runAtTimeLeft")), QStringLiteral("実行予定時刻を過ぎています"));
    save();
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(messageBarText(), QStringLiteral("実行日時は現在より未来の時間を指定してください。"));
    closePage();

    // A cron task switched to once without a date is saved without one.
    openEditor({.task = stored(QStringLiteral("t2"), QStringLiteral("毎朝"))});
    click(QStringLiteral("scheduleOnce"));
    EXPECT_EQ(text(QStringLiteral("runAtText")), QStringLiteral("実行日時: 未設定"));
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->scheduleType, ScheduleType::once);
    EXPECT_EQ(task->runAt, std::nullopt);
    EXPECT_EQ(task->cronExpression, std::nullopt);
}

TEST_F(TaskEditScreenTest, aTimeThatPassesWhileTheFormIsOpenIsRefused) {
    // The page asks the lambda for the time, and the lambda holds a reference to this variable, so
    // assigning to it moves the page's clock. It is declared before the page and therefore
    // outlives it.
    DateTime now(2030, 5, 1, 12, 0);
    TaskEditScreen page(m_window, m_provider, {}, [&now] { return now; });
    page.show();
    // The page is built here and not by openEditor, so it is passed to the helpers as the place to
    // search for the fields.
    type(QStringLiteral("taskName"), QStringLiteral("a"), &page);
    type(QStringLiteral("command"), QStringLiteral("ls"), &page);
    // A blank task opened at 12:00 is set for 12:10. At 12:11 that time is one minute gone, so the
    // save must judge it against the clock of that moment and not against the opening time.
    now = DateTime(2030, 5, 1, 12, 11);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("saveButton"), &page), Qt::LeftButton);
    settle();
    EXPECT_FALSE(page.result());
    EXPECT_EQ(messageBarText(), QStringLiteral("実行日時は現在より未来の時間を指定してください。"));
}

TEST_F(TaskEditScreenTest, anInvalidCronExpressionStopsTheSaveWithTheFieldsOwnVerdict) {
    openEditor();
    type(QStringLiteral("taskName"), QStringLiteral("a"));
    type(QStringLiteral("command"), QStringLiteral("ls"));
    click(QStringLiteral("scheduleCron"));
    auto* field = find<CronInputField>(QStringLiteral("cronInputField"));
    EXPECT_EQ(field->expression(), QStringLiteral("* * * * *"));
    auto* toggle = find<SegmentedButton>(QStringLiteral("cronModeToggle"));
    // The second segment switches from the guided choices to the text input, which is needed
    // before an expression can be typed.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->segmentRect(1).center());
    // Invalid twice over: it has four parts where a cron expression needs five, and its hour, 25,
    // is beyond 23.
    type(QStringLiteral("cronExpressionInput"), QStringLiteral("0 25 * *"));
    save();
    EXPECT_TRUE(pageOpen());
    // An empty message bar shows that the page adds no message of its own and leaves the
    // explanation to the cron field.
    EXPECT_EQ(messageBarText(), QString());
    type(QStringLiteral("cronExpressionInput"), QStringLiteral("0 9 * * 1-5"));
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->scheduleType, ScheduleType::cron);
    EXPECT_EQ(task->cronExpression, QStringLiteral("0 9 * * 1-5"));
    EXPECT_EQ(task->runAt, std::nullopt);
}

TEST_F(TaskEditScreenTest, aScheduleThatNeverFiresOrAMissingFolderIsWarnedAndSavedOnlyWhenConfirmed) {
    const QString missing = m_dir.path() + QStringLiteral("/nowhere");
    // Each row brings its own steps for entering the doubtful value and the sentence the
    // confirmation must open with. The lambdas capture by reference, so the missing path above has
    // to exist as long as the table is used.
    const struct {
        const char* what;
        std::function<void()> enter;
        QString doubt;
    } cases[] = {
        {"a cron expression that never fires",
         [&] {
             click(QStringLiteral("scheduleCron"));
             auto* toggle = find<SegmentedButton>(QStringLiteral("cronModeToggle"));
             QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->segmentRect(1).center());
             // The expression is well formed but asks for 31 February, a day no year has. It
             // therefore passes as valid and leads to a question, unlike the malformed one in the
             // test above, which stops the save.
             type(QStringLiteral("cronExpressionInput"), QStringLiteral("0 0 31 2 *"));
             // the warning under the field
             QLabel* preview = find<QLabel>(QStringLiteral("cronPreview"));
             EXPECT_TRUE(preview->isVisible());
             EXPECT_TRUE(preview->text().startsWith(QStringLiteral("この式では実行されません")));
             EXPECT_EQ(preview->palette().color(QPalette::WindowText), Theme::scheme().error);
         },
         QStringLiteral("このCron式では一度も実行されません。")},
        {"a working folder missing here",
         [&] {
             type(QStringLiteral("workingDir"), missing);
             // Polls for the message, since the verdict on the folder may come some time after the
             // typing. Saving before it has arrived would leave the order of events open.
             QTRY_COMPARE(errorOf(QStringLiteral("workingDir")),
                          QStringLiteral("このフォルダはこのコンピューターにありません。"));
         },
         QStringLiteral("作業ディレクトリ「") + missing +
             QStringLiteral("」はこのコンピューターにありません。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openEditor();
        type(QStringLiteral("taskName"), QStringLiteral("a"));
        type(QStringLiteral("command"), QStringLiteral("ls"));
        c.enter();
        save();
        auto* ask = test::shownDialog<MessageDialog>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->title(), QStringLiteral("保存の確認"));
        EXPECT_EQ(text(QStringLiteral("messageDialogText"), ask),
                  c.doubt + QStringLiteral("\n\nこのまま保存しますか？"));
        EXPECT_EQ(find<QAbstractButton>(QStringLiteral("messageDialogCancel"), ask)->text(),
                  QStringLiteral("戻って修正"));
        EXPECT_EQ(find<QAbstractButton>(QStringLiteral("messageDialogConfirm"), ask)->text(),
                  QStringLiteral("保存する"));
        click(QStringLiteral("messageDialogCancel"), ask);
        EXPECT_TRUE(pageOpen());

        // Going back mustn't count as consent: the same unchanged form has to ask again on the
        // next save, and the confirmation then lets it through.
        save();
        ask = test::shownDialog<MessageDialog>();
        ASSERT_NE(ask, nullptr);
        click(QStringLiteral("messageDialogConfirm"), ask);
        QTRY_VERIFY(!pageOpen());
        const std::optional<Task> task = result();
        ASSERT_TRUE(task);
        EXPECT_EQ(task->name, QStringLiteral("a"));
    }
}

TEST_F(TaskEditScreenTest, aDependencyThatClosesACycleIsRefusedUntilItIsRemoved) {
    Task parent = stored(QStringLiteral("a"), QStringLiteral("A"));
    Task child = stored(QStringLiteral("b"), QStringLiteral("B"));
    // B already waits for A. Making B a predecessor of A below gives A -> B -> A, the shortest
    // cycle between two tasks.
    child.dependencies = {{QStringLiteral("a"), DependencyRule::success}};
    // The page is given A alone, so it can learn of B's dependency from the provider only if this
    // update has finished before the save.
    awaitTask(m_provider.updateTask(child));

    openEditor({.task = parent});
    EXPECT_EQ(text(QStringLiteral("dependencyEmpty")),
              QStringLiteral("先行タスクはありません（スケジュール時刻に直接起動します）。"));
    click(QStringLiteral("addDependency"));
    auto* ask = dialog<DependencyDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("dependencyTask"), ask)->count(), 1); // not A itself
    auto* rule = find<QComboBox>(QStringLiteral("dependencyRule"), ask);
    // Index 2 is the rule that runs on completion whether or not the predecessor succeeded, as the
    // row's text confirms. It differs from the success rule on B's side, so the cycle is found
    // regardless of the rules on its edges.
    rule->setCurrentIndex(2);
    click(QStringLiteral("dependencyAdd"), ask);
    EXPECT_EQ(text(QStringLiteral("dependencyRowText")), QStringLiteral("B -> 完了時に実行（成否不問）"));

    save();
    auto* refusal = dialog<MessageDialog>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->title(), QStringLiteral("保存エラー"));
    EXPECT_EQ(text(QStringLiteral("messageDialogText"), refusal),
              QStringLiteral("タスク間に循環依存関係（実行ループ）が発生しています。依存関係を確認し、閉路を"
                             "解消してください。"));
    click(QStringLiteral("messageDialogConfirm"), refusal);
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("taskName"))->text(), QStringLiteral("A"));

    // Removing the row breaks the loop, and the same open page can then be saved. The refusal must
    // therefore leave the form usable and not remember the earlier cycle.
    click(QStringLiteral("dependencyDelete"));
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->dependencies.isEmpty());
}

TEST_F(TaskEditScreenTest, escapeLeavesAtOnceWhenNothingChangedAndAsksOtherwise) {
    openEditor({.task = stored(QStringLiteral("t1"), QStringLiteral("元"))});
    QTest::keyClick(find(QStringLiteral("taskName")), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(result());

    // Opens the same task again, this time as the provider holds it, and changes the name so that
    // Escape has something to lose.
    openEditor({.task = m_provider.tasks()[0]});
    type(QStringLiteral("taskName"), QStringLiteral("新"));
    QTest::keyClick(find(QStringLiteral("taskName")), Qt::Key_Escape);
    settle();
    auto* ask = dialog<MessageDialog>();
    ASSERT_NE(ask, nullptr);
    click(QStringLiteral("messageDialogCancel"), ask);
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("taskName"))->text(), QStringLiteral("新"));
    // Enter keeps the changes too.
    QTest::keyClick(find(QStringLiteral("taskName")), Qt::Key_Escape);
    settle();
    ask = dialog<MessageDialog>();
    ASSERT_NE(ask, nullptr);
    // Enter triggers the dialog's default answer, which must be to stay. A person who presses
    // Escape and then Enter out of habit keeps the typed name.
    test::pressEnter(ask);
    settle();
    EXPECT_TRUE(pageOpen());
    QTest::keyClick(find(QStringLiteral("taskName")), Qt::Key_Escape);
    settle();
    click(QStringLiteral("messageDialogConfirm"), dialog<MessageDialog>());
    EXPECT_FALSE(result());
}

TEST_F(TaskEditScreenTest, controlSSavesTheForm) {
    openEditor({.task = stored(QStringLiteral("t1"), QStringLiteral("元"))});
    QWidget* name = find(QStringLiteral("taskName"));
    // The key goes to the name field while it has the focus, so the shortcut must work from inside
    // a text input and not just on the page itself.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    settle();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->name, QStringLiteral("元"));
}

TEST_F(TaskEditScreenTest, environmentVariablesAreAddedEncryptedAndDeletedThroughThePanel) {
    Task source = stored(QStringLiteral("t1"), QStringLiteral("環境"));
    source.encryptedEnv = {{QStringLiteral("OLD"), EncryptionService::encrypt(QStringLiteral("1"))}};
    openEditor({.task = source});
    click(QStringLiteral("environmentVariableAddButton"));
    auto* add = dialog<QDialog>();
    ASSERT_NE(add, nullptr);
    // The name and the value are treated differently: the spaces around the name are trimmed,
    // while the trailing space of "s3cret " belongs to the secret and must survive encryption and
    // decryption.
    type(QStringLiteral("environmentVariableName"), QStringLiteral(" MY_API_KEY "), add);
    type(QStringLiteral("environmentVariableValue"), QStringLiteral("s3cret "), add);
    click(QStringLiteral("environmentVariableAdd"), add);
    click(QStringLiteral("environmentVariableDelete")); // the first row: OLD
    settle();
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    // One entry is left from two steps, as the new variable was added and OLD was deleted. Both
    // changes reach the task through the save.
    ASSERT_EQ(task->encryptedEnv.size(), 1);
    EXPECT_EQ(task->encryptedEnv[0].first, QStringLiteral("MY_API_KEY"));
    EXPECT_EQ(EncryptionService::decrypt(task->encryptedEnv[0].second), QStringLiteral("s3cret "));
}

TEST_F(TaskEditScreenTest, theHistoryShowsEachRevisionAndRollsBackToOne) {
    // Creating the task and updating its command make the two revisions the history must list: the
    // first with "ls", the second with "ls -la".
    Task task = stored(QStringLiteral("t1"), QStringLiteral("履歴"), QStringLiteral("ls"));
    task.command = QStringLiteral("ls -la");
    awaitTask(m_provider.updateTask(task));

    openEditor({.task = m_provider.tasks()[0]});
    auto* toggle = find<QAbstractButton>(QStringLiteral("historyToggle"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("履歴を表示"));
    EXPECT_FALSE(find(QStringLiteral("historySection"))->isVisible());
    click(QStringLiteral("historyToggle"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("履歴を非表示"));
    // The rows are polled for because they may appear some time after the panel opens. The lookups
    // below rely on both being there.
    QTRY_COMPARE(m_window.findChildren<QWidget*>(QStringLiteral("historyRow")).size(), 2);
    // Beside the form on a wide window.
    EXPECT_GT(find(QStringLiteral("historySection"))->mapTo(&m_window, QPoint()).x(),
              find(QStringLiteral("scheduleCron"))->mapTo(&m_window, QPoint()).x());
    const auto messages = m_window.findChildren<CommitMessageDiffView*>(QStringLiteral("historyMessage"));
    ASSERT_EQ(messages.size(), 2);
    // The newest revision comes first: index 0 is the update and index 1 the creation. The details
    // and rollback buttons are used with the same indexes.
    EXPECT_EQ(messages[0]->title(), QStringLiteral("タスク \"履歴\" の設定更新"));
    // A row holds the label, the old value and the new one. The command is the one setting shown
    // as changed.
    EXPECT_EQ(messages[0]->rows(),
              (QList<CommitMessageDiffView::_DiffRowData>{
                  {QStringLiteral("コマンド"), QStringLiteral("ls"), QStringLiteral("ls -la")}}));
    EXPECT_EQ(messages[1]->title(), QStringLiteral("タスク \"履歴\" の新規追加"));
    EXPECT_TRUE(m_window.findChildren<QLabel*>(QStringLiteral("historyDetails"))[1]->text().contains(
        QStringLiteral("\nCommit: ")));

    const auto rollbacks = m_window.findChildren<QAbstractButton*>(QStringLiteral("historyRollback"));
    // Index 1 is the creation, so a confirmed rollback must bring "ls" back. The button is used
    // again after the refusal, so the history rows have to stay in place while the dialog comes
    // and goes.
    QTest::mouseClick(rollbacks[1], Qt::LeftButton);
    settle();
    auto* ask = dialog<MessageDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), QStringLiteral("バージョンのロールバック確認"));
    // Compares the beginning only, since the date and time that follow differ with each run.
    EXPECT_TRUE(
        text(QStringLiteral("messageDialogText"), ask)
            .startsWith(
                QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") +
                QStringLiteral("Auto-commit: タスク \"履歴\" の新規追加\n日時: ")));
    // Enter is the safe answer.
    test::pressEnter(ask);
    settle();
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(m_provider.tasks()[0].command, QStringLiteral("ls -la"));
    QTest::mouseClick(rollbacks[1], Qt::LeftButton);
    settle();
    ask = dialog<MessageDialog>();
    ASSERT_NE(ask, nullptr);
    click(QStringLiteral("messageDialogConfirm"), ask);
    QTRY_VERIFY(!pageOpen());
    // A rollback changes the stored task directly, so the page closes without a result. Handing
    // one back as well could lead the caller to write the form's values over the restored
    // revision.
    EXPECT_FALSE(result());
    EXPECT_EQ(messageBarText(), QStringLiteral("ロールバックが成功しました。"));
    EXPECT_EQ(m_provider.tasks()[0].command, QStringLiteral("ls"));
}

TEST_F(TaskEditScreenTest, tabGoesFromTheScheduleChoiceIntoANewCronFieldAndOnToTheNotification) {
    openEditor();
    click(QStringLiteral("scheduleCron"));
    QWidget* expected[] = {find(QStringLiteral("scheduleOnce")), find(QStringLiteral("cronModeToggle")),
                           find(QStringLiteral("cronFrequency")),
                           find(QStringLiteral("cronMinutelyInterval"))};
    // The walk starts on the first expected widget, so the first round compares without moving.
    // Each later round starts one step past the last match.
    QWidget* at = find(QStringLiteral("scheduleOnce"));
    for (QWidget* next : expected) {
        // Moves along the focus chain and stops at the expected widget or at the first other one
        // that Tab would reach, which then fails the comparison. Hidden widgets stay in Qt's chain
        // and have to be skipped by hand.
        while (at != next && !(at->focusPolicy() & Qt::TabFocus && at->isVisibleTo(screen())))
            at = at->nextInFocusChain();
        EXPECT_EQ(at, next) << next->objectName().toStdString() << " came as "
                            << at->objectName().toStdString();
        at = at->nextInFocusChain();
    }
    // After the field: the once row's button (hidden), the catch-up switch, then the notification menu.
    for (const char* next : {"catchUpSwitch", "notifyMethod"}) {
        // Unlike the loop above, this one doesn't stop early at the expected widget: the switch
        // and the menu must themselves be visible and accept Tab.
        while (!(at->focusPolicy() & Qt::TabFocus && at->isVisibleTo(screen())))
            at = at->nextInFocusChain();
        EXPECT_EQ(at, find(QString::fromLatin1(next))) << next;
        at = at->nextInFocusChain();
    }
}

// The catch-up switch belongs to a cron schedule; the conditions apply to any task. Each is named for a
// screen reader and set by keys.
TEST_F(TaskEditScreenTest, theCatchUpSwitchIsForCronOnlyAndTheConditionSwitchesAreStored) {
    openEditor();
    type(QStringLiteral("taskName"), QStringLiteral("sync"));
    type(QStringLiteral("command"), QStringLiteral("true"));
    auto* catchUp = find<QAbstractButton>(QStringLiteral("catchUpSwitch"));
    auto* acPower = find<QAbstractButton>(QStringLiteral("acPowerSwitch"));
    auto* network = find<QAbstractButton>(QStringLiteral("networkSwitch"));
    // A blank task starts as a once task, so the catch-up switch is hidden until cron is chosen.
    EXPECT_FALSE(catchUp->isVisibleTo(screen()));
    EXPECT_EQ(catchUp->accessibleName(), QStringLiteral("見逃した実行を後から実行"));
    EXPECT_EQ(acPower->accessibleName(), QStringLiteral("AC電源接続時のみ実行"));
    EXPECT_EQ(network->accessibleName(), QStringLiteral("ネットワーク接続時のみ実行"));
    EXPECT_FALSE(catchUp->isChecked() || acPower->isChecked() || network->isChecked());

    click(QStringLiteral("scheduleCron"));
    EXPECT_TRUE(catchUp->isVisibleTo(screen()));
    // The network switch is left out on purpose of the comparison: two conditions turned on and
    // one left off show that each value is stored from its own switch.
    for (QAbstractButton* toggle : {catchUp, acPower}) {
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_TRUE(toggle->isChecked()) << toggle->objectName().toStdString();
    }
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->catchUpMissed);
    EXPECT_TRUE(task->requireAcPower);
    EXPECT_FALSE(task->requireNetwork);

    // Opened again, the switches show what is stored; a once task never asks for a catch-up.
    openEditor({.task = *task});
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("catchUpSwitch"))->isChecked());
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("acPowerSwitch"))->isChecked());
    click(QStringLiteral("networkSwitch"));
    // The catch-up switch was on when the page opened. Choosing "once" must store false for it all
    // the same, while the two conditions keep their values.
    click(QStringLiteral("scheduleOnce"));
    save();
    const std::optional<Task> once = result();
    ASSERT_TRUE(once);
    EXPECT_FALSE(once->catchUpMissed);
    EXPECT_TRUE(once->requireAcPower);
    EXPECT_TRUE(once->requireNetwork);
}

TEST_F(TaskEditScreenTest, aDoubleClickOnTheTitleBarMaximisesTheWindowAndRestoresIt) {
    openEditor();
    QWidget* bar = find(QStringLiteral("taskEditTitleBar"));
    QTest::mouseDClick(bar, Qt::LeftButton);
    EXPECT_TRUE(m_window.isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton);
    EXPECT_FALSE(m_window.isMaximized());
}

TEST_F(TaskEditScreenTest, theFormHasTwoColumnsFromSevenHundredWideAndStacksBelow) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // The page is declared after its window and is therefore destroyed first, as Qt needs when a
    // child widget lives on the stack beside its parent.
    TaskEditScreen page(window, m_provider, {});
    page.show();
    QWidget* name = find(QStringLiteral("taskName"), &page);
    QWidget* schedule = find(QStringLiteral("scheduleCron"), &page);
    settle();
    // At 1000 wide the schedule must start more than 300 pixels to the right of the name, which a
    // mere indent in a single column wouldn't reach.
    EXPECT_GT(schedule->mapTo(&page, QPoint()).x(), name->mapTo(&page, QPoint()).x() + 300);
    window.resize(640, 700);
    settle();
    EXPECT_EQ(page.size(), window.size());
    EXPECT_GT(schedule->mapTo(&page, QPoint()).y(), name->mapTo(&page, QPoint()).y());
    // At 640 wide the schedule lies below the name, and their left edges may differ by less than
    // 40 pixels. This leaves room for different insets within one column.
    EXPECT_LT(std::abs(schedule->mapTo(&page, QPoint()).x() - name->mapTo(&page, QPoint()).x()), 40);
}

} // namespace
