#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace orvale {

// A child program started with posix_spawn. Unlike fork, which QProcess uses, it does not copy this process's
// page tables, so a start costs the same in a program of a few hundred megabytes as in a small one; with
// thousands of runs a minute, forking was what bounded the starts. The child gets a session of its own, the
// given outputs, a standard input that stays open and is never written, and default signal handling.
// The spawn itself waits for the child's exec, which takes long on a busy machine; it runs on one of two
// long-lived spawner threads, so a burst of starts never holds up the event loop (a quit included). Their
// results come back to the caller's thread many at a time.
// The child is watched for its end only once asked, and is reaped only by the destructor: until then its id,
// and the session and group named after it, cannot be given to another process.
class SpawnedProcess : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;
        QStringList arguments;
        QList<QByteArray> environment; // NAME=value entries
        QString workingDirectory; // empty: this program's own
        int standardOutput = -1;
        int standardError = -1;
    };

    explicit SpawnedProcess(QObject* parent = nullptr);
    // A child still running then is killed; the child is reaped.
    ~SpawnedProcess() override;

    // Nothing when the program runs; otherwise why it could not be started. The caller awaits it at once, so
    // the process and the options outlive it.
    QCoro::Task<std::optional<QString>> start(const Options& options);
    // A start that has not begun yet then does not happen: start() answers nothing and wasCancelled() is true.
    void cancelStart();
    bool wasCancelled() const { return m_cancelled && m_pid < 0; }

    // A start as the spawner threads take it.
    struct Spawn;

    // Looks whether the child has ended and, while it has not, watches for its end (finished()). Most runs
    // have ended by the time their outputs close, so they never need a watch of their own. Once started.
    void watchForExit();

    qint64 processId() const { return m_pid; }
    // The child has ended (it is not reaped yet).
    bool hasFinished() const { return m_finished; }
    // The exit code, or minus the number of the signal that ended the process.
    qint64 exitCode() const { return m_exitCode; }

Q_SIGNALS:
    void finished();

private:
    bool collect();
    void onExitSeen();
    void closeDescriptors();

    // While a start is under way: withdrawn by the destructor, as it uses the caller's descriptors.
    std::shared_ptr<Spawn> m_spawn;
    bool m_cancelled = false;
    qint64 m_pid = -1;
    int m_input = -1;   // the write end of the child's standard input
    int m_exitFd = -1;  // a descriptor that becomes readable when the child ends, where the system has one
    bool m_watching = false;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<QTimer> m_exitPoll; // otherwise the child is looked at now and then
    bool m_finished = false;
    qint64 m_exitCode = 0;
};

} // namespace orvale
