/*
 * Turns a finished run into a title and body and sends it along the channels its notify method
 * selects, each awaited before the next starts. Chat destinations are resolved just before use,
 * and a missing one costs only a warning. System notices go through showSystemNotice, which turns
 * an exception into a returned reason; both callers then report it and fall back to the local
 * notifier if there is one. A click on a run's fallback notice ends in the callback that
 * initNotification stored, so that call has to come first. Quiet mode silences system notices and
 * their fallback, not chat or webhooks.
 */
#include "services/notification_service.h"

#include "services/encryption_service.h"
#include "utils/console.h"
#include "utils/error.h"
#include "utils/optional_text.h"

#include <QPointer>

namespace orvale {

namespace {

const QString kGitSyncErrorTitle = QStringLiteral("Git同期エラー");
constexpr qsizetype kOutputLimit = 500;

// Which of the routing steps run for a method.
struct Route {
    bool system = false;
    bool slack = false;
    bool discord = false;
    bool line = false;
    bool webhook = false;
};

// The both... methods pair the system notice with one chat channel: bothLine sets system and line
// and leaves the rest false through the member defaults. none yields an empty route. There is no
// default label, so a compiler that checks enum switches can point out a method added later.
Route routeOf(NotifyMethod method) {
    switch (method) {
    case NotifyMethod::system:
        return {.system = true};
    case NotifyMethod::slack:
        return {.slack = true};
    case NotifyMethod::discord:
        return {.discord = true};
    case NotifyMethod::line:
        return {.line = true};
    case NotifyMethod::webhook:
        return {.webhook = true};
    case NotifyMethod::both:
        return {.system = true, .slack = true};
    case NotifyMethod::bothDiscord:
        return {.system = true, .discord = true};
    case NotifyMethod::bothLine:
        return {.system = true, .line = true};
    case NotifyMethod::bothWebhook:
        return {.system = true, .webhook = true};
    case NotifyMethod::none:
        break;
    }
    return {};
}

// The task's own destination, else the global one, decrypted; none when neither is set.
std::optional<QString> destination(const std::optional<QString>& own, const std::optional<QString>& global) {
    // Binds to one of the caller's optionals without copying. The global value may be unset as
    // well, hence the second check.
    const std::optional<QString>& chosen = nonEmpty(own) ? own : global;
    if (!nonEmpty(chosen))
        return std::nullopt;
    return EncryptionService::decryptOrPlain(*chosen);
}

// A log without a duration counts as 0; 1500 ms gives 1.5.
double secondsOf(const ExecutionLog& log) {
    return double(log.durationMilliseconds().value_or(0)) / 1000.0;
}

// Every status other than success and timeout is worded as a failure. Its body shows the exit
// code, or 不明 when the log has none.
NotificationText statusText(const Task& task, const ExecutionLog& log, double seconds) {
    switch (log.status) {
    case ExecutionStatus::success:
        return {QStringLiteral("✅ ") + task.name + QStringLiteral(" 完了"),
                QStringLiteral("実行時間: ") + ChatNotifier::withOneDecimal(seconds) + u's'};
    case ExecutionStatus::timeout:
        return {QStringLiteral("⏳ ") + task.name + QStringLiteral(" タイムアウト"),
                QStringLiteral("実行時間が制限を超過しました")};
    default:
        return {QStringLiteral("❌ ") + task.name + QStringLiteral(" 失敗"),
                QStringLiteral("終了コード: ") +
                    (log.exitCode ? QString::number(*log.exitCode) : QStringLiteral("不明"))};
    }
}

} // namespace

// Takes ownership of systemNotifier but only borrows localNotifier, which must stay alive as long
// as this service uses it.
NotificationService::NotificationService(bool quiet, std::unique_ptr<SystemNotifier> systemNotifier,
                                         LocalNotifier* localNotifier, QObject* parent)
    : QObject(parent)
    , m_quiet(quiet)
    , m_systemNotifier(std::move(systemNotifier))
    , m_localNotifier(localNotifier) {}

NotificationService::~NotificationService() = default;

bool NotificationService::quietRequested() {
    return qEnvironmentVariableIsSet("ORVALE_QUIET");
}

// The callback is stored even when quiet. Preparing the local notifier is skipped then, because
// both notice paths return before they reach it.
QCoro::Task<> NotificationService::initNotification(TapCallback tapCallback) {
    m_tapCallback = std::move(tapCallback);
    if (!m_quiet && m_localNotifier)
        m_localNotifier->prepare(QStringLiteral("orvale"));
    co_return;
}

// The parameters are taken by value because the coroutine still reads them after its suspensions,
// when the caller's originals may be gone.
QCoro::Task<> NotificationService::sendNotification(Task task, ExecutionLog log,
                                                    std::optional<QString> globalSlackWebhookUrl,
                                                    std::optional<QString> globalDiscordWebhookUrl,
                                                    std::optional<QString> globalLineNotifyToken,
                                                    std::optional<QString> globalCustomWebhookUrl) {
    if (task.notifyMethod == NotifyMethod::none)
        co_return;
    const double seconds = secondsOf(log);
    const Route route = routeOf(task.notifyMethod);

    if (route.system)
        co_await _sendLocalNotification(task, log, seconds);

    if (route.slack) {
        if (const auto url = destination(task.slackWebhookUrl, globalSlackWebhookUrl))
            co_await m_chat._sendSlackNotification(*url, task, log, seconds);
        else
            printErr(
                QStringLiteral("警告: Slack通知が要求されましたが、有効なWebhook URLが設定されていません。"));
    }
    if (route.discord) {
        if (const auto url = destination(task.discordWebhookUrl, globalDiscordWebhookUrl))
            co_await m_chat._sendDiscordNotification(*url, task, log);
        else
            printErr(QStringLiteral(
                "警告: Discord通知が要求されましたが、有効なWebhook URLが設定されていません。"));
    }
    if (route.line) {
        if (const auto token = destination(task.lineNotifyToken, globalLineNotifyToken))
            co_await m_chat._sendLineNotification(*token, task, log, seconds);
        else
            printErr(QStringLiteral(
                "警告: LINE Notify通知が要求されましたが、有効なトークンが設定されていません。"));
    }
    if (route.webhook) {
        if (const auto url = destination(task.customWebhookUrl, globalCustomWebhookUrl))
            co_await m_chat._sendCustomWebhookNotification(*url, task, log);
        else
            printErr(QStringLiteral(
                "警告: 汎用Webhook通知が要求されましたが、有効なWebhook URLが設定されていません。"));
    }
}

// Custom texts extend the status text, they don't replace it: a successful task "Backup" with the
// custom title "Nightly" is titled "✅ Backup 完了 - Nightly". In the body the custom text follows on
// a new line and the run's output comes last, its heading left out when there is no output.
NotificationText NotificationService::buildTitleAndBody(const Task& task, const ExecutionLog& log,
                                                        double seconds) {
    NotificationText text = statusText(task, log, seconds);
    if (nonEmpty(task.customNotificationTitle))
        text.title += QStringLiteral(" - ") + *task.customNotificationTitle;
    if (nonEmpty(task.customNotificationBody))
        text.body += u'\n' + *task.customNotificationBody;
    const QString output = ChatNotifier::outputOf(log);
    if (!output.isEmpty())
        text.body += QStringLiteral("\n[実行結果]\n") +
                     ChatNotifier::shortened(output, kOutputLimit, QStringLiteral(" ... (省略)"));
    return text;
}

QCoro::Task<> NotificationService::_sendLocalNotification(Task task, ExecutionLog log, double seconds) {
    if (m_quiet)
        co_return;
    const NotificationText text = buildTitleAndBody(task, log, seconds);
    const std::optional<QString> failure =
        co_await showSystemNotice(text.title, text.body, SystemNotifier::Kind::runFinished);
    if (!failure)
        co_return;
    // Reported even when the local notifier then shows the notice.
    printErr(QStringLiteral("AppleScript経由のシステム通知の送信に失敗しました: ") + *failure);
    if (!m_localNotifier)
        co_return;
    // The click can come long after this coroutine has ended, so the handler holds its own copy of
    // the task id. The QPointer becomes null when the service is destroyed, which turns a late
    // click into a no-op.
    auto onClick = [self = QPointer(this), taskId = task.id] {
        if (self)
            self->openTaskFromNotice(taskId);
    };
    m_localNotifier->showNotice(log.id, text.title, text.body, std::move(onClick));
}

QCoro::Task<> NotificationService::sendSystemNotification(QString message) {
    if (m_quiet)
        co_return;
    const std::optional<QString> failure =
        co_await showSystemNotice(kGitSyncErrorTitle, message, SystemNotifier::Kind::gitSyncError);
    if (!failure)
        co_return;
    printErr(QStringLiteral("macOS システム通知エラー: ") + *failure);
    // The click handler is empty because a sync error belongs to no task that could be opened.
    if (m_localNotifier)
        m_localNotifier->showNotice(QStringLiteral("git-sync-error"), kGitSyncErrorTitle, message, {});
}

// An exception thrown by the notifier's task surfaces at the co_await and becomes the returned
// text. Only types derived from std::exception are caught; others reach the caller.
QCoro::Task<std::optional<QString>> NotificationService::showSystemNotice(QString title, QString body,
                                                                          SystemNotifier::Kind kind) {
    try {
        co_await m_systemNotifier->show(std::move(title), std::move(body), kind);
    } catch (const std::exception& error) {
        co_return errorText(error);
    }
    co_return std::nullopt;
}

// The window is requested before the callback runs. The callback is checked first because calling
// an empty std::function throws.
void NotificationService::openTaskFromNotice(const QString& taskId) {
    emit showMainWindowRequested();
    if (m_tapCallback)
        m_tapCallback(taskId);
}

} // namespace orvale
