#pragma once

#include "services/git_history_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace orvale {

// Keeps the data folder under version control with the system's `git` program. Every run is a child process
// with an argument list, awaited without blocking the event loop. git never prompts: a run that would need
// credentials fails instead of waiting. Without a working git every operation quietly does nothing.
class GitService {
public:
    using SyncErrorCallback = std::function<void(const QString& message)>;

    explicit GitService(QString repoPath);

    const QString& repoPath() const { return m_repoPath; }
    bool isAvailable() const { return m_isAvailable; }

    // Told when a push fails.
    SyncErrorCallback onSyncError;

    QCoro::Task<bool> checkGitAvailability();
    QCoro::Task<> initRepository();
    QCoro::Task<> commitChanges(QString description);
    QCoro::Task<> setRemote(QString url);
    // Starts the push and returns; a failure reaches onSyncError later.
    QCoro::Task<> pushChanges();
    QCoro::Task<QList<GitHistoryItem>> getHistory(QString filePath);
    // Throws Error when git cannot restore the file.
    QCoro::Task<> rollbackToCommit(QString filePath, QString commitHash);
    QCoro::Task<bool> testConnection(QString url);

    // Pushes started while one runs are folded into one more push after it: two git pushes at once would
    // fight over the remote's ref and one would fail although nothing is wrong.
    struct PushQueue {
        bool running = false;
        bool owed = false;
    };

private:
    QString m_repoPath;
    bool m_isAvailable = false;
    std::shared_ptr<PushQueue> m_pushes = std::make_shared<PushQueue>(); // shared with a push still running
};

} // namespace orvale
