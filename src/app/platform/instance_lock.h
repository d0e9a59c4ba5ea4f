#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace orvale {

// One scheduler per data folder: the first program started on a folder holds it; a later start asks the
// holder to show its window instead of running every task a second time.
class InstanceLock : public QObject {
    Q_OBJECT

public:
    enum class Mode { window, headless };
    // What the holder answered when asked to show its window.
    enum class HolderAnswer { windowShown, headless, noAnswer };

    InstanceLock(const QString& dataDirectory, Mode mode, QObject* parent = nullptr);
    ~InstanceLock() override;

    // True when this process now holds the folder and listens for later starts.
    bool tryAcquire();

    // Called by a start that could not acquire the folder; waits briefly for the holder to answer.
    HolderAnswer askHolderToShowWindow() const;

    // The holder's process id, 0 when unknown.
    qint64 holderPid() const;

signals:
    // A later window start on the same folder asked for the window.
    void showWindowRequested();

private:
    void answer();

    Mode m_mode;
    QString m_serverPath;
    QLockFile m_lockFile;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace orvale
