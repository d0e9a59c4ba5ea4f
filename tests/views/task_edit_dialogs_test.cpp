#include "fixtures/loopback_http_server.h"
#include "fixtures/ssh_server.h"
#include "views/dialogs/ai_command_dialog.h"
#include "views/dialogs/date_time_picker_dialog.h"
#include "views/dialogs/dependency_dialog.h"
#include "views/dialogs/message_dialog.h"
#include "views/dialogs/ssh_profile_management_dialog.h"
#include "views/task_editor_harness.h"
#include "views/widgets/dialog_scrim.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QTimer>

using namespace orvale;

namespace {

class TaskEditDialogsTest : public test::TaskEditorHarness {
protected:
    void choose(QComboBox* combo, const QString& entry) {
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        settle();
    }
    QStringList entries(QComboBox* combo) const {
        QStringList all;
        for (int i = 0; i < combo->count(); ++i)
            all.append(combo->itemText(i));
        return all;
    }
    void useAiSettings(const QString& provider, const std::optional<QString>& openaiKey) {
        Settings settings = m_provider.settings();
        settings.aiProvider = provider;
        settings.openaiApiKey = openaiKey;
        settings.geminiApiKey = EncryptionService::encrypt(QStringLiteral("gemini-key"));
        awaitTask(m_provider.updateSettings(settings));
    }
};

// ---- A click outside

TEST_F(TaskEditDialogsTest, aClickOnTheDimmedWindowClosesEachSmallDialogWithoutEffect) {
    Task a = stored(QStringLiteral("a"), QStringLiteral("A"));
    stored(QStringLiteral("b"), QStringLiteral("B"));
    openEditor({.task = a});
    const std::pair<const char*, const char*> openers[] = {
        {"environmentVariableAddButton", "environment variable"},
        {"addDependency", "dependency"},
        {"pickRunAt", "date"},
        {"manageSshProfiles", "SSH profiles"},
    };
    for (const auto& [opener, what] : openers) {
        SCOPED_TRACE(what);
        if (QByteArray(opener) == "pickRunAt")
            click(QStringLiteral("scheduleOnce"));
        if (QByteArray(opener) == "manageSshProfiles") {
            auto* target = find<SegmentedButton>(QStringLiteral("runTarget"));
            QTest::mouseClick(target, Qt::LeftButton, {}, target->segmentRect(1).center());
        }
        click(QString::fromLatin1(opener));
        // A closed dialog may be deleted while the events settle.
        QPointer<DialogFrame> opened = dialog<DialogFrame>();
        ASSERT_NE(opened, nullptr);
        DialogScrim* scrim = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (scrim = DialogScrim::of(opened)) && scrim->isVisible(); }));
        EXPECT_EQ(scrim->geometry(), QRect(m_window.mapToGlobal(QPoint(0, 0)), m_window.size()));
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        EXPECT_TRUE(!opened || !opened->isVisible());
        QTRY_VERIFY(DialogScrim::of(opened) == nullptr);
    }
    EXPECT_TRUE(pageOpen());
    auto* target = find<SegmentedButton>(QStringLiteral("runTarget"));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->segmentRect(0).center());
    save();
    const std::optional<Task> task = result();
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->dependencies.isEmpty());
    EXPECT_TRUE(task->encryptedEnv.isEmpty());
    EXPECT_EQ(m_provider.sshProfiles().size(), 0);
}

// ---- Dependencies

TEST_F(TaskEditDialogsTest, theDependencyDialogOffersOnlyOtherTasksNotYetParents) {
    Task a = stored(QStringLiteral("a"), QStringLiteral("A"));
    openEditor({.task = a});
    click(QStringLiteral("addDependency"));
    auto* none = dialog<MessageDialog>();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->title(), QStringLiteral("先行タスクの追加"));
    EXPECT_EQ(text(QStringLiteral("messageDialogText"), none),
              QStringLiteral("依存関係として追加できる他のタスクが存在しません。"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("messageDialogConfirm"), none)->text(),
              QStringLiteral("閉じる"));
    click(QStringLiteral("messageDialogConfirm"), none);
    closePage();

    stored(QStringLiteral("b"), QStringLiteral("B"));
    stored(QStringLiteral("c"), QStringLiteral("C"));
    a.dependencies = {{QStringLiteral("b"), DependencyRule::failed},
                      {QStringLiteral("gone"), DependencyRule::success}};
    // A clone starts from A, so A is no candidate either.
    openEditor({.task = a, .isClone = true});
    const auto rows = [this] {
        QStringList all;
        for (QLabel* row : m_window.findChildren<QLabel*>(QStringLiteral("dependencyRowText")))
            all.append(row->text());
        return all;
    };
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("B -> 失敗時に実行（リカバリ）"),
                                   QStringLiteral("不明なタスク -> 成功時に実行")}));
    click(QStringLiteral("addDependency"));
    auto* ask = dialog<DependencyDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(entries(find<QComboBox>(QStringLiteral("dependencyTask"), ask)),
              QStringList{QStringLiteral("C")});
    auto* rule = find<QComboBox>(QStringLiteral("dependencyRule"), ask);
    EXPECT_EQ(entries(rule),
              (QStringList{QStringLiteral("成功時 (Success)"), QStringLiteral("失敗時 (Failed/リカバリ)"),
                           QStringLiteral("完了時 (Completed/成否不問)")}));
    EXPECT_EQ(rule->currentIndex(), 0);
    QTest::keyClick(find(QStringLiteral("dependencyTask"), ask), Qt::Key_Return); // Enter confirms
    settle();
    EXPECT_EQ(rows().last(), QStringLiteral("C -> 成功時に実行"));
    // Cancelling adds nothing.
    stored(QStringLiteral("d"), QStringLiteral("D"));
    click(QStringLiteral("addDependency"));
    QTest::keyClick(dialog<DependencyDialog>(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(rows().size(), 3);
}

// ---- Date and time

TEST_F(TaskEditDialogsTest, theDatePickerOffersTodayToAYearAheadAndSetsTheChosenTime) {
    openEditor();
    const QString initial = text(QStringLiteral("runAtText"));
    click(QStringLiteral("pickRunAt"));
    auto* picker = dialog<DateTimePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("実行日時の設定"));
    EXPECT_EQ(picker->size(), QSize(400, 520));
    // A blank task opens ten minutes after the page was opened.
    EXPECT_EQ(QStringLiteral("実行日時: ") + picker->selected().toIsoString().left(16).replace(u'T', u' '),
              initial);
    auto* calendar = find<QCalendarWidget>(QStringLiteral("runAtCalendar"), picker);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->minimumDate(), today);
    EXPECT_EQ(calendar->maximumDate(), QDateTime::currentDateTime().addSecs(31'536'000).date());
    EXPECT_EQ(find<QComboBox>(QStringLiteral("runAtHour"), picker)->count(), 24);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("runAtMinute"), picker)->itemText(59), QStringLiteral("59"));

    const QDate chosen = today.addDays(3);
    calendar->setSelectedDate(chosen);
    choose(find<QComboBox>(QStringLiteral("runAtHour"), picker), QStringLiteral("07"));
    choose(find<QComboBox>(QStringLiteral("runAtMinute"), picker), QStringLiteral("05"));
    click(QStringLiteral("runAtSet"), picker);
    EXPECT_EQ(text(QStringLiteral("runAtText")),
              QStringLiteral("実行日時: ") + chosen.toString(Qt::ISODate) + QStringLiteral(" 07:05"));

    click(QStringLiteral("pickRunAt"));
    choose(find<QComboBox>(QStringLiteral("runAtHour"), dialog<DateTimePickerDialog>()),
           QStringLiteral("23"));
    QTest::keyClick(dialog<DateTimePickerDialog>(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(text(QStringLiteral("runAtText")).endsWith(QStringLiteral(" 07:05")));
}

TEST_F(TaskEditDialogsTest, aPastTimeShowsTodayButKeepsItsDayUntilAnotherIsPicked) {
    Task past = stored(QStringLiteral("t"), QStringLiteral("一度"));
    past.scheduleType = ScheduleType::once;
    past.runAt = DateTime(2025, 1, 1, 9, 30);
    openEditor({.task = past});
    click(QStringLiteral("pickRunAt"));
    auto* picker = dialog<DateTimePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(find<QCalendarWidget>(QStringLiteral("runAtCalendar"), picker)->selectedDate(),
              QDate::currentDate());
    click(QStringLiteral("runAtSet"), picker);
    EXPECT_EQ(text(QStringLiteral("runAtText")), QStringLiteral("実行日時: 2025-01-01 09:30"));
}

// ---- AI command generation

TEST_F(TaskEditDialogsTest, aMissingKeyIsReportedBeforeAnyRequestNamingTheChosenProvider) {
    test::LoopbackHttpServer server;
    qputenv("ORVALE_OPENAI_BASE_URL", server.url().toUtf8());
    qputenv("ORVALE_GEMINI_BASE_URL", server.url().toUtf8());
    for (const QString& provider : {QString(), QStringLiteral("something")}) {
        useAiSettings(provider, std::nullopt);
        openEditor();
        click(QStringLiteral("generateCommand"));
        auto* notice = dialog<MessageDialog>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->title(), QStringLiteral("APIキーが未設定です"));
        EXPECT_EQ(
            text(QStringLiteral("messageDialogText"), notice),
            QStringLiteral(
                "AIコマンド生成機能を利用するには、設定画面で OpenAI API キーを設定する必要があります。\n"
                "設定画面の「アプリ環境設定」＞「AI設定」からキーを登録してください。"));
        EXPECT_NE(notice->findChild<QLabel*>(QStringLiteral("messageDialogIcon")), nullptr);
        click(QStringLiteral("messageDialogConfirm"), notice);
        EXPECT_EQ(dialog<AiCommandDialog>(), nullptr);
        closePage();
    }
    EXPECT_TRUE(server.requests().isEmpty());
    qunsetenv("ORVALE_OPENAI_BASE_URL");
    qunsetenv("ORVALE_GEMINI_BASE_URL");
}

TEST_F(TaskEditDialogsTest, aGeneratedCommandReplacesTheCommandAndAFailureStaysCopyableInTheDialog) {
    test::LoopbackHttpServer server;
    qputenv("ORVALE_OPENAI_BASE_URL", server.url().toUtf8());
    useAiSettings(QString(), EncryptionService::encrypt(QStringLiteral("sk-test")));
    openEditor();
    type(QStringLiteral("command"), QStringLiteral("old"));
    click(QStringLiteral("generateCommand"));
    auto* ai = dialog<AiCommandDialog>();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->title(), QStringLiteral("AIでコマンド生成"));
    auto* generate = find<QAbstractButton>(QStringLiteral("aiGenerate"), ai);
    EXPECT_FALSE(generate->isEnabled());
    type(QStringLiteral("aiInstruction"), QStringLiteral("   "), ai);
    EXPECT_FALSE(generate->isEnabled());

    server.answerWith(test::HttpAnswer{.status = 500, .body = "{}", .contentType = "application/json"});
    type(QStringLiteral("aiInstruction"), QStringLiteral("  古いファイルを消す  "), ai);
    ASSERT_TRUE(generate->isEnabled());
    click(QStringLiteral("aiGenerate"), ai);
    QTRY_VERIFY(find(QStringLiteral("aiErrorBox"), ai)->isVisible());
    auto* error = find<QLabel>(QStringLiteral("aiErrorText"), ai);
    EXPECT_EQ(error->text(),
              QStringLiteral("生成に失敗しました: OpenAI APIエラーが発生しました (Status Code: 500)"));
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    click(QStringLiteral("aiCopyError"), ai);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), error->text());
    EXPECT_EQ(messageBarText(), QStringLiteral("エラーメッセージをコピーしました。"));
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("command"))->toPlainText(), QStringLiteral("old"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/v1/responses"));
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_TRUE(server.requests()[0].body.contains("古いファイルを消す\"")); // trimmed

    server.answerWith(test::HttpAnswer{.body = R"({"output":"find /tmp -mtime +3 -delete"})",
                                       .contentType = "application/json"});
    click(QStringLiteral("aiGenerate"), ai);
    QTRY_COMPARE(find<QPlainTextEdit>(QStringLiteral("command"))->toPlainText(),
                 QStringLiteral("find /tmp -mtime +3 -delete"));
    EXPECT_EQ(dialog<AiCommandDialog>(), nullptr);
    qunsetenv("ORVALE_OPENAI_BASE_URL");
}

TEST_F(TaskEditDialogsTest, nothingDismissesTheAiDialogWhileItWaitsForASlowAnswer) {
    test::LoopbackHttpServer server;
    qputenv("ORVALE_GEMINI_BASE_URL", server.url().toUtf8());
    useAiSettings(QStringLiteral("gemini"), std::nullopt);
    openEditor();
    click(QStringLiteral("generateCommand"));
    auto* ai = dialog<AiCommandDialog>();
    ASSERT_NE(ai, nullptr);
    type(QStringLiteral("aiInstruction"), QStringLiteral("ディスク使用量"), ai);
    struct Seen {
        bool generating = false, cancelEnabled = true, instructionEnabled = true, spinner = false,
             open = false;
    } seen;
    // The answer takes a while; meanwhile the person presses Esc and Cancel.
    server.answerWith([&](const test::HttpRequest&) {
        QTimer::singleShot(100, ai, [&] {
            seen.generating = ai->isGenerating();
            seen.cancelEnabled = find<QAbstractButton>(QStringLiteral("aiCancel"), ai)->isEnabled();
            seen.instructionEnabled = find(QStringLiteral("aiInstruction"), ai)->isEnabled();
            seen.spinner = find(QStringLiteral("aiProgress"), ai)->isVisible();
            QTest::keyClick(ai, Qt::Key_Escape);
            ai->reject();
            seen.open = ai->isVisible();
        });
        QTest::qWait(400);
        return test::HttpAnswer{.body = R"({"steps":[{"content":[{"text":"du -sh ~"}]}]})",
                                .contentType = "application/json"};
    });
    click(QStringLiteral("aiGenerate"), ai);
    QTRY_COMPARE(find<QPlainTextEdit>(QStringLiteral("command"))->toPlainText(), QStringLiteral("du -sh ~"));
    EXPECT_TRUE(seen.generating);
    EXPECT_FALSE(seen.cancelEnabled);
    EXPECT_FALSE(seen.instructionEnabled);
    EXPECT_TRUE(seen.spinner);
    EXPECT_TRUE(seen.open);
    qunsetenv("ORVALE_GEMINI_BASE_URL");
}

// ---- SSH profiles

class SshProfileDialogTest : public TaskEditDialogsTest {
protected:
    SshProfileManagementDialog* openManager() {
        openEditor();
        auto* target = find<SegmentedButton>(QStringLiteral("runTarget"));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->segmentRect(1).center());
        click(QStringLiteral("manageSshProfiles"));
        return dialog<SshProfileManagementDialog>();
    }
    void fill(SshProfileManagementDialog* manager, const QString& host, quint16 port, const QString& user) {
        type(QStringLiteral("sshName"), QStringLiteral("テストホスト"), manager);
        type(QStringLiteral("sshHost"), host, manager);
        type(QStringLiteral("sshPort"), QString::number(port), manager);
        type(QStringLiteral("sshUser"), user, manager);
    }
    void useKey(SshProfileManagementDialog* manager, const QString& key) {
        auto* auth = find<SegmentedButton>(QStringLiteral("sshAuthType"), manager);
        QTest::mouseClick(auth, Qt::LeftButton, {}, auth->segmentRect(1).center());
        find<QPlainTextEdit>(QStringLiteral("sshPrivateKey"), manager)->setPlainText(key); // pasted
    }
    QString fieldError(const QString& name, QWidget* in) const {
        for (QWidget* up = find(name, in); up; up = up->parentWidget())
            if (auto* field = qobject_cast<FormField*>(up))
                return field->error();
        return QStringLiteral("(no field)");
    }
};

TEST_F(SshProfileDialogTest, eachFieldCheckStopsSaveAndTestWithItsMessage) {
    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->size(), QSize(860, 620));
    EXPECT_EQ(text(QStringLiteral("sshFormHeading"), manager), QStringLiteral("新規ホスト登録"));
    EXPECT_TRUE(find(QStringLiteral("sshProfileListEmpty"), manager)->isVisible());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("sshPort"), manager)->text(), QStringLiteral("22"));
    struct Case {
        const char* port;
        const char* password;
        QList<std::pair<QString, QString>> errors;
    };
    const Case cases[] = {
        {"",
         "",
         {{QStringLiteral("sshName"), QStringLiteral("表示名を入力してください。")},
          {QStringLiteral("sshHost"), QStringLiteral("ホスト名を入力してください。")},
          {QStringLiteral("sshPort"), QStringLiteral("必須")},
          {QStringLiteral("sshUser"), QStringLiteral("ユーザー名を入力してください。")},
          {QStringLiteral("sshPassword"), QStringLiteral("パスワードを入力してください。")}}},
        {"abc",
         " ",
         {{QStringLiteral("sshPort"), QStringLiteral("数値")}, {QStringLiteral("sshPassword"), QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        for (const char* button : {"sshSave", "sshTest"}) {
            type(QStringLiteral("sshPort"), QString::fromLatin1(c.port), manager);
            type(QStringLiteral("sshPassword"), QString::fromLatin1(c.password), manager);
            click(QString::fromLatin1(button), manager);
            for (const auto& [field, message] : c.errors)
                EXPECT_EQ(fieldError(field, manager), message) << field.toStdString();
        }
    }
    useKey(manager, QString());
    click(QStringLiteral("sshSave"), manager);
    EXPECT_EQ(fieldError(QStringLiteral("sshPrivateKey"), manager),
              QStringLiteral("秘密鍵を入力してください。"));
    EXPECT_TRUE(m_provider.sshProfiles().isEmpty());
}

TEST_F(SshProfileDialogTest, aHiddenKeyCannotBeCopiedOrReadByAssistiveTechnology) {
    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    const QString key = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nsecretbody\n");
    useKey(manager, key);
    auto* edit = find<QPlainTextEdit>(QStringLiteral("sshPrivateKey"), manager);
    const auto exposed = [&] {
        QGuiApplication::clipboard()->clear();
        edit->selectAll();
        edit->copy();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
        const QString read = accessible ? accessible->text(QAccessible::Value) : edit->toPlainText();
        return QStringList{edit->toPlainText(), read, QGuiApplication::clipboard()->text()}
            .join(u'|')
            .contains(QStringLiteral("secretbody"));
    };
    EXPECT_FALSE(exposed());
    click(QStringLiteral("sshPrivateKeyEye"), manager);
    EXPECT_TRUE(exposed());
    EXPECT_EQ(edit->toPlainText(), key);
    click(QStringLiteral("sshPrivateKeyEye"), manager);
    EXPECT_FALSE(exposed());
    // Still the key that is checked and stored.
    EXPECT_EQ(fieldError(QStringLiteral("sshPrivateKey"), manager), QString());
}

TEST_F(SshProfileDialogTest, aDoublePressSavesOnceAndAFailedSaveIsShownInTheDialog) {
    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    fill(manager, QStringLiteral("db.example.com"), 22, QStringLiteral("admin"));
    type(QStringLiteral("sshPassword"), QStringLiteral("pw"), manager);
    auto* save = find<QAbstractButton>(QStringLiteral("sshSave"), manager);
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_COMPARE(messageBarText(), QStringLiteral("プロファイルを保存しました。"));
    QTest::qWait(100);
    EXPECT_EQ(m_provider.sshProfiles().size(), 1);
    EXPECT_TRUE(save->isEnabled());
    // The message is in the dialog's own bar, not under it.
    EXPECT_EQ(MessageBar::of(manager)->window(), manager);

    // A file that cannot be replaced: a folder in its place.
    const QString file = m_dir.path() + QStringLiteral("/data/ssh_profiles.json");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    type(QStringLiteral("sshName"), QStringLiteral("改名"), manager);
    click(QStringLiteral("sshSave"), manager);
    QTRY_VERIFY(messageBarText().startsWith(QStringLiteral("プロファイルの保存に失敗しました: ")));
    EXPECT_EQ(MessageBar::of(manager)->background(), MessageBar::failureColor());
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(SshProfileDialogTest, aSavedProfileIsTrimmedStoredEncryptedAndBecomesTheEditedEntry) {
    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    fill(manager, QStringLiteral("  db.example.com  "), 0, QStringLiteral(" admin "));
    type(QStringLiteral("sshPassword"), QStringLiteral(" "), manager);
    click(QStringLiteral("sshSave"), manager);
    QTRY_COMPARE(m_provider.sshProfiles().size(), 1);
    const SshProfile profile = m_provider.sshProfiles()[0];
    EXPECT_EQ(profile.host, QStringLiteral("db.example.com"));
    EXPECT_EQ(profile.username, QStringLiteral("admin"));
    EXPECT_EQ(profile.port, 0);
    ASSERT_TRUE(profile.encryptedPassword);
    EXPECT_EQ(EncryptionService::decrypt(*profile.encryptedPassword), QStringLiteral(" "));
    EXPECT_EQ(profile.encryptedPrivateKey, std::nullopt);
    QTRY_COMPARE(text(QStringLiteral("sshFormHeading"), manager), QStringLiteral("接続設定の編集"));
    EXPECT_EQ(manager->editingId(), profile.id);
    EXPECT_EQ(messageBarText(), QStringLiteral("プロファイルを保存しました。"));
    auto* list = find<QListWidget>(QStringLiteral("sshProfileList"), manager);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->data(Qt::UserRole + 2).toBool());

    // Closing the manager offers the new profile in the editor's menu.
    click(QStringLiteral("sshDialogClose"), manager);
    auto* menu = find<QComboBox>(QStringLiteral("sshProfile"));
    ASSERT_EQ(menu->count(), 1);
    EXPECT_EQ(menu->itemText(0), QStringLiteral("テストホスト (db.example.com:0)"));
}

TEST_F(SshProfileDialogTest, aKeyProfileStoresNoPasswordAndThePasswordFieldKeepsItsText) {
    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    fill(manager, QStringLiteral("10.0.0.2"), 22, QStringLiteral("deploy"));
    type(QStringLiteral("sshPassword"), QStringLiteral("typed"), manager);
    useKey(manager,
           QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----"));
    EXPECT_FALSE(find(QStringLiteral("sshPassword"), manager)->isVisible());
    type(QStringLiteral("sshPassphrase"), QStringLiteral("phrase"), manager);
    click(QStringLiteral("sshSave"), manager);
    QTRY_COMPARE(m_provider.sshProfiles().size(), 1);
    const SshProfile profile = m_provider.sshProfiles()[0];
    EXPECT_EQ(profile.authType, QStringLiteral("privateKey"));
    EXPECT_EQ(profile.encryptedPassword, std::nullopt);
    ASSERT_TRUE(profile.encryptedPrivateKey && profile.encryptedPassphrase);
    EXPECT_EQ(
        EncryptionService::decrypt(*profile.encryptedPrivateKey),
        QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n"));
    EXPECT_EQ(EncryptionService::decrypt(*profile.encryptedPassphrase), QStringLiteral("phrase"));
    auto* auth = find<SegmentedButton>(QStringLiteral("sshAuthType"), manager);
    QTest::mouseClick(auth, Qt::LeftButton, {}, auth->segmentRect(0).center());
    EXPECT_TRUE(find(QStringLiteral("sshPassword"), manager)->isVisible());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("sshPassword"), manager)->text(), QStringLiteral("typed"));
}

TEST_F(SshProfileDialogTest, deletingTheProfileATaskUsesTurnsItLocalAndEmptiesTheEditorsChoice) {
    SshProfile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("本番");
    profile.host = QStringLiteral("10.0.0.1");
    profile.username = QStringLiteral("root");
    profile.encryptedPassword = EncryptionService::encrypt(QStringLiteral("pw"));
    awaitTask(m_provider.saveSshProfile(profile));
    Task remote = stored(QStringLiteral("t"), QStringLiteral("遠隔"));
    remote.runTarget = QStringLiteral("ssh");
    remote.sshProfileId = QStringLiteral("p1");
    awaitTask(m_provider.updateTask(remote));

    openEditor({.task = remote});
    EXPECT_EQ(find<QComboBox>(QStringLiteral("sshProfile"))->currentText(),
              QStringLiteral("本番 (10.0.0.1:22)"));
    click(QStringLiteral("manageSshProfiles"));
    auto* manager = dialog<SshProfileManagementDialog>();
    ASSERT_NE(manager, nullptr);
    auto* list = find<QListWidget>(QStringLiteral("sshProfileList"), manager);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    settle();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("sshPassword"), manager)->text(), QStringLiteral("pw"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("sshPassword"), manager)->echoMode(), QLineEdit::Password);
    click(QStringLiteral("sshDelete"), manager);
    auto* confirm = dialog<MessageDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("プロファイルの削除"));
    test::pressEnter(confirm); // the safe answer
    settle();
    EXPECT_EQ(m_provider.sshProfiles().size(), 1);
    click(QStringLiteral("sshDelete"), manager);
    confirm = dialog<MessageDialog>();
    ASSERT_NE(confirm, nullptr);
    click(QStringLiteral("messageDialogConfirm"), confirm);
    QTRY_VERIFY(m_provider.sshProfiles().isEmpty());
    QTRY_COMPARE(text(QStringLiteral("sshFormHeading"), manager), QStringLiteral("新規ホスト登録"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("sshPort"), manager)->text(), QStringLiteral("22"));
    EXPECT_EQ(m_provider.tasks()[0].runTarget, QStringLiteral("local"));

    click(QStringLiteral("sshDialogClose"), manager);
    save();
    EXPECT_TRUE(pageOpen());
    EXPECT_EQ(errorOf(QStringLiteral("sshProfile")), QStringLiteral("SSHプロファイルを選択してください。"));
}

TEST_F(SshProfileDialogTest, theConnectionTestUsesTheTextsOnScreenAndAPastedKeyWithoutItsLastLineBreak) {
    test::SshServer server;
    const QString key = server.addAuthorizedKey();
    QTemporaryDir keys;
    const QString otherKey = keys.filePath(QStringLiteral("other"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ssh-keygen"),
                                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                 QStringLiteral("-N"), QString(), QStringLiteral("-f"), otherKey}),
              0);
    QFile other(otherKey);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QString unknownKey = QString::fromUtf8(other.readAll());

    SshProfileManagementDialog* manager = openManager();
    ASSERT_NE(manager, nullptr);
    fill(manager, QStringLiteral("127.0.0.1"), server.port(), server.account().name);
    const QString pemKey = server.addAuthorizedKey(QString(), test::SshServer::KeyFormat::pem);
    const std::pair<QString, QString> cases[] = {
        {key.trimmed(), QStringLiteral("接続テスト成功: リモートサーバーに接続できました！")},
        {pemKey.trimmed(), QStringLiteral("接続テスト成功: リモートサーバーに接続できました！")},
        {unknownKey, QStringLiteral("接続テスト失敗: 認証情報またはホスト名を確認してください。")},
    };
    for (const auto& [privateKey, message] : cases) {
        SCOPED_TRACE(message.toStdString());
        useKey(manager, privateKey);
        click(QStringLiteral("sshTest"), manager);
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("sshTest"), manager)->isEnabled());
        EXPECT_TRUE(find(QStringLiteral("sshTestSpinner"), manager)->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(messageBarText(), message, 15000);
        EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("sshTest"), manager)->isEnabled());
        MessageBar::of(manager)->dismiss(); // the dialog's own bar
    }
    EXPECT_TRUE(m_provider.sshProfiles().isEmpty()); // a test stores nothing
}

} // namespace
