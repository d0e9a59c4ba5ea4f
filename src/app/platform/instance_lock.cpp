#include "platform/instance_lock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace orvale {

namespace {

constexpr int kAnswerWaitMs = 3000;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";
const QByteArray kHeadlessAnswer = "headless\n";

// Lock and socket live in the user's runtime folder, named after the folder they guard: the data folder
// itself is a git repository that may be pushed.
QString runtimePathFor(const QString& dataDirectory, const char* suffix) {
    QDir().mkpath(dataDirectory);
    QString canonical = QFileInfo(dataDirectory).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath());
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
    static const QString runtime = [] {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return location.isEmpty() ? QDir::tempPath() : location;
    }();
    return runtime + QStringLiteral("/orvale-") + QString::fromLatin1(digest) + QString::fromLatin1(suffix);
}

} // namespace

InstanceLock::InstanceLock(const QString& dataDirectory, Mode mode, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
    , m_serverPath(runtimePathFor(dataDirectory, ".socket"))
    , m_lockFile(runtimePathFor(dataDirectory, ".lock")) {
    // A lock whose process is gone is taken over; a live holder keeps it however long it runs.
    m_lockFile.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryAcquire() {
    if (!m_lockFile.tryLock(0))
        return false;
    // The socket of a holder that died is left behind; we hold the lock, so it is ours to replace.
    QLocalServer::removeServer(m_serverPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceLock::answer);
    m_server->listen(m_serverPath);
    return true;
}

void InstanceLock::answer() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() != kShowRequest) {
                socket->disconnectFromServer();
                return;
            }
            const bool window = m_mode == Mode::window;
            socket->write(window ? kShownAnswer : kHeadlessAnswer);
            socket->flush();
            socket->disconnectFromServer();
            if (window)
                emit showWindowRequested();
        });
    }
}

// The asking process has no event loop running yet and ends right after the answer, so it waits blocking.
InstanceLock::HolderAnswer InstanceLock::askHolderToShowWindow() const {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    QLocalSocket socket;
    // The holder may still be starting and not listen yet.
    while (true) {
        socket.connectToServer(m_serverPath);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return HolderAnswer::noAnswer;
        QThread::msleep(50);
    }
    socket.write(kShowRequest);
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return HolderAnswer::noAnswer;
    }
    const QByteArray line = socket.readLine();
    if (line == kShownAnswer)
        return HolderAnswer::windowShown;
    return line == kHeadlessAnswer ? HolderAnswer::headless : HolderAnswer::noAnswer;
}

qint64 InstanceLock::holderPid() const {
    qint64 pid = 0;
    QString host;
    QString application;
    return m_lockFile.getLockInfo(&pid, &host, &application) ? pid : 0;
}

} // namespace orvale
