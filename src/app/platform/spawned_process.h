#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace orvale {

// A child program started with posix_spawn. Unlike fork, which QProcess uses, it does not copy this process's
// page tables, so a start costs the same in a program of a few hundred megabytes as in a small one; with
// thousands of runs a minute, forking was what bounded the starts. The child gets a session of its own, the
// given outputs, a standard input that stays open and is never written, and default signal handling.
class SpawnedProcess : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QString workingDirectory; // empty: this program's own
        int standardOutput = -1;
        int standardError = -1;
    };

    explicit SpawnedProcess(QObject* parent = nullptr);
    // A child still running then is killed and reaped.
    ~SpawnedProcess() override;

    // Nothing when the program runs; otherwise why it could not be started.
    std::optional<QString> start(const Options& options);

    qint64 processId() const { return m_pid; }
    bool hasFinished() const { return m_finished; }
    // The exit code, or minus the number of the signal that ended the process.
    qint64 exitCode() const { return m_exitCode; }

Q_SIGNALS:
    void finished();

private:
    void watchForExit();
    void collect();
    void closeDescriptors();

    qint64 m_pid = -1;
    int m_input = -1;   // the write end of the child's standard input
    int m_exitFd = -1;  // a descriptor that becomes readable when the child ends, where the system has one
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    QTimer m_exitPoll;  // otherwise the child is looked at now and then
    bool m_finished = false;
    qint64 m_exitCode = 0;
};

} // namespace orvale
