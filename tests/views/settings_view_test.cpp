#include "fixtures/await_task.h"
#include "fixtures/test_files.h"
#include "launch_at_startup_handler.h"
#include "models/settings.h"
#include "platform/launch_at_startup.h"
#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "views/dialogs/environment_variable_dialog.h"
#include "views/main_window.h"
#include "views/settings_view.h"
#include "views/widgets/form_field.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_switch.h"
#include "views/widgets/message_bar.h"
#include "xdg_autostart_entry.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

class QuietTray : public TrayService {
public:
    QCoro::Task<> setTrayIcon(bool) override { co_return; }
};

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        m_handler.install(m_launchAtStartup.channel());
        Settings settings;
        settings.preventSleep = false;
        settings.executeMissedTasksOnWake = false;
        settings.launchAtLogin = false;
        store(settings);
    }
    void TearDown() override {
        // A quiet save goes on after the file is written (the scheduler, the git commit); one more change
        // after it ends only when it has ended, before the state holder goes.
        awaitTask(m_provider.updateSettings(m_provider.settings()));
        delete m_window;
        QFile::remove(XdgAutostartEntry::path());
    }

    void store(const Settings& settings) { awaitTask(m_storage.saveSettings(settings)); }
    Settings stored() { return awaitTask(m_storage.loadSettings()); }
    QByteArray settingsFile() const {
        return test::readFile(m_dir.path() + QStringLiteral("/settings.json"));
    }

    // The page as the window holds it, built from the stored settings, with git prepared when asked.
    SettingsView& open(bool withGit = true) {
        if (withGit)
            awaitTask(m_provider.loadInitialData());
        else
            awaitTask(
                m_provider.updateSettings(stored())); // the state holder's copy, without its git service
        m_window = new MainWindow;
        m_view = new SettingsView(m_provider, m_launchAtStartup);
        m_window->setContent(m_view);
        m_window->resize(1150, 768);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return *m_view;
    }

    template <typename T> T* find(const QString& name) const {
        T* widget = m_view->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void showTab(const QString& label) {
        auto* tabs = find<QTabWidget>(QStringLiteral("settingsTabs"));
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == label)
                tabs->setCurrentIndex(i);
    }
    // Chooses a menu entry with the keyboard, as a person without a mouse does.
    void choose(const QString& menuName, const QString& entry) {
        auto* menu = find<QComboBox>(menuName);
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Home);
        for (int i = 0; i < menu->count() && menu->currentText() != entry; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->currentText(), entry);
    }
    void type(const QString& inputName, const QString& text) {
        QWidget* input = find<QWidget>(inputName);
        input->setFocus();
        QTest::keySequence(input, QKeySequence::SelectAll);
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, text);
    }
    void click(const QString& buttonName) {
        QTest::mouseClick(find<QAbstractButton>(buttonName), Qt::LeftButton);
    }
    QString barText() const {
        MessageBar* bar = MessageBar::of(m_view);
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    // Presses the save button and waits for its confirmation.
    void saveAndConfirm() {
        MessageBar::of(m_view)->dismiss();
        click(QStringLiteral("saveButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return barText() == QStringLiteral("設定を保存しました。"); }));
    }
    template <typename Check> void waitUntilStored(Check check) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return check(stored()); }));
    }

    QTemporaryDir m_dir;
    StorageService m_storage{m_dir.path()};
    NotificationService m_notifications{true, nullptr, nullptr};
    SleepPreventer m_sleepPreventer;
    SchedulerService m_scheduler{m_storage, m_notifications, m_sleepPreventer};
    QuietTray m_tray;
    TaskProvider m_provider{m_storage, m_scheduler, m_tray};
    LaunchAtStartup m_launchAtStartup;
    LaunchAtStartupHandler m_handler{
        std::make_unique<XdgAutostartEntry>(QStringLiteral("/opt/orvale/bin/orvale"))};
    MainWindow* m_window = nullptr;
    SettingsView* m_view = nullptr;
};

TEST_F(SettingsViewTest, noEmptyBoxOfFuturePlansIsDrawn) {
    open();
    for (const QLabel* label : m_view->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("今後のアップデート予定"));
    EXPECT_EQ(m_view->findChild<QWidget*>(QStringLiteral("futurePlans")), nullptr);
}

TEST_F(SettingsViewTest, switchesAndMenusSaveAtOnceAndQuietly) {
    open();
    showTab(QStringLiteral("プロ設定"));
    click(QStringLiteral("preventSleepSwitch"));
    waitUntilStored([](const Settings& s) { return s.preventSleep; });
    click(QStringLiteral("executeMissedTasksOnWakeSwitch"));
    waitUntilStored([](const Settings& s) { return s.executeMissedTasksOnWake; });
    click(QStringLiteral("gitSyncSwitch"));
    waitUntilStored([](const Settings& s) { return s.gitSyncEnabled; });

    showTab(QStringLiteral("全般設定"));
    choose(QStringLiteral("themeMenu"), QStringLiteral("ライトテーマ"));
    waitUntilStored([](const Settings& s) { return s.theme == u"light"; });
    showTab(QStringLiteral("通知設定"));
    choose(QStringLiteral("defaultNotifyMenu"), notifyMethodLabel(NotifyMethod::bothDiscord));
    waitUntilStored([](const Settings& s) { return s.defaultNotifyMethod == NotifyMethod::bothDiscord; });
    // None of these says anything.
    EXPECT_EQ(barText(), QString());
}

TEST_F(SettingsViewTest, textFieldsAndAiChoicesWaitForTheSaveButton) {
    Settings settings = stored();
    settings.geminiModel = QStringLiteral("gemini-1.0-pro"); // no longer offered
    store(settings);
    open();
    EXPECT_EQ(find<QComboBox>(QStringLiteral("geminiModelMenu"))->currentData().toString(),
              QStringLiteral("gemini-3.5-flash"));

    showTab(QStringLiteral("通知設定"));
    type(QStringLiteral("slackUrlInput"), QStringLiteral("   "));
    type(QStringLiteral("discordUrlInput"), QStringLiteral("  https://discord.test/hook  "));
    showTab(QStringLiteral("プロ設定"));
    type(QStringLiteral("customPathsInput"), QStringLiteral("/opt/a"));
    auto* paths = find<QPlainTextEdit>(QStringLiteral("customPathsInput"));
    QTest::keyClick(paths, Qt::Key_Return);
    QTest::keyClick(paths, Qt::Key_Return);
    QTest::keyClicks(paths, QStringLiteral("   /opt/b  "));
    QTest::keyClick(paths, Qt::Key_Return);
    type(QStringLiteral("gitRemoteUrlInput"), QStringLiteral(" /srv/git/tasks.git "));
    showTab(QStringLiteral("AI設定"));
    choose(QStringLiteral("aiProviderMenu"), QStringLiteral("Claude (Anthropic)"));
    EXPECT_EQ(find<QStackedWidget>(QStringLiteral("aiProviderPages"))->currentWidget()->objectName(),
              QStringLiteral("claudePage"));
    choose(QStringLiteral("claudeModelMenu"), QStringLiteral("Claude Haiku 4.5"));
    type(QStringLiteral("claudeApiKeyInput"), QStringLiteral("sk-ant-typed"));
    QTest::qWait(100);
    EXPECT_EQ(stored().aiProvider, QStringLiteral("gemini")) << "choosing saves nothing";

    saveAndConfirm();
    const Settings saved = stored();
    EXPECT_EQ(saved.globalSlackWebhookUrl, std::nullopt);
    ASSERT_TRUE(saved.globalDiscordWebhookUrl);
    EXPECT_EQ(EncryptionService::decrypt(*saved.globalDiscordWebhookUrl),
              QStringLiteral("https://discord.test/hook"));
    EXPECT_EQ(saved.customExecutionPaths, (QStringList{QStringLiteral("/opt/a"), QStringLiteral("/opt/b")}));
    EXPECT_EQ(saved.gitRemoteUrl, QStringLiteral("/srv/git/tasks.git"));
    EXPECT_EQ(saved.aiProvider, QStringLiteral("claude"));
    EXPECT_EQ(saved.claudeModel, QStringLiteral("claude-haiku-4-5-20251001"));
    EXPECT_EQ(saved.geminiModel, QStringLiteral("gemini-3.5-flash"));
    ASSERT_TRUE(saved.claudeApiKey);
    EXPECT_EQ(EncryptionService::decrypt(*saved.claudeApiKey), QStringLiteral("sk-ant-typed"));
}

TEST_F(SettingsViewTest, aQuietSaveWritesTheUnsavedTextsOfOtherTabs) {
    open();
    showTab(QStringLiteral("AI設定"));
    type(QStringLiteral("geminiApiKeyInput"), QStringLiteral("typed-key"));
    showTab(QStringLiteral("プロ設定"));
    click(QStringLiteral("preventSleepSwitch"));
    waitUntilStored([](const Settings& s) { return s.preventSleep; });
    ASSERT_TRUE(stored().geminiApiKey);
    EXPECT_EQ(EncryptionService::decrypt(*stored().geminiApiKey), QStringLiteral("typed-key"));
}

TEST_F(SettingsViewTest, unchangedCredentialsKeepTheirStoredFormAndPlainOnesGetEncrypted) {
    Settings settings = stored();
    settings.globalSlackWebhookUrl = EncryptionService::encrypt(QStringLiteral("https://hooks.slack.test/a"));
    settings.globalLineNotifyToken = EncryptionService::encrypt(QStringLiteral("line-token"));
    settings.openaiApiKey = EncryptionService::encrypt(QStringLiteral("sk-openai"));
    store(settings);
    open();
    const QByteArray before = settingsFile();
    // What the person sees is the secret itself.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("slackUrlInput"))->text(),
              QStringLiteral("https://hooks.slack.test/a"));
    saveAndConfirm();
    EXPECT_EQ(settingsFile(), before);

    // A key an earlier version stored in plain text shows as stored and is encrypted at the next save.
    settings.claudeApiKey = QStringLiteral("plain-claude-key");
    store(settings);
    delete std::exchange(m_window, nullptr);
    open();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("claudeApiKeyInput"))->text(),
              QStringLiteral("plain-claude-key"));
    saveAndConfirm();
    const Settings saved = stored();
    ASSERT_TRUE(saved.claudeApiKey);
    EXPECT_NE(*saved.claudeApiKey, QStringLiteral("plain-claude-key"));
    EXPECT_EQ(EncryptionService::decrypt(*saved.claudeApiKey), QStringLiteral("plain-claude-key"));
    EXPECT_EQ(saved.globalSlackWebhookUrl, settings.globalSlackWebhookUrl);
    EXPECT_EQ(saved.openaiApiKey, settings.openaiApiKey);
}

TEST_F(SettingsViewTest, environmentVariablesAreAddedAndDeletedQuietlyWithTheirValuesEncrypted) {
    Settings settings = stored();
    settings.encryptedEnv = {{QStringLiteral("KEEP"), EncryptionService::encrypt(QStringLiteral("kept"))}};
    store(settings);
    open();
    showTab(QStringLiteral("プロ設定"));
    click(QStringLiteral("environmentVariableAddButton"));
    EnvironmentVariableDialog* dialog = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (dialog = m_window->findChild<EnvironmentVariableDialog*>()); }));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableName")),
                     QStringLiteral("DB_PASSWORD"));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableValue")),
                     QStringLiteral(" s3cret "));
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("environmentVariableAdd")),
                      Qt::LeftButton);
    waitUntilStored([](const Settings& s) { return s.encryptedEnv.size() == 2; });
    const StringMap added = stored().encryptedEnv;
    EXPECT_EQ(added[0], settings.encryptedEnv[0]);
    EXPECT_EQ(added[1].first, QStringLiteral("DB_PASSWORD"));
    EXPECT_EQ(EncryptionService::decrypt(added[1].second), QStringLiteral(" s3cret "));

    QTest::mouseClick(
        m_view->findChildren<QAbstractButton*>(QStringLiteral("environmentVariableDelete")).first(),
        Qt::LeftButton);
    waitUntilStored([](const Settings& s) { return s.encryptedEnv.size() == 1; });
    EXPECT_EQ(stored().encryptedEnv[0].first, QStringLiteral("DB_PASSWORD"));
    EXPECT_EQ(barText(), QString());
}

TEST_F(SettingsViewTest, anInvalidTimeoutBlocksEverySaveWithItsMessage) {
    const struct {
        const char* typed;
        const char* error;
        qint64 stored;
    } cases[] = {
        {"0", "正の整数を入力してください。", 0},
        {"-5", "正の整数を入力してください。", 0},
        {"abc", "正の整数を入力してください。", 0},
        {"12.5", "正の整数を入力してください。", 0},
        {"   ", "値を入力してください。", 0},
        {" 30 ", "", 30},
        {"0x1F", "", 31},
    };
    open();
    auto* field = find<FormField>(QStringLiteral("defaultTimeoutField"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        showTab(QStringLiteral("全般設定"));
        type(QStringLiteral("defaultTimeoutInput"), QString::fromUtf8(c.typed));
        if (c.stored) {
            saveAndConfirm();
            EXPECT_EQ(field->error(), QString());
            EXPECT_EQ(stored().defaultTimeout, c.stored);
            continue;
        }
        const QByteArray before = settingsFile();
        click(QStringLiteral("saveButton"));
        EXPECT_EQ(field->error(), QString::fromUtf8(c.error));
        // A quiet save is blocked too: the menu changes, the file does not.
        choose(QStringLiteral("themeMenu"), QStringLiteral("ライトテーマ"));
        choose(QStringLiteral("themeMenu"), QStringLiteral("ダークテーマ"));
        QTest::qWait(50);
        EXPECT_EQ(settingsFile(), before);
        EXPECT_EQ(barText(), QString());
    }
}

TEST_F(SettingsViewTest, theRetentionKeepsAllWhenEmptyAndRefusesAnythingButAPositiveCount) {
    const struct {
        const char* typed;
        const char* error;
        std::optional<qint64> stored;
    } cases[] = {
        {"3", "", 3}, {"0", "正の整数を入力してください。", 3}, {"-1", "正の整数を入力してください。", 3},
        {"many", "正の整数を入力してください。", 3}, {" 50 ", "", 50}, {"", "", std::nullopt},
    };
    open();
    auto* field = find<FormField>(QStringLiteral("logRetentionField"));
    EXPECT_EQ(field->input()->accessibleName(), QStringLiteral("ログの保持件数"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        showTab(QStringLiteral("全般設定"));
        type(QStringLiteral("logRetentionInput"), QString::fromUtf8(c.typed));
        if (*c.error == '\0') {
            saveAndConfirm();
            EXPECT_EQ(field->error(), QString());
        } else {
            const QByteArray before = settingsFile();
            click(QStringLiteral("saveButton"));
            EXPECT_EQ(field->error(), QString::fromUtf8(c.error));
            EXPECT_EQ(settingsFile(), before);
        }
        EXPECT_EQ(stored().logRetentionPerTask, c.stored);
    }
    // Keeping all leaves the key out of the file, as before the setting existed.
    EXPECT_FALSE(settingsFile().contains("logRetentionPerTask"));
}

TEST_F(SettingsViewTest, startAtLoginWritesAndRemovesTheAutostartEntry) {
    open();
    showTab(QStringLiteral("プロ設定"));
    const QString entry = XdgAutostartEntry::path();
    ASSERT_FALSE(QFile::exists(entry));
    click(QStringLiteral("launchAtLoginSwitch"));
    waitUntilStored([](const Settings& s) { return s.launchAtLogin; });
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(test::readFile(entry).contains("Exec=\"/opt/orvale/bin/orvale\""));
    click(QStringLiteral("launchAtLoginSwitch"));
    waitUntilStored([](const Settings& s) { return !s.launchAtLogin; });
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(SettingsViewTest, aFailingLoginItemIsOnlyReportedOnTheDebugOutputAndTheChoiceIsStored) {
    m_launchAtStartup.channel().setMethodCallHandler([](const QString&, const QVariant&) {
        return MethodResult::error(QStringLiteral("E"), QStringLiteral("no"));
    });
    open();
    showTab(QStringLiteral("プロ設定"));
    ::testing::internal::CaptureStdout();
    click(QStringLiteral("launchAtLoginSwitch"));
    waitUntilStored([](const Settings& s) { return s.launchAtLogin; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("自動起動の設定登録に失敗しました: E: no"), std::string::npos) << out;
    EXPECT_TRUE(find<MaterialSwitch>(QStringLiteral("launchAtLoginSwitch"))->isChecked());
    EXPECT_EQ(barText(), QString());
}

TEST_F(SettingsViewTest, theConnectionTestTriesTheTypedRemote) {
    QTemporaryDir remotes;
    const QString bare = remotes.filePath(QStringLiteral("tasks.git"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("--quiet"),
                                                        QStringLiteral("--bare"), bare}),
              0);
    open();
    showTab(QStringLiteral("プロ設定"));
    auto* button = find<MaterialButton>(QStringLiteral("gitTestButton"));

    click(QStringLiteral("gitTestButton"));
    EXPECT_EQ(barText(), QStringLiteral("接続テストを行うには、リモートリポジトリURLを入力してください。"));
    EXPECT_TRUE(button->isEnabled());

    const struct {
        QString url;
        QString message;
        QColor color;
    } cases[] = {
        {bare, QStringLiteral("リモートリポジトリとの接続テストに成功しました！"), QColor(0x10, 0xB9, 0x81)},
        {QStringLiteral("http://127.0.0.1:1/tasks.git"),
         QStringLiteral("リモートリポジトリへの接続テストに失敗しました。"), MessageBar::failureColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        MessageBar::of(m_view)->dismiss();
        type(QStringLiteral("gitRemoteUrlInput"), c.url);
        click(QStringLiteral("gitTestButton"));
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(find<QProgressBar>(QStringLiteral("gitTestBusy"))->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
        EXPECT_EQ(barText(), c.message);
        EXPECT_EQ(MessageBar::of(m_view)->background(), c.color);
    }
    // The test saves nothing.
    EXPECT_EQ(stored().gitRemoteUrl, std::nullopt);
}

TEST_F(SettingsViewTest, withoutGitTheNoticeShowsAndTheTestSaysSo) {
    open(false);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("gitMissingNotice"))->isVisible());
    showTab(QStringLiteral("プロ設定"));
    type(QStringLiteral("gitRemoteUrlInput"), QStringLiteral("git@example.com:me/tasks.git"));
    click(QStringLiteral("gitTestButton"));
    EXPECT_EQ(barText(), QStringLiteral("Gitサービスが初期化されていません。"));
    EXPECT_TRUE(find<MaterialButton>(QStringLiteral("gitTestButton"))->isEnabled());
}

TEST_F(SettingsViewTest, anApiKeyIsHiddenUntilItsEyeIsPressed) {
    Settings settings = stored();
    settings.aiProvider = QStringLiteral("openai");
    settings.openaiApiKey = EncryptionService::encrypt(QStringLiteral("sk-secret"));
    store(settings);
    open();
    showTab(QStringLiteral("AI設定"));
    auto* key = find<QLineEdit>(QStringLiteral("openaiApiKeyInput"));
    EXPECT_TRUE(key->isVisible());
    EXPECT_FALSE(find<QLineEdit>(QStringLiteral("geminiApiKeyInput"))->isVisible());
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    auto* eye = find<MaterialButton>(QStringLiteral("openaiApiKeyVisibility"));
    EXPECT_EQ(eye->iconName(), QStringLiteral("visibility_off"));
    click(QStringLiteral("openaiApiKeyVisibility"));
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(key->displayText(), QStringLiteral("sk-secret"));
    EXPECT_EQ(eye->iconName(), QStringLiteral("visibility"));
}

} // namespace
