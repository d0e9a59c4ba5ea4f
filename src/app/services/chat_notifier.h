#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/http_client.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace orvale {

// Posts the outcome of a run to Slack, Discord, LINE Notify or a generic webhook. Destinations arrive chosen
// and decrypted; every problem becomes one line on standard error and the sender returns normally.
class ChatNotifier {
public:
    // Long enough for a slow webhook, short enough that a silent one cannot hold up the end of a run.
    static constexpr std::chrono::milliseconds defaultTimeLimit{15'000};

    explicit ChatNotifier(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    static QString buildSlackText(const Task& task, const ExecutionLog& log);

    QCoro::Task<> _sendSlackNotification(QString webhookUrl, Task task, ExecutionLog log, double seconds);
    QCoro::Task<> _sendDiscordNotification(QString webhookUrl, Task task, ExecutionLog log);
    QCoro::Task<> _sendLineNotification(QString token, Task task, ExecutionLog log, double seconds);
    QCoro::Task<> _sendCustomWebhookNotification(QString url, Task task, ExecutionLog log);

    // Pieces of a run's report shared with the system notification.
    static QString outputOf(const ExecutionLog& log); // stdout, or stderr when stdout is empty
    static QString shortened(const QString& text, qsizetype limit,
                             const QString& suffix); // UTF-16 code units
    static QString withOneDecimal(double seconds);

    // The LINE Notify host: ORVALE_LINE_NOTIFY_BASE_URL, else the public one.
    static QString lineNotifyBaseUrl();

private:
    using AcceptedStatus = bool (*)(int status);

    QCoro::Task<> deliver(QString service, QCoro::Task<HttpResponse> request, AcceptedStatus accepted);

    HttpClient m_http;
};

} // namespace orvale
