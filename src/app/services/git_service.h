#pragma once

#include "services/git_history_item.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace orvale {

class AsyncSemaphore;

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
    // Whether a push started by pushChanges is still under way.
    bool isPushing() const { return m_pushes->running; }
    QCoro::Task<QList<GitHistoryItem>> getHistory(QString filePath);
    // The paths under the folder (relative to the repository) that at least one commit touched, from one pass
    // over the log.
    QCoro::Task<QSet<QString>> filesWithHistory(QString folder);
    // The commit the head names, read from the repository's files without starting git; empty before the
    // first commit.
    QString headCommit() const;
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
    // Stages everything and commits it when something is staged; the caller holds the index queue.
    QCoro::Task<> commitStaged(QString description);

    QString m_repoPath;
    std::shared_ptr<AsyncSemaphore> m_indexQueue; // shared by every service of the same repository
    bool m_isAvailable = false;
    std::shared_ptr<PushQueue> m_pushes = std::make_shared<PushQueue>(); // shared with a push still running
};

} // namespace orvale
