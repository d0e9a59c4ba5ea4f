#pragma once

#include "models/enums.h"
#include "models/task_dependency.h"
#include "utils/date_time.h"
#include "utils/json.h"
#include "utils/sparse_list.h"
#include "utils/sparse_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvale {

// One scheduled command. Credential fields and environment values hold the encrypted-field form. The engine
// holds every task at once: the texts and lists most tasks leave unset are sparse, and the small fields sit
// together at the end.
struct Task {
    // The named values of copyWith; a value left out keeps the old one.
    struct Changes {
        std::optional<bool> enabled;
        std::optional<DateTime> updatedAt;
        std::optional<QString> runTarget;
        bool clearSshProfileId = false;
    };

    QString id;
    QString name;
    QString command;
    SparseText workingDir;
    std::optional<QString> cronExpression;
    std::optional<DateTime> runAt;
    SparseText slackWebhookUrl;
    SparseText discordWebhookUrl;
    SparseText lineNotifyToken;
    SparseText customWebhookUrl;
    SparseText customNotificationTitle;
    SparseText customNotificationBody;
    DateTime createdAt;
    DateTime updatedAt;
    SparseList<QString> tags;
    qint64 retryCount = 0; // up to kMostRetries
    qint64 retryInterval = 0;
    SparseList<StringMap::value_type> encryptedEnv;
    SparseList<TaskDependency> dependencies;
    QString runTarget = QStringLiteral("local");
    SparseText sshProfileId;
    ScheduleType scheduleType = ScheduleType::cron;
    NotifyMethod notifyMethod = NotifyMethod::system;
    bool enabled = true;
    // Beyond the text, each written only when true so the text's reader still loads the file: a cron task
    // runs once after fire times passed while the engine was not watching, and a firing that is not manual
    // runs only on mains power or with the network reachable.
    bool catchUpMissed = false;
    bool requireAcPower = false;
    bool requireNetwork = false;

    // More retries than this are refused: a run that retries without end never reports.
    static constexpr qint64 kMostRetries = 100;

    static Task fromJson(const Json& object);
    Json toJson() const;
    Task copyWith(const Changes& changes) const;

    bool operator==(const Task&) const = default;
};

} // namespace orvale
