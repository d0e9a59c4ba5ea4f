/*
 * Drives the Slack, Discord, LINE and generic webhook senders of ChatNotifier against an HTTP
 * server on the loopback interface. A test builds a task and an execution log, runs a sender to
 * its end, then compares the request the server recorded and the text captured from standard
 * error, where empty text stands for an accepted notification. The LINE sender takes its target
 * from a process-wide environment variable, so that variable has to point at the right server
 * before the send. The last test needs neither server nor fixture and checks the text cutting on
 * its own.
 */
#include "services/chat_notifier.h"

#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/sample_task.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace orvale;
using namespace std::chrono_literals;
using orvale::test::awaitTask;
using orvale::test::backupLog;
using orvale::test::backupTask;
using orvale::test::HttpAnswer;
using orvale::test::HttpRequest;
using orvale::test::LoopbackHttpServer;

namespace {

const QString kFence = QStringLiteral("```");

Json bodyJson(const HttpRequest& request) {
    return Json::parse(request.body.toStdString());
}

QString textAt(const Json& value) {
    return json::text(value.get<std::string>());
}

// The LINE message of a form body "message=<percent-encoded UTF-8>".
QString lineMessageOf(const HttpRequest& request) {
    // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
    // function that returns a QString. On a mismatch the test is marked as failed and the first 8
    // bytes, the length of "message=", are cut off all the same.
    EXPECT_TRUE(request.body.startsWith("message="));
    // This decoding leaves a '+' as it is, so a space has to arrive as %20 for the compared texts
    // to match.
    return QUrl::fromPercentEncoding(request.body.mid(8));
}

enum class Sender { slack, discord, line, webhook };

const char* nameOf(Sender sender) {
    switch (sender) {
    case Sender::slack:
        return "slack";
    case Sender::discord:
        return "discord";
    case Sender::line:
        return "line";
    case Sender::webhook:
        return "webhook";
    }
    // Reached only with a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new sender is added without a name.
    return "";
}

class ChatNotifierTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the server already has its URL. The notifier
    // exists by then too, and has to look the variable up when it sends rather than when it is
    // built.
    void SetUp() override { qputenv("ORVALE_LINE_NOTIFY_BASE_URL", server.url().toUtf8()); }
    // The environment belongs to the whole process; a value left behind would point later tests at
    // a server that is gone. TearDown also runs after a failed ASSERT in the test body.
    void TearDown() override { qunsetenv("ORVALE_LINE_NOTIFY_BASE_URL"); }

    // Runs one sender to its end and returns what it wrote to standard error. LINE goes to the base URL
    // in the environment; the others to destination.
    QString send(Sender sender, const QString& destination, const Task& task, const ExecutionLog& log,
                 double seconds = 1.5) {
        // GoogleTest allows one capture of standard error at a time, so send() must not be called
        // while another capture is open. Each sender is awaited before the capture is read, or a
        // line written late would be missed.
        testing::internal::CaptureStderr();
        switch (sender) {
        case Sender::slack:
            awaitTask(notifier._sendSlackNotification(destination, task, log, seconds));
            break;
        case Sender::discord:
            awaitTask(notifier._sendDiscordNotification(destination, task, log));
            break;
        case Sender::line:
            // Takes neither destination nor a token from the caller. The fixed token is what the
            // tests look for in the Authorization header and must not find in an error line.
            awaitTask(notifier._sendLineNotification(QStringLiteral("line-token"), task, log, seconds));
            break;
        case Sender::webhook:
            awaitTask(notifier._sendCustomWebhookNotification(destination, task, log));
            break;
        }
        return QString::fromStdString(testing::internal::GetCapturedStderr());
    }

    // Declared before the notifier and therefore destroyed after it, so the server outlives the
    // object that sends to it.
    LoopbackHttpServer server;
    ChatNotifier notifier;
};

TEST_F(ChatNotifierTest, SlackPostsTheWholePayloadOfASuccessfulRun) {
    ExecutionLog log = backupLog(ExecutionStatus::success);
    log.stdout = QStringLiteral("done");
    // Set so that the comparison below proves its absence: a successful run shows stdout as its
    // result and leaves the attachment text null.
    log.stderr = QStringLiteral("a warning that a success does not show");

    EXPECT_EQ(send(Sender::slack, server.url(QStringLiteral("/services/T1/B1/x")), backupTask(), log),
              QString());

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/services/T1/B1/x");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Compares bytes, not parsed JSON, so the order of the keys, the unescaped UTF-8 and the
    // explicit null are fixed as well.
    EXPECT_EQ(
        request.body,
        QByteArray(
            R"json({"text":"✅ *Orvale* — `Backup` が完了しました\nコマンド:\n```\ntar czf b.tgz docs\n```\n*実行結果:*\n```\ndone\n```","attachments":[{"color":"#36a64f","fields":[{"title":"実行ステータス","value":"SUCCESS","short":true},{"title":"実行時間","value":"1.5秒","short":true},{"title":"終了コード","value":"0","short":true}],"text":null}]})json"));
}

TEST_F(ChatNotifierTest, SlackCutsALongErrorOutputInTheTextAndInTheErrorLog) {
    ExecutionLog log = backupLog(ExecutionStatus::failed);
    // A run without an exit code has to show "N/A" in the third field.
    log.exitCode.reset();
    // 600 characters with a change of letter at the limit: the 500 e's must stay and no x may get
    // through. The marker comes on top of the 500 and does not count towards them.
    log.stderr = QString(500, u'e') + QString(100, u'x');

    send(Sender::slack, server.url(), backupTask(), log);

    ASSERT_EQ(server.requests().size(), 1);
    const Json payload = bodyJson(server.requests().first());
    const QString cut = QString(500, u'e') + QStringLiteral(" ... (省略)");
    EXPECT_TRUE(textAt(payload["text"])
                    .endsWith(QStringLiteral("\n*実行結果:*\n```\n") + cut + QStringLiteral("\n```")));
    const Json& attachment = payload["attachments"][0];
    EXPECT_EQ(textAt(attachment["color"]), QStringLiteral("#e01e5a"));
    // Here the fences touch the log directly, while in the message text above line breaks separate
    // them.
    EXPECT_EQ(textAt(attachment["text"]), QStringLiteral("*エラーログ:*\n```") + cut + kFence);
    EXPECT_EQ(textAt(attachment["fields"][0]["value"]), QStringLiteral("FAILED"));
    EXPECT_EQ(textAt(attachment["fields"][2]["value"]), QStringLiteral("N/A"));
}

TEST_F(ChatNotifierTest, StatusShowsAsMarkNameAndColour) {
    struct Case {
        ExecutionStatus status;
        QString mark;
        QString name;
        QString colour;
    };
    // Timeout has a mark of its own but shares the colour of a failure; skipped shares both mark
    // and colour with failed.
    const Case cases[] = {
        {ExecutionStatus::success, QStringLiteral("✅"), QStringLiteral("SUCCESS"), QStringLiteral("#36a64f")},
        {ExecutionStatus::failed, QStringLiteral("❌"), QStringLiteral("FAILED"), QStringLiteral("#e01e5a")},
        {ExecutionStatus::timeout, QStringLiteral("⏳"), QStringLiteral("TIMEOUT"), QStringLiteral("#e01e5a")},
        {ExecutionStatus::skipped, QStringLiteral("❌"), QStringLiteral("SKIPPED"), QStringLiteral("#e01e5a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A fresh server for each status, so the recorded requests start again at index 0.
        LoopbackHttpServer target;
        // SetUp pointed LINE at the fixture's server; without this line its request would go there
        // and only two would reach target.
        qputenv("ORVALE_LINE_NOTIFY_BASE_URL", target.url().toUtf8());
        const ExecutionLog log = backupLog(c.status);
        // The order of this list decides the indexes below: 0 is Slack, 1 is Discord, 2 is LINE.
        for (Sender sender : {Sender::slack, Sender::discord, Sender::line})
            send(sender, target.url(), backupTask(), log);

        ASSERT_EQ(target.requests().size(), 3);
        const Json slack = bodyJson(target.requests()[0]);
        EXPECT_TRUE(textAt(slack["text"]).startsWith(c.mark + QStringLiteral(" *Orvale* — `Backup`")));
        EXPECT_EQ(textAt(slack["attachments"][0]["color"]), c.colour);
        EXPECT_EQ(textAt(slack["attachments"][0]["fields"][0]["value"]), c.name);
        EXPECT_TRUE(textAt(bodyJson(target.requests()[1])["content"]).startsWith(c.mark + u' '));
        EXPECT_TRUE(
            lineMessageOf(target.requests()[2])
                .startsWith(u'\n' + c.mark + QStringLiteral(" [Orvale] Backup 完了\nステータス: ") + c.name));
    }
}

TEST_F(ChatNotifierTest, DiscordPostsTheChatTextWithCustomTitleAndBody) {
    Task task = backupTask();
    task.customNotificationTitle = QStringLiteral("夜間");
    task.customNotificationBody = QStringLiteral("確認してください");
    ExecutionLog log = backupLog(ExecutionStatus::failed);
    // With a failed run the result block shows stderr; the custom title and body stand between the
    // command and that block.
    log.stderr = QStringLiteral("disk full");

    send(Sender::discord, server.url(QStringLiteral("/api/webhooks/1/x")), task, log);

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Content-Type"), "application/json");
    EXPECT_EQ(
        server.requests().first().body,
        QByteArray(
            R"json({"content":"❌ *Orvale* — `Backup` が完了しました\nコマンド:\n```\ntar czf b.tgz docs\n```\n*夜間*\n確認してください\n*実行結果:*\n```\ndisk full\n```"})json"));
}

TEST_F(ChatNotifierTest, LinePostsAFormWithTheBearerToken) {
    Task task = backupTask();
    task.customNotificationTitle = QStringLiteral("夜間");
    // An unencoded '&' would end the form field early and a bare '%' would read as the start of an
    // escape, so both characters test the encoding.
    task.customNotificationBody = QStringLiteral("確認 & 50%");
    ExecutionLog log = backupLog(ExecutionStatus::success);
    // LINE has a shorter limit than the chat text: of these 300 characters the 200 a's stay,
    // followed by " ...".
    log.stdout = QString(200, u'a') + QString(100, u'b');
    // The base URL ends in a slash here, and the path must still come out as /api/notify without a
    // doubled slash.
    qputenv("ORVALE_LINE_NOTIFY_BASE_URL", (server.url() + u'/').toUtf8());

    // 12.96 seconds must be rounded to one decimal, giving 13.0, not cut to 12.9. The destination
    // is empty because LINE ignores it.
    EXPECT_EQ(send(Sender::line, QString(), task, log, 12.96), QString());

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest& request = server.requests().first();
    EXPECT_EQ(request.path, "/api/notify");
    EXPECT_EQ(request.header("Authorization"), "Bearer line-token");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // Only printable ASCII without the space may remain. Bytes of raw UTF-8 fail on either kind of
    // char: as negative values they are below ' ', as unsigned ones they are above 126.
    EXPECT_TRUE(
        std::all_of(request.body.begin(), request.body.end(), [](char c) { return c > ' ' && c < 127; }));
    EXPECT_EQ(lineMessageOf(request),
              QStringLiteral("\n✅ [Orvale] Backup 完了\nステータス: SUCCESS\n実行時間: 13.0秒\n"
                             "コマンド: tar czf b.tgz docs\nタイトル: 夜間\n本文: 確認 & 50%\n結果: ") +
                  QString(200, u'a') + QStringLiteral(" ..."));
}

TEST_F(ChatNotifierTest, GenericWebhookCarriesTheWholeRunAndNulls) {
    Task task = backupTask();
    task.name = QStringLiteral("バックアップ");
    ExecutionLog finished = backupLog(ExecutionStatus::success);
    finished.stdout = QStringLiteral("完了");
    finished.stderr = QStringLiteral("warn");
    ExecutionLog unfinished = backupLog(ExecutionStatus::running);
    // Without an end time there is no duration either, so finishedAt, exitCode and
    // durationMilliseconds all become null, while the empty outputs stay empty strings.
    unfinished.finishedAt.reset();
    unfinished.exitCode.reset();

    send(Sender::webhook, server.url(QStringLiteral("/hook")), task, finished);
    send(Sender::webhook, server.url(QStringLiteral("/hook")), task, unfinished);

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
    // The 1500 milliseconds follow from the two times in the log, 09:00:00.000 and 09:00:01.500;
    // send() does not hand its seconds to this sender. Exit code 0 must appear as 0 and not as
    // null.
    EXPECT_EQ(
        server.requests()[0].body,
        QByteArray(
            R"json({"taskId":"task-1","taskName":"バックアップ","command":"tar czf b.tgz docs","status":"success","exitCode":0,"startedAt":"2025-01-31T09:00:00.000","finishedAt":"2025-01-31T09:00:01.500","durationMilliseconds":1500,"stdout":"完了","stderr":"warn"})json"));
    EXPECT_EQ(
        server.requests()[1].body,
        QByteArray(
            R"json({"taskId":"task-1","taskName":"バックアップ","command":"tar czf b.tgz docs","status":"running","exitCode":null,"startedAt":"2025-01-31T09:00:00.000","finishedAt":null,"durationMilliseconds":null,"stdout":"","stderr":""})json"));
}

TEST_F(ChatNotifierTest, GenericWebhookNeverCutsTheOutputs) {
    ExecutionLog log = backupLog(ExecutionStatus::failed);
    // Far above the 500 and 200 characters at which the chat messages are cut, so either limit
    // applied here would show.
    log.stdout = QString(20'000, u'o');
    log.stderr = QString(20'000, u'e');

    send(Sender::webhook, server.url(), backupTask(), log);

    ASSERT_EQ(server.requests().size(), 1);
    const Json payload = bodyJson(server.requests().first());
    EXPECT_EQ(textAt(payload["stdout"]), log.stdout);
    EXPECT_EQ(textAt(payload["stderr"]), log.stderr);
}

TEST_F(ChatNotifierTest, EachSenderAcceptsItsOwnStatuses) {
    struct Case {
        Sender sender;
        int status;
        QByteArray body;
        QString line; // empty: accepted
    };
    // The same status can count differently: 204 is a failure for Slack and a success for Discord.
    // The webhook cases take 201 and 299 as success and 302 as failure. An empty response body
    // still leaves the colon and space at the end of the line.
    const Case cases[] = {
        {Sender::slack, 200, "ok", {}},
        {Sender::slack, 204, {}, QStringLiteral("Slack通知の送信に失敗しました (ステータスコード: 204): \n")},
        {Sender::slack, 500, "boom",
         QStringLiteral("Slack通知の送信に失敗しました (ステータスコード: 500): boom\n")},
        {Sender::discord, 200, {}, {}},
        {Sender::discord, 204, {}, {}},
        {Sender::discord, 400, R"({"message":"Cannot send an empty message"})",
         QStringLiteral("Discord通知の送信に失敗しました (ステータスコード: 400): {\"message\":\"Cannot send "
                        "an empty message\"}\n")},
        {Sender::line, 200, {}, {}},
        {Sender::line, 401, "invalid token",
         QStringLiteral("LINE Notify通知の送信に失敗しました (ステータスコード: 401): invalid token\n")},
        {Sender::webhook, 201, {}, {}},
        {Sender::webhook, 299, {}, {}},
        {Sender::webhook, 302, "moved",
         QStringLiteral("汎用Webhook通知の送信に失敗しました (ステータスコード: 302): moved\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.sender)) + ' ' + std::to_string(c.status));
        server.answerWith(HttpAnswer{.status = c.status, .body = c.body});
        EXPECT_EQ(send(c.sender, server.url(), backupTask(), backupLog(ExecutionStatus::success)), c.line);
    }
    // The server is shared by all cases, so its requests add up; one per case means that no sender
    // tried again after a refusal.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(ChatNotifierTest, RequestFailuresAreReportedWithoutTheSecret) {
    // Listening on port 0 lets the system pick a free port. Once closed, nothing listens there and
    // a connection is refused. The port number has to be read before close(), since a closed
    // server reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/api/webhooks/1/SECRET").arg(closed.serverPort());
    closed.close();
    // The server speaks plain HTTP, so a TLS handshake with it cannot succeed.
    const QString https = server.url(QStringLiteral("/services/SECRET"))
                              .replace(QStringLiteral("http:"), QStringLiteral("https:"));

    struct Case {
        Sender sender;
        QString url;
        QString line; // the start of the line
    };
    // Text that is no URL and a URL with an unsuitable scheme give the same message. The first
    // three URLs carry SECRET; the LINE case has the token as its secret.
    const Case cases[] = {
        {Sender::slack, QStringLiteral("not a url SECRET"),
         QStringLiteral("Slack通知リクエスト送信エラー: URLが不正です\n")},
        {Sender::discord, refused, QStringLiteral("Discord通知リクエスト送信エラー: 接続が拒否されました\n")},
        {Sender::webhook, https,
         QStringLiteral("汎用Webhook通知リクエスト送信エラー: TLS接続に失敗しました: ")},
        {Sender::line, QStringLiteral("ftp://127.0.0.1"),
         QStringLiteral("LINE Notify通知リクエスト送信エラー: URLが不正です\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.sender));
        // send() does not pass the URL on to LINE, so it has to go in through the environment.
        if (c.sender == Sender::line)
            qputenv("ORVALE_LINE_NOTIFY_BASE_URL", c.url.toUtf8());
        const QString line = send(c.sender, c.url, backupTask(), backupLog(ExecutionStatus::success));
        // Only the start is compared, because the TLS message goes on with a detail that the table
        // leaves open.
        EXPECT_TRUE(line.startsWith(c.line)) << line.toStdString();
        EXPECT_EQ(line.count(u'\n'), 1);
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET")));
        EXPECT_FALSE(line.contains(QStringLiteral("line-token")));
    }
}

TEST_F(ChatNotifierTest, ASilentServerRunsIntoTheTimeLimitAndTheNextSenderStillRuns) {
    // The path decides the answer: anything under /silent gets none, everything else gets 204,
    // which Discord accepts.
    server.answerWith([](const HttpRequest& request) {
        return request.path.startsWith("/silent") ? HttpAnswer::never() : HttpAnswer{.status = 204};
    });
    ChatNotifier impatient(300ms);
    QElapsedTimer clock;
    clock.start();

    // One capture spans both sends, so the text below also proves that the second sender wrote
    // nothing. send() would not do here, as it uses the fixture's notifier instead of the one with
    // the 300 ms limit.
    testing::internal::CaptureStderr();
    awaitTask(impatient._sendSlackNotification(server.url(QStringLiteral("/silent/SECRET")), backupTask(),
                                               backupLog(ExecutionStatus::success), 1.5));
    awaitTask(impatient._sendDiscordNotification(server.url(QStringLiteral("/next")), backupTask(),
                                                 backupLog(ExecutionStatus::success)));
    const QString lines = QString::fromStdString(testing::internal::GetCapturedStderr());

    // Much wider than the 300 ms limit, so a slow machine passes while a sender that keeps waiting
    // does not.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(lines,
              QStringLiteral("Slack通知リクエスト送信エラー: 制限時間 (0.3秒) 内に応答がありませんでした\n"));
    EXPECT_EQ(server.paths(), QStringList({QStringLiteral("/silent/SECRET"), QStringLiteral("/next")}));
}

TEST(ChatNotifierTextTest, CutsCountUtf16CodeUnits) {
    const QString emoji = QStringLiteral("😀"); // two UTF-16 code units
    // 250 emoji are exactly 500 code units: a text at the limit stays whole and gets no suffix.
    EXPECT_EQ(ChatNotifier::shortened(emoji.repeated(250), 500, QStringLiteral(" ...")), emoji.repeated(250));
    // 251 emoji are 502 code units, so the last one goes and the suffix is added beyond the 500.
    // Counting characters instead would find 251 and cut nothing.
    EXPECT_EQ(ChatNotifier::shortened(emoji.repeated(251), 500, QStringLiteral(" ...")),
              emoji.repeated(250) + QStringLiteral(" ..."));
}

} // namespace
