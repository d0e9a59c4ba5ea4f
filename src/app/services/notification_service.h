#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "platform/local_notifier.h"
#include "platform/system_notifier.h"
#include "services/chat_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvale {

struct NotificationText {
    QString title;
    QString body;
};

// Reports the end of every run (system notification, chat and webhooks, routed by the task's method) and
// git synchronisation errors. Nothing it sends fails the caller; only a failing fallback notice propagates.
class NotificationService : public QObject {
    Q_OBJECT

public:
    using TapCallback = std::function<void(const QString& taskId)>;

    // localNotifier may be null: a system notification that cannot be shown is then only reported.
    NotificationService(bool quiet, std::unique_ptr<SystemNotifier> systemNotifier,
                        LocalNotifier* localNotifier, QObject* parent = nullptr);
    ~NotificationService() override;

    // Quiet when the process was started with ORVALE_QUIET in its environment.
    static bool quietRequested();

    QCoro::Task<> initNotification(TapCallback tapCallback);

    QCoro::Task<> sendNotification(Task task, ExecutionLog log, std::optional<QString> globalSlackWebhookUrl,
                                   std::optional<QString> globalDiscordWebhookUrl,
                                   std::optional<QString> globalLineNotifyToken,
                                   std::optional<QString> globalCustomWebhookUrl);

    static NotificationText buildTitleAndBody(const Task& task, const ExecutionLog& log, double seconds);

    QCoro::Task<> _sendLocalNotification(Task task, ExecutionLog log, double seconds);

    QCoro::Task<> sendSystemNotification(QString message);

signals:
    // A run's fallback notice was clicked: the main window should come to the front.
    void showMainWindowRequested();

private:
    // The reason when the system notification could not be shown, none when it was.
    QCoro::Task<std::optional<QString>> showSystemNotice(QString title, QString body,
                                                         SystemNotifier::Kind kind);
    void openTaskFromNotice(const QString& taskId);

    bool m_quiet;
    std::unique_ptr<SystemNotifier> m_systemNotifier;
    LocalNotifier* m_localNotifier;
    ChatNotifier m_chat;
    TapCallback m_tapCallback;
};

} // namespace orvale
