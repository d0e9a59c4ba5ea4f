#pragma once

#include "platform/command_output.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvale {

class LocalServer;
class LocalSocket;

// One writer per data folder: an exclusive lock on the file orvale.lock inside the folder. An engine (the
// window or --headless) holds it while it runs and answers later starts and commands over a local socket
// whose path it records in the lock file; a command that runs a task holds it for that run when no engine
// does. The lock goes with the process that held it, however that process ended.
class InstanceLock : public QObject {
    Q_OBJECT

public:
    enum class Mode { window, headless, command };
    // What the holder answered when asked to show its window.
    enum class HolderAnswer { windowShown, headless, noAnswer };
    // What the lock file says about the process that holds the folder.
    struct Holder {
        Mode mode = Mode::command;
        qint64 pid = 0;
        QString socketPath; // empty for a command
    };
    // Runs a task (id or exact name) by hand for a command that asked the engine, and gives what the command
    // prints. The requester is destroyed when that command goes away before the answer.
    using RunHandler =
        std::function<QCoro::Task<CommandOutput>(QString idOrName, QPointer<QObject> requester)>;
    // Stops the run in progress of a task (id or exact name) for a command, and gives what it prints.
    using StopHandler = std::function<QCoro::Task<CommandOutput>(QString idOrName)>;

    static QString lockFileName() { return QStringLiteral("orvale.lock"); }

    InstanceLock(const QString& dataDirectory, Mode mode, QObject* parent = nullptr);
    ~InstanceLock() override;

    // True when this process now holds the folder; an engine then listens for later starts and commands.
    // Creates the folder (private) when it is missing; fails with an Error when the lock file cannot be made.
    bool tryAcquire();

    // The holder as its lock file records it; none when nobody holds the folder or the holder has not written
    // its record yet.
    std::optional<Holder> holder() const;
    // The holder's process id, 0 when unknown.
    qint64 holderPid() const;

    // Called by a start that could not acquire the folder; waits briefly for the engine to answer.
    HolderAnswer askHolderToShowWindow() const;
    // Asks the engine that holds the folder to run a task by hand and waits until the run has ended; none
    // when no engine answers.
    std::optional<CommandOutput> askHolderToRun(const QString& idOrName) const;
    // Asks the engine to stop a task's run and waits for its answer; none when no engine answers.
    std::optional<CommandOutput> askHolderToStop(const QString& idOrName) const;

    // How the engine serves run requests; without a handler they are answered as failed.
    void setRunHandler(RunHandler handler) { m_runHandler = std::move(handler); }
    void setStopHandler(StopHandler handler) { m_stopHandler = std::move(handler); }

signals:
    // A later window start on the same folder asked for the window.
    void showWindowRequested();

private:
    void answer(LocalSocket* socket);
    void answerLine(LocalSocket* socket);
    QCoro::Task<> serve(QPointer<LocalSocket> socket, QString request, QString idOrName);
    std::optional<CommandOutput> askHolder(const QByteArray& request) const;
    void writeRecord();

    Mode m_mode;
    QString m_dataDirectory;
    QString m_lockPath;
    QString m_serverPath;
    int m_fd = -1;
    std::unique_ptr<LocalServer> m_server;
    RunHandler m_runHandler;
    StopHandler m_stopHandler;
};

} // namespace orvale
