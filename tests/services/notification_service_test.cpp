#include "services/notification_service.h"

#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/sample_task.h"
#include "fixtures/session_bus.h"
#include "fixtures/stand_in_programs.h"
#include "platform/linux/dbus_system_notifier.h"
#include "platform/macos/osascript_system_notifier.h"
#include "services/encryption_service.h"
#include "utils/error.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>
#include <memory>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::backupLog;
using orvale::test::backupTask;
using orvale::test::LoopbackHttpServer;
using orvale::test::SessionBus;
using orvale::test::StandInPrograms;

namespace {

struct SystemNotice {
    QString title;
    QString body;
    SystemNotifier::Kind kind;
};

// The service takes ownership of its system notifier, so a test can't read results from this
// object. It writes to a list the test owns instead, and that list must outlive the service.
class RecordingSystemNotifier : public SystemNotifier {
public:
    explicit RecordingSystemNotifier(QList<SystemNotice>* shown)
        : m_shown(shown) {}

    // The co_return makes this a coroutine that ends without suspending, so the notice is in the
    // list by the time the awaited call returns. It never throws, which keeps the fallback to
    // local notices out of tests that use it.
    QCoro::Task<> show(QString title, QString body, Kind kind) override {
        m_shown->append({title, body, kind});
        co_return;
    }

private:
    QList<SystemNotice>* m_shown;
};

// The service gets this one as a plain pointer and doesn't own it, so the records can live in the
// object itself.
class RecordingLocalNotifier : public LocalNotifier {
public:
    struct Notice {
        QString id;
        QString title;
        QString body;
        // Kept so a test can play the user's click later. It is empty when the notice has no click
        // action.
        std::function<void()> onClick;
    };

    void prepare(const QString& applicationName) override { prepared.append(applicationName); }
    void showNotice(const QString& id, const QString& title, const QString& body,
                    std::function<void()> onClick) override {
        notices.append({id, title, body, std::move(onClick)});
    }

    QStringList prepared;
    QList<Notice> notices;
};

// Destinations that apply when the task has none of its own. A default-constructed value means no
// global destination at all, which is what the warning cases rely on.
struct Globals {
    std::optional<QString> slack;
    std::optional<QString> discord;
    std::optional<QString> line;
    std::optional<QString> webhook;
};

// Runs a notification to its end and returns what it wrote to standard error.
QString sendNotification(NotificationService& service, const Task& task, const ExecutionLog& log,
                         const Globals& globals = {}) {
    // GoogleTest allows one stderr capture at a time, so a caller must not have its own capture
    // open around this helper.
    testing::internal::CaptureStderr();
    // The coroutine has to finish before the capture is read, or lines written late would be lost.
    awaitTask(
        service.sendNotification(task, log, globals.slack, globals.discord, globals.line, globals.webhook));
    return QString::fromStdString(testing::internal::GetCapturedStderr());
}

// These four texts are compared with the whole captured output, including the final newline, so a
// second warning or any stray line fails the test too.
const QString kSlackWarning =
    QStringLiteral("警告: Slack通知が要求されましたが、有効なWebhook URLが設定されていません。\n");
const QString kDiscordWarning =
    QStringLiteral("警告: Discord通知が要求されましたが、有効なWebhook URLが設定されていません。\n");
const QString kLineWarning =
    QStringLiteral("警告: LINE Notify通知が要求されましたが、有効なトークンが設定されていません。\n");
const QString kWebhookWarning =
    QStringLiteral("警告: 汎用Webhook通知が要求されましたが、有効なWebhook URLが設定されていません。\n");

// Services are made inside the test bodies and die before these members do, so their pointers to
// the recorders stay valid.
class NotificationServiceTest : public ::testing::Test {
protected:
    // LINE has a token but no URL in the task, so its address is redirected through the
    // environment. Without this, a LINE case would not reach the loopback server.
    void SetUp() override { qputenv("ORVALE_LINE_NOTIFY_BASE_URL", server.url().toUtf8()); }
    void TearDown() override { qunsetenv("ORVALE_LINE_NOTIFY_BASE_URL"); }

    // Gives the service the recording notifier, which writes to shown, and the fixture's local
    // recorder. A quiet service gets the same recorders, so a test can prove that nothing reached
    // them.
    std::unique_ptr<NotificationService> makeService(bool quiet = false) {
        return std::make_unique<NotificationService>(quiet, std::make_unique<RecordingSystemNotifier>(&shown),
                                                     &local);
    }

    LoopbackHttpServer server;
    QList<SystemNotice> shown;
    RecordingLocalNotifier local;
};

// The text is built by a static method, so no service or outlet is needed. The table covers the
// wording per status, a missing exit code, the choice between stdout and stderr, and custom texts.
TEST(NotificationTextTest, TitleAndBodyFollowTheRun) {
    struct Case {
        const char* name;
        ExecutionStatus status;
        std::optional<qint64> exitCode;
        QString stdout;
        QString stderr;
        std::optional<QString> customTitle;
        std::optional<QString> customBody;
        QString title;
        QString body;
    };
    // Only success and timeout have wording of their own; skipped reads like failed. Custom texts
    // extend the standard ones: the title gains " - 夜間", and the custom body sits between the
    // status line and the output. With both "out" and "err" present, only "out" is shown, and
    // empty custom texts add neither a separator nor a line.
    const Case cases[] = {
        {"success",
         ExecutionStatus::success,
         0,
         {},
         {},
         {},
         {},
         QStringLiteral("✅ Backup 完了"),
         QStringLiteral("実行時間: 1.5s")},
        {"timeout",
         ExecutionStatus::timeout,
         {},
         {},
         {},
         {},
         {},
         QStringLiteral("⏳ Backup タイムアウト"),
         QStringLiteral("実行時間が制限を超過しました")},
        {"failed",
         ExecutionStatus::failed,
         2,
         {},
         {},
         {},
         {},
         QStringLiteral("❌ Backup 失敗"),
         QStringLiteral("終了コード: 2")},
        {"start failure",
         ExecutionStatus::failed,
         {},
         {},
         QStringLiteral("bash: no such file"),
         {},
         {},
         QStringLiteral("❌ Backup 失敗"),
         QStringLiteral("終了コード: 不明\n[実行結果]\nbash: no such file")},
        {"skipped",
         ExecutionStatus::skipped,
         {},
         {},
         {},
         {},
         {},
         QStringLiteral("❌ Backup 失敗"),
         QStringLiteral("終了コード: 不明")},
        {"custom texts, stdout first", ExecutionStatus::success, 0, QStringLiteral("out"),
         QStringLiteral("err"), QStringLiteral("夜間"), QStringLiteral("確認\nしてください"),
         QStringLiteral("✅ Backup 完了 - 夜間"),
         QStringLiteral("実行時間: 1.5s\n確認\nしてください\n[実行結果]\nout")},
        {"empty custom texts",
         ExecutionStatus::success,
         0,
         {},
         {},
         QString(),
         QString(),
         QStringLiteral("✅ Backup 完了"),
         QStringLiteral("実行時間: 1.5s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = backupTask();
        task.customNotificationTitle = c.customTitle;
        task.customNotificationBody = c.customBody;
        ExecutionLog log = backupLog(c.status);
        log.exitCode = c.exitCode;
        log.stdout = c.stdout;
        log.stderr = c.stderr;

        // The duration is an argument here, so 1.5 gives "1.5s" in the success rows. The timeout
        // and failure rows don't show it.
        const NotificationText text = NotificationService::buildTitleAndBody(task, log, 1.5);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.body, c.body);
    }
}

// The limit counts UTF-16 code units, not visible characters, and the marker is added only when
// something was really cut.
TEST(NotificationTextTest, OutputIsCutAfter500CodeUnits) {
    const QString emoji = QStringLiteral("😀"); // two UTF-16 code units
    struct Case {
        QString output;
        QString shown;
    };
    // Both sides of the limit, for one-unit and two-unit characters: 500 units pass whole and 501
    // are cut to 500. With the emoji, 250 make exactly 500 units and pass, while 251 make 502 and
    // are cut back to 250, so no pair is split.
    const Case cases[] = {
        {QString(500, u'a'), QString(500, u'a')},
        {QString(501, u'a'), QString(500, u'a') + QStringLiteral(" ... (省略)")},
        {emoji.repeated(250), emoji.repeated(250)},
        {emoji.repeated(251), emoji.repeated(250) + QStringLiteral(" ... (省略)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.size());
        ExecutionLog log = backupLog(ExecutionStatus::failed);
        // With stdout left empty, the output section is taken from stderr.
        log.stderr = c.output;
        EXPECT_EQ(NotificationService::buildTitleAndBody(backupTask(), log, 0).body,
                  QStringLiteral("終了コード: 1\n[実行結果]\n") + c.shown);
    }
}

// Here the service works out the seconds itself from the log's start and end, unlike the text
// tests, which pass them in.
TEST_F(NotificationServiceTest, SecondsComeFromTheLogWithOneDecimal) {
    struct Case {
        std::optional<qint64> milliseconds; // none: the log has no end
        QString body;
    };
    // Values are rounded, not truncated: 12.96 s becomes 13.0 and 1.234 s becomes 1.2, while 0.04
    // s falls to 0.0. A log without an end counts as zero seconds.
    const Case cases[] = {
        {40, QStringLiteral("実行時間: 0.0s")},
        {12'960, QStringLiteral("実行時間: 13.0s")},
        {1'234, QStringLiteral("実行時間: 1.2s")},
        {std::nullopt, QStringLiteral("実行時間: 0.0s")},
    };
    const auto service = makeService();
    for (const Case& c : cases) {
        ExecutionLog log = backupLog(ExecutionStatus::success, c.milliseconds.value_or(0));
        if (!c.milliseconds)
            log.finishedAt.reset();
        sendNotification(*service, backupTask(), log);
    }
    // One notice per case, in case order, is what lets the loop below pair them by index. The
    // assertion stops the test before a wrong count could read past either list.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].body, cases[i].body);
}

// Each method is sent twice: first with all four destinations set, to show that only the chosen
// one is used, then with none, to show the warning.
TEST_F(NotificationServiceTest, EachMethodRunsItsStepsAndWarnsOfMissingDestinations) {
    struct Case {
        NotifyMethod method;
        bool system;
        QStringList paths;
        QString warnings;
    };
    const QString line = QStringLiteral("/api/notify");
    const Case cases[] = {
        {NotifyMethod::system, true, {}, {}},
        {NotifyMethod::slack, false, {QStringLiteral("/slack")}, kSlackWarning},
        {NotifyMethod::discord, false, {QStringLiteral("/discord")}, kDiscordWarning},
        {NotifyMethod::line, false, {line}, kLineWarning},
        {NotifyMethod::webhook, false, {QStringLiteral("/webhook")}, kWebhookWarning},
        {NotifyMethod::both, true, {QStringLiteral("/slack")}, kSlackWarning},
        {NotifyMethod::bothDiscord, true, {QStringLiteral("/discord")}, kDiscordWarning},
        {NotifyMethod::bothLine, true, {line}, kLineWarning},
        {NotifyMethod::bothWebhook, true, {QStringLiteral("/webhook")}, kWebhookWarning},
        {NotifyMethod::none, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(memberName(c.method).toStdString());
        // A fresh server per case starts with an empty path list, so the expected paths need not
        // include those of earlier methods.
        LoopbackHttpServer target;
        // Replaces the address from SetUp, so the LINE post lands on this case's server as well.
        // TearDown clears the variable whichever value it holds.
        qputenv("ORVALE_LINE_NOTIFY_BASE_URL", target.url().toUtf8());
        // The list belongs to the fixture and would otherwise carry notices over from the previous
        // method.
        shown.clear();
        const auto service = makeService();

        Task withDestinations = backupTask(c.method);
        withDestinations.slackWebhookUrl = target.url(QStringLiteral("/slack"));
        withDestinations.discordWebhookUrl = target.url(QStringLiteral("/discord"));
        withDestinations.lineNotifyToken = QStringLiteral("token");
        withDestinations.customWebhookUrl = target.url(QStringLiteral("/webhook"));
        EXPECT_EQ(sendNotification(*service, withDestinations, backupLog()), QString());
        EXPECT_EQ(target.paths(), c.paths);
        EXPECT_EQ(shown.size(), c.system ? 1 : 0);

        // Neither the task nor the globals name a destination now, so the chat step only warns.
        EXPECT_EQ(sendNotification(*service, backupTask(c.method), backupLog()), c.warnings);
        // Paths add up over both sends, so an unchanged list proves that the second one posted
        // nothing. The notice count does grow, from 1 to 2, because a missing chat destination
        // doesn't stop the system notice.
        EXPECT_EQ(target.paths(), c.paths);
        EXPECT_EQ(shown.size(), c.system ? 2 : 0);
    }
}

// An empty task URL counts as not set and gives way to the global one. Encrypted URLs are
// decrypted before use, whether they come from the task or from the globals.
TEST_F(NotificationServiceTest, TheTaskDestinationWinsOverTheGlobalOne) {
    struct Case {
        const char* name;
        std::optional<QString> own;
        std::optional<QString> global;
        QString path;
    };
    const Case cases[] = {
        {"both set", server.url(QStringLiteral("/task")), server.url(QStringLiteral("/global")),
         QStringLiteral("/task")},
        {"empty task URL", QString(), server.url(QStringLiteral("/global")), QStringLiteral("/global")},
        {"no task URL", std::nullopt, server.url(QStringLiteral("/global")), QStringLiteral("/global")},
        {"encrypted task URL", EncryptionService::encrypt(server.url(QStringLiteral("/own-secret"))),
         std::nullopt, QStringLiteral("/own-secret")},
        {"encrypted global URL", std::nullopt,
         EncryptionService::encrypt(server.url(QStringLiteral("/secret"))), QStringLiteral("/secret")},
    };
    const auto service = makeService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = backupTask(NotifyMethod::webhook);
        task.customWebhookUrl = c.own;
        EXPECT_EQ(sendNotification(*service, task, backupLog(), {.webhook = c.global}), QString());
        // The server is shared by the cases, so the newest path is the one to check. With no
        // request yet the index is -1, for which value() returns an empty string and the
        // comparison fails without a crash.
        EXPECT_EQ(server.paths().value(server.paths().size() - 1), c.path);
    }
    // Exactly one post per case: this catches an additional post to the other destination, which
    // looking at the last path alone would miss.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

// Quiet silences what appears on the desktop: the system half of "both", the sync error and the
// preparation of local notices. The Slack post still goes out.
TEST_F(NotificationServiceTest, QuietModeStillPostsToChatButShowsNothing) {
    const auto service = makeService(true);
    awaitTask(service->initNotification([](const QString&) {}));
    Task task = backupTask(NotifyMethod::both);
    task.slackWebhookUrl = server.url(QStringLiteral("/slack"));

    EXPECT_EQ(sendNotification(*service, task, backupLog()), QString());
    awaitTask(service->sendSystemNotification(QStringLiteral("push failed")));

    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/slack")});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(local.prepared.isEmpty());
}

TEST_F(NotificationServiceTest, InitPreparesTheLocalNotificationsAsOrvale) {
    const auto service = makeService();
    awaitTask(service->initNotification([](const QString&) {}));
    EXPECT_EQ(local.prepared, QStringList{QStringLiteral("orvale")});
}

TEST_F(NotificationServiceTest, GitSyncErrorsAreShownWithTheirOwnTitle) {
    const auto service = makeService();
    awaitTask(service->sendSystemNotification(QStringLiteral("push failed")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QStringLiteral("Git同期エラー"));
    EXPECT_EQ(shown[0].body, QStringLiteral("push failed"));
    EXPECT_EQ(shown[0].kind, SystemNotifier::Kind::gitSyncError);
}

// osascript exists on macOS only; here it is either a stand-in or missing, which is the fallback's case.
class FallbackTest : public ::testing::Test {
protected:
    // Hides the system's programs for the length of the test, so the real notifier can't start
    // osascript and its failure path runs.
    StandInPrograms noOsascript{StandInPrograms::SystemPath::hidden};
    RecordingLocalNotifier local;
};

// The click action joins two things: the callback given to initNotification, called with the
// task's id, and the signal that asks for the main window.
TEST_F(FallbackTest, ARunNoticeFallsBackToALocalNoticeThatOpensTheTask) {
    NotificationService service(false, std::make_unique<OsascriptSystemNotifier>(), &local);
    QStringList tapped;
    awaitTask(service.initNotification([&tapped](const QString& taskId) { tapped.append(taskId); }));
    int windowRequests = 0;
    QObject::connect(&service, &NotificationService::showMainWindowRequested,
                     [&windowRequests] { ++windowRequests; });
    Task task = backupTask();
    task.name = QStringLiteral("Say \"hi\"");
    ExecutionLog log = backupLog();
    log.stdout = QStringLiteral("a\nb");

    const QString lines = sendNotification(service, task, log);

    // Only the start is compared, since the rest of the line carries the error's own text.
    EXPECT_TRUE(lines.startsWith(QStringLiteral("AppleScript経由のシステム通知の送信に失敗しました: ")))
        << lines.toStdString();
    // A single newline shows that the failure is reported as one line, even though the notice body
    // itself spans several.
    EXPECT_EQ(lines.count(u'\n'), 1);
    ASSERT_EQ(local.notices.size(), 1);
    // The notice is identified by the log, while the click reports the task.
    EXPECT_EQ(local.notices[0].id, QStringLiteral("log-1"));
    // Quotes and line breaks arrive unchanged here, as the escaping belongs to the AppleScript
    // path only.
    EXPECT_EQ(local.notices[0].title, QStringLiteral("✅ Say \"hi\" 完了"));
    EXPECT_EQ(local.notices[0].body, QStringLiteral("実行時間: 1.5s\n[実行結果]\na\nb"));
    // Calling an empty std::function throws, so the test stops here if no action was attached.
    ASSERT_TRUE(local.notices[0].onClick);
    EXPECT_TRUE(tapped.isEmpty());

    local.notices[0].onClick();
    EXPECT_EQ(tapped, QStringList{QStringLiteral("task-1")});
    EXPECT_EQ(windowRequests, 1);
}

// The local notifier may be null. The failed notice is then reported on standard error and the
// send still ends normally.
TEST_F(FallbackTest, WithoutALocalFacilityOnlyTheLineIsWritten) {
    NotificationService service(false, std::make_unique<OsascriptSystemNotifier>(), nullptr);
    const QString lines = sendNotification(service, backupTask(), backupLog());
    EXPECT_TRUE(lines.startsWith(QStringLiteral("AppleScript経由のシステム通知の送信に失敗しました: ")));
}

TEST_F(FallbackTest, AGitSyncErrorFallsBackToANoticeWithoutClickAction) {
    NotificationService service(false, std::make_unique<OsascriptSystemNotifier>(), &local);
    testing::internal::CaptureStderr();
    awaitTask(service.sendSystemNotification(QStringLiteral("push failed")));
    const QString lines = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(lines.startsWith(QStringLiteral("macOS システム通知エラー: "))) << lines.toStdString();
    ASSERT_EQ(local.notices.size(), 1);
    EXPECT_EQ(local.notices[0].title, QStringLiteral("Git同期エラー"));
    EXPECT_EQ(local.notices[0].body, QStringLiteral("push failed"));
    // A sync error belongs to no task, so there is nothing for a click to open.
    EXPECT_FALSE(local.notices[0].onClick);
}

// The texts end up inside AppleScript string literals, so a quote or backslash left as it is would
// break the script or change it.
TEST(OsascriptSystemNotifierTest, RunsOneEscapedAppleScriptLine) {
    StandInPrograms programs;
    programs.addRecorder(QStringLiteral("osascript"));
    RecordingLocalNotifier local;
    NotificationService service(false, std::make_unique<OsascriptSystemNotifier>(), &local);
    Task task = backupTask();
    task.name = QStringLiteral("Say \"hi\"");
    task.customNotificationTitle = QStringLiteral("line1\nline2");
    ExecutionLog log = backupLog();
    log.stdout = QStringLiteral("C:\\dir\n\"q\"");

    awaitTask(service._sendLocalNotification(task, log, 1.5));
    awaitTask(service.sendSystemNotification(QStringLiteral("push failed:\n\"origin\" \\ main")));

    const QList<QStringList> calls = programs.calls(QStringLiteral("osascript"));
    ASSERT_EQ(calls.size(), 2);
    // In the body a line break becomes the two characters \r, a backslash is doubled and a quote
    // gets a backslash: C:\dir, a break and "q" turn into C:\\dir\r\"q\". In the title the break
    // becomes a space, giving "line1 line2".
    EXPECT_EQ(
        calls[0],
        QStringList(
            {QStringLiteral("-e"),
             QStringLiteral(
                 R"(display notification "実行時間: 1.5s\r[実行結果]\rC:\\dir\r\"q\"" with title "✅ Say \"hi\" 完了 - line1 line2" sound name "Glass")")}));
    // The same escaping applies to sync errors, but the sound differs: Basso here, Glass for a
    // finished run.
    EXPECT_EQ(
        calls[1],
        QStringList(
            {QStringLiteral("-e"),
             QStringLiteral(
                 R"(display notification "push failed:\r\"origin\" \\ main" with title "Git同期エラー" sound name "Basso")")}));
    EXPECT_TRUE(local.notices.isEmpty());
}

// The desktop's notification server as seen on the bus: records each call and answers with an id.
class StandInNotificationServer : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells QtDBus that the message was dealt with; false would make it answer the
    // caller with an error of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message);
        // The id must be unsigned, since Notify replies with a UINT32. The tests don't look at the
        // value 7.
        connection.send(message.createReply(QVariant::fromValue(uint(7))));
        return true;
    }

    QList<QDBusMessage> calls;
};

// One private bus serves the whole suite, so a name registered by one test stays visible to the
// next until it is released.
class DbusSystemNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus = std::make_unique<SessionBus>(); }
    // Ends the bus with the suite instead of leaving it to the destruction of statics at program
    // exit.
    static void TearDownTestSuite() { bus.reset(); }

    static std::unique_ptr<SessionBus> bus;
};

std::unique_ptr<SessionBus> DbusSystemNotifierTest::bus;

TEST_F(DbusSystemNotifierTest, SendsTheNoticeToTheNotificationServer) {
    QDBusConnection serverSide = bus->connect(QStringLiteral("notification-server"));
    StandInNotificationServer server;
    // The object goes on the bus before the service name, so whoever can see the name also finds
    // the object behind it.
    ASSERT_TRUE(serverSide.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(serverSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
    NotificationService service(
        false, std::make_unique<DbusSystemNotifier>(bus->connect(QStringLiteral("orvale-client"))), nullptr);
    Task task = backupTask();
    task.name = QStringLiteral("Say \"hi\"");
    ExecutionLog log = backupLog();
    log.stdout = QStringLiteral("a\nb");

    // A failed send would write a line, so empty output shows that the D-Bus call itself
    // succeeded.
    testing::internal::CaptureStderr();
    awaitTask(service._sendLocalNotification(task, log, 1.5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Released before the assertion below, which may leave the test early. The connection must not
    // keep pointing at the local server object, and the test for a missing server needs the name
    // to be free on the shared bus.
    serverSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    serverSide.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    ASSERT_EQ(server.calls.size(), 1);
    const QDBusMessage& call = server.calls[0];
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(call.member(), QStringLiteral("Notify"));
    // The argument types of Notify in order: application name, id to replace, icon, summary, body,
    // actions, hints and timeout. The indexes below follow this order.
    EXPECT_EQ(call.signature(), QStringLiteral("susssasa{sv}i"));
    const QVariantList arguments = call.arguments();
    EXPECT_EQ(arguments[0].toString(), QStringLiteral("orvale"));
    // Zero means that no earlier notice is replaced.
    EXPECT_EQ(arguments[1].toUInt(), 0u);
    EXPECT_EQ(arguments[3].toString(), QStringLiteral("✅ Say \"hi\" 完了"));
    EXPECT_EQ(arguments[4].toString(), QStringLiteral("実行時間: 1.5s\n[実行結果]\na\nb"));
    // -1 leaves the display time to the notification server.
    EXPECT_EQ(arguments[7].toInt(), -1);
}

// The bus works but nobody owns the service name. The notifier is called directly because the
// exception itself is the result under test.
TEST_F(DbusSystemNotifierTest, AMissingNotificationServerIsAFailure) {
    DbusSystemNotifier notifier(bus->connect(QStringLiteral("lonely-client")));
    EXPECT_THROW(
        awaitTask(notifier.show(QStringLiteral("t"), QStringLiteral("b"), SystemNotifier::Kind::runFinished)),
        Error);
}

// One step earlier than a missing server: the connection was never made, and show must still end
// in an Error.
TEST(DbusSystemNotifierUnreachableTest, NoBusIsAFailure) {
    DbusSystemNotifier notifier(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("no-bus")));
    EXPECT_THROW(
        awaitTask(notifier.show(QStringLiteral("t"), QStringLiteral("b"), SystemNotifier::Kind::runFinished)),
        Error);
    // QtDBus keeps connections by name for the whole process, so the name is given up once the
    // test is done.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
