#include "services/chat_notifier.h"

#include "utils/console.h"
#include "utils/error.h"
#include "utils/optional_text.h"

#include <QUrl>

namespace orvale {

namespace {

const QString kCodeBlockFence = QStringLiteral("```");
const QString kOmitted = QStringLiteral(" ... (省略)");
constexpr qsizetype kChatOutputLimit = 500;
constexpr qsizetype kLineOutputLimit = 200;

QString statusMark(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::timeout:
        return QStringLiteral("⏳");
    case ExecutionStatus::success:
        return QStringLiteral("✅");
    // Every status other than timeout and success gets the cross, a newly added one included.
    default:
        return QStringLiteral("❌");
    }
}

QString statusName(ExecutionStatus status) {
    return memberName(status).toUpper();
}

QString exitCodeText(const ExecutionLog& log) {
    // Tests whether a code is present, not its value: exit code 0 shows as "0", and only a missing
    // one as N/A.
    return log.exitCode ? QString::number(*log.exitCode) : QStringLiteral("N/A");
}

Json slackField(const QString& title, const QString& value) {
    return {{"title", json::value(title)}, {"value", json::value(value)}, {"short", true}};
}

Json slackErrorLog(const ExecutionLog& log) {
    if (log.status == ExecutionStatus::success || log.stderr.isEmpty())
        return nullptr;
    return json::value(QStringLiteral("*エラーログ:*\n") + kCodeBlockFence +
                       ChatNotifier::shortened(log.stderr, kChatOutputLimit, kOmitted) + kCodeBlockFence);
}

Json slackPayload(const Task& task, const ExecutionLog& log, double seconds) {
    const Json fields = Json::array({
        slackField(QStringLiteral("実行ステータス"), statusName(log.status)),
        slackField(QStringLiteral("実行時間"), ChatNotifier::withOneDecimal(seconds) + QStringLiteral("秒")),
        slackField(QStringLiteral("終了コード"), exitCodeText(log)),
    });
    Json attachment = Json::object();
    attachment["color"] = log.status == ExecutionStatus::success ? "#36a64f" : "#e01e5a";
    attachment["fields"] = fields;
    attachment["text"] = slackErrorLog(log);

    Json payload = Json::object();
    payload["text"] = json::value(ChatNotifier::buildSlackText(task, log));
    payload["attachments"] = Json::array({attachment});
    return payload;
}

// Takes the Slack text unchanged, so an edit to buildSlackText changes the Discord message too.
// Duration and exit code are not in it, since Slack gets those from the attachment.
Json discordPayload(const Task& task, const ExecutionLog& log) {
    Json payload = Json::object();
    payload["content"] = json::value(ChatNotifier::buildSlackText(task, log));
    return payload;
}

QString lineMessage(const Task& task, const ExecutionLog& log, double seconds) {
    // The leading newline puts the report on its own line, below the name LINE Notify shows in
    // front of a message.
    QString message = QStringLiteral("\n") + statusMark(log.status) + QStringLiteral(" [Orvale] ") +
                      task.name + QStringLiteral(" 完了\nステータス: ") + statusName(log.status) +
                      QStringLiteral("\n実行時間: ") + ChatNotifier::withOneDecimal(seconds) +
                      QStringLiteral("秒\nコマンド: ") + task.command;
    if (nonEmpty(task.customNotificationTitle))
        message += QStringLiteral("\nタイトル: ") + *task.customNotificationTitle;
    if (nonEmpty(task.customNotificationBody))
        message += QStringLiteral("\n本文: ") + *task.customNotificationBody;
    const QString output = ChatNotifier::outputOf(log);
    if (!output.isEmpty())
        message += QStringLiteral("\n結果: ") +
                   ChatNotifier::shortened(output, kLineOutputLimit, QStringLiteral(" ..."));
    return message;
}

// Unlike the chat messages, this sends stdout and stderr separately and at full length. The key
// names are what receivers read, so renaming one breaks them.
Json customWebhookPayload(const Task& task, const ExecutionLog& log) {
    Json payload = Json::object();
    payload["taskId"] = json::value(task.id);
    payload["taskName"] = json::value(task.name);
    payload["command"] = json::value(task.command);
    payload["status"] = json::value(log.status);
    payload["exitCode"] = json::value(log.exitCode);
    payload["startedAt"] = json::value(log.startedAt);
    payload["finishedAt"] = json::value(log.finishedAt);
    payload["durationMilliseconds"] = json::value(log.durationMilliseconds());
    payload["stdout"] = json::value(log.stdout);
    payload["stderr"] = json::value(log.stderr);
    return payload;
}

bool isOk(int status) {
    return status == 200;
}
// Discord answers a webhook post with 204 and no body unless asked to wait for the message.
bool isOkOrNoContent(int status) {
    return status == 200 || status == 204;
}
bool isSuccessful(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

ChatNotifier::ChatNotifier(std::chrono::milliseconds timeLimit)
    : m_http(timeLimit) {}

QString ChatNotifier::buildSlackText(const Task& task, const ExecutionLog& log) {
    QString text = statusMark(log.status) + QStringLiteral(" *Orvale* — `") + task.name +
                   QStringLiteral("` が完了しました\nコマンド:\n") + kCodeBlockFence + u'\n' + task.command +
                   u'\n' + kCodeBlockFence;
    if (nonEmpty(task.customNotificationTitle))
        text += QStringLiteral("\n*") + *task.customNotificationTitle + u'*';
    if (nonEmpty(task.customNotificationBody))
        text += u'\n' + *task.customNotificationBody;
    const QString output = outputOf(log);
    if (!output.isEmpty())
        text += QStringLiteral("\n*実行結果:*\n") + kCodeBlockFence + u'\n' +
                shortened(output, kChatOutputLimit, kOmitted) + u'\n' + kCodeBlockFence;
    return text;
}

// Arguments come by value because a coroutine keeps its own copies of them: the caller may drop
// its task and log while the request is still under way.
QCoro::Task<> ChatNotifier::_sendSlackNotification(QString webhookUrl, Task task, ExecutionLog log,
                                                   double seconds) {
    co_await deliver(QStringLiteral("Slack"),
                     m_http.postJson(QUrl(webhookUrl), slackPayload(task, log, seconds)), isOk);
}

QCoro::Task<> ChatNotifier::_sendDiscordNotification(QString webhookUrl, Task task, ExecutionLog log) {
    co_await deliver(QStringLiteral("Discord"), m_http.postJson(QUrl(webhookUrl), discordPayload(task, log)),
                     isOkOrNoContent);
}

QCoro::Task<> ChatNotifier::_sendLineNotification(QString token, Task task, ExecutionLog log,
                                                  double seconds) {
    const QUrl endpoint(lineNotifyBaseUrl() + QStringLiteral("/api/notify"));
    const StringMap form = {{QStringLiteral("message"), lineMessage(task, log, seconds)}};
    // The token travels in the header only; the form carries nothing but the message.
    const HttpHeaders headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    co_await deliver(QStringLiteral("LINE Notify"), m_http.postForm(endpoint, form, headers), isOk);
}

QCoro::Task<> ChatNotifier::_sendCustomWebhookNotification(QString url, Task task, ExecutionLog log) {
    co_await deliver(QStringLiteral("汎用Webhook"),
                     m_http.postJson(QUrl(url), customWebhookPayload(task, log)), isSuccessful);
}

QCoro::Task<> ChatNotifier::deliver(QString service, QCoro::Task<HttpResponse> request,
                                    AcceptedStatus accepted) {
    try {
        // Awaiting rethrows the exception a request ended with, so this has to stay inside the try
        // for a failed connection to become a printed line. The task is moved because it cannot be
        // copied.
        const HttpResponse response = co_await std::move(request);
        if (!accepted(response.status))
            printErr(
                service +
                QStringLiteral("通知の送信に失敗しました (ステータスコード: %1): ").arg(response.status) +
                QString::fromUtf8(response.body));
    } catch (const std::exception& error) {
        printErr(service + QStringLiteral("通知リクエスト送信エラー: ") + errorText(error));
    }
}

QString ChatNotifier::outputOf(const ExecutionLog& log) {
    return log.stdout.isEmpty() ? log.stderr : log.stdout;
}

QString ChatNotifier::shortened(const QString& text, qsizetype limit, const QString& suffix) {
    // Text of exactly the limit stays whole. With limit 200 and suffix " ...", 201 units become
    // 200 + 4 = 204. The size test also keeps first() within the text, as it requires.
    return text.size() > limit ? text.first(limit) + suffix : text;
}

QString ChatNotifier::withOneDecimal(double seconds) {
    // Fixed notation keeps the decimal even when it is zero: 3 gives "3.0" and 12.34 gives "12.3".
    return QString::number(seconds, 'f', 1);
}

QString ChatNotifier::lineNotifyBaseUrl() {
    QString base = qEnvironmentVariable("ORVALE_LINE_NOTIFY_BASE_URL");
    if (base.isEmpty())
        base = QStringLiteral("https://notify-api.line.me");
    // The caller appends a path that starts with a slash, so trailing ones go: "host//" becomes
    // "host" and then "host/api/notify".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace orvale
