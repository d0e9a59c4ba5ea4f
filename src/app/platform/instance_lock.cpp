#include "platform/instance_lock.h"

#include "platform/local_server.h"
#include "platform/local_socket.h"
#include "platform/process_alive.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvale {

namespace {

constexpr int kAnswerWaitMs = 3000;
constexpr int kRetryMs = 50;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";
const QByteArray kHeadlessAnswer = "headless\n";
const QString kRunKey = QStringLiteral("run");
const QString kStopKey = QStringLiteral("stop");

const char* modeName(InstanceLock::Mode mode) {
    switch (mode) {
    case InstanceLock::Mode::window:
        return "window";
    case InstanceLock::Mode::headless:
        return "headless";
    case InstanceLock::Mode::command:
        break;
    }
    return "command";
}

std::optional<InstanceLock::Mode> modeNamed(const QByteArray& name) {
    for (const auto mode :
         {InstanceLock::Mode::window, InstanceLock::Mode::headless, InstanceLock::Mode::command})
        if (name == modeName(mode))
            return mode;
    return std::nullopt;
}

QString canonicalFolder(const QString& dataDirectory) {
    const QString canonical = QFileInfo(dataDirectory).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath()) : canonical;
}

// The socket lives in the user's runtime folder (socket paths are short), named after the folder it serves;
// the lock file records it, so a process with another runtime folder finds it too.
QString socketPathFor(const QString& dataDirectory) {
    const QByteArray digest =
        QCryptographicHash::hash(canonicalFolder(dataDirectory).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(20);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/orvale-") + QString::fromLatin1(digest) + QStringLiteral(".socket");
}

// The data folder holds every command's output: a new one is private to its owner.
void ensurePrivateFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    const bool made =
        QDir().mkpath(parent) && QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!made && !QFileInfo(folder).isDir())
        throw Error(QStringLiteral("データフォルダを作成できません: ") + folder);
}

QByteArray request(const QString& key, const QString& idOrName) {
    return QJsonDocument(QJsonObject{{key, idOrName}}).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray runAnswer(const CommandOutput& output) {
    const QJsonObject answer{{QStringLiteral("exitCode"), output.exitCode},
                             {QStringLiteral("out"), output.out},
                             {QStringLiteral("err"), output.err}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<CommandOutput> parsedRunAnswer(const QByteArray& line) {
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    if (!answer.contains(QStringLiteral("exitCode")))
        return std::nullopt;
    return CommandOutput{answer.value(QStringLiteral("exitCode")).toInt(1),
                         answer.value(QStringLiteral("out")).toString(),
                         answer.value(QStringLiteral("err")).toString()};
}

} // namespace

InstanceLock::InstanceLock(const QString& dataDirectory, Mode mode, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
    , m_dataDirectory(dataDirectory)
    , m_lockPath(QDir(dataDirectory).filePath(lockFileName())) {}

// The record is cleared before the lock goes, so nobody reads a released holder as a live one.
InstanceLock::~InstanceLock() {
    m_server.reset();
    if (m_fd < 0)
        return;
    [[maybe_unused]] const int cleared = ::ftruncate(m_fd, 0); // else readers find the pid gone
    ::close(m_fd);
}

bool InstanceLock::tryAcquire() {
    if (m_fd >= 0)
        return true;
    ensurePrivateFolder(m_dataDirectory);
    // Close-on-exec: a task's processes must not keep the folder locked after the program ends.
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("ロックファイルを作成できません: ") + m_lockPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    if (m_mode != Mode::command) {
        // A socket left by a holder that died is ours to replace: we hold the lock. It listens before the
        // record names it, so a socket read from the record always answers.
        m_serverPath = socketPathFor(m_dataDirectory);
        m_server = std::make_unique<LocalServer>();
        connect(m_server.get(), &LocalServer::newConnection, this, &InstanceLock::answer);
        m_server->listen(m_serverPath);
    }
    writeRecord();
    return true;
}

void InstanceLock::writeRecord() {
    const QByteArray record = QByteArray(modeName(m_mode)) + ' ' +
                              QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                              QFile::encodeName(m_serverPath) + '\n';
    // Without a record, others take the holder for one still starting and ask again.
    [[maybe_unused]] const bool written =
        ::ftruncate(m_fd, 0) == 0 &&
        ::pwrite(m_fd, record.constData(), size_t(record.size()), 0) == record.size();
}

std::optional<InstanceLock::Holder> InstanceLock::holder() const {
    QFile file(m_lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A shared lock we can take means nobody holds the folder, whatever the file still says.
    if (::flock(file.handle(), LOCK_SH | LOCK_NB) == 0)
        return std::nullopt;
    const QByteArray record = file.readLine().trimmed();
    const QList<QByteArray> fields = record.split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    const std::optional<Mode> mode = modeNamed(fields[0]);
    const qint64 pid = fields[1].toLongLong();
    if (!mode || !processAlive(pid))
        return std::nullopt;
    return Holder{*mode, pid, QFile::decodeName(record.mid(fields[0].size() + fields[1].size() + 2))};
}

qint64 InstanceLock::holderPid() const {
    const std::optional<Holder> found = holder();
    return found ? found->pid : 0;
}

void InstanceLock::answer(LocalSocket* socket) {
    connect(socket, &LocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &LocalSocket::readyRead, this, [this, socket] { answerLine(socket); });
}

void InstanceLock::answerLine(LocalSocket* socket) {
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine();
    if (line == kShowRequest) {
        const bool window = m_mode == Mode::window;
        socket->write(window ? kShownAnswer : kHeadlessAnswer);
        socket->close();
        if (window)
            emit showWindowRequested();
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    for (const QString& key : {kRunKey, kStopKey}) {
        if (request.value(key).isString()) {
            serve(socket, key, request.value(key).toString());
            return;
        }
    }
    socket->close();
}

// Started without waiting: catches everything, and answers only a command that still waits.
QCoro::Task<> InstanceLock::serve(QPointer<LocalSocket> socket, QString request, QString idOrName) {
    CommandOutput output;
    try {
        if (request == kStopKey) {
            if (!m_stopHandler)
                throw Error(QStringLiteral("This Orvale does not stop tasks for commands."));
            output = co_await m_stopHandler(idOrName);
        } else {
            if (!m_runHandler)
                throw Error(QStringLiteral("This Orvale does not run tasks for commands."));
            QPointer<QObject> requester(socket.data());
            output = co_await m_runHandler(idOrName, requester);
        }
    } catch (const std::exception& error) {
        output = CommandOutput{1, {}, errorText(error)};
    } catch (...) {
        output = CommandOutput{1, {}, QStringLiteral("The run failed for an unknown reason.")};
    }
    if (!socket)
        co_return;
    socket->write(runAnswer(output));
    socket->close();
}

namespace {

// The holder may still be starting and not have written its record or listen yet.
std::unique_ptr<LocalSocket> connectTo(const InstanceLock& lock, const QDeadlineTimer& deadline) {
    while (true) {
        const std::optional<InstanceLock::Holder> holder = lock.holder();
        if (holder && !holder->socketPath.isEmpty())
            if (std::unique_ptr<LocalSocket> socket = LocalSocket::connectTo(holder->socketPath))
                return socket;
        if (deadline.hasExpired())
            return nullptr;
        QThread::msleep(kRetryMs);
    }
}

} // namespace

// The asking process has no event loop running yet and ends right after the answer, so it waits blocking.
InstanceLock::HolderAnswer InstanceLock::askHolderToShowWindow() const {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    const std::unique_ptr<LocalSocket> socket = connectTo(*this, deadline);
    if (!socket)
        return HolderAnswer::noAnswer;
    socket->write(kShowRequest);
    if (!socket->waitForLine(int(std::max<qint64>(1, deadline.remainingTime()))))
        return HolderAnswer::noAnswer;
    const QByteArray line = socket->readLine();
    if (line == kShownAnswer)
        return HolderAnswer::windowShown;
    return line == kHeadlessAnswer ? HolderAnswer::headless : HolderAnswer::noAnswer;
}

std::optional<CommandOutput> InstanceLock::askHolderToRun(const QString& idOrName) const {
    return askHolder(request(kRunKey, idOrName));
}

std::optional<CommandOutput> InstanceLock::askHolderToStop(const QString& idOrName) const {
    return askHolder(request(kStopKey, idOrName));
}

std::optional<CommandOutput> InstanceLock::askHolder(const QByteArray& request) const {
    const std::unique_ptr<LocalSocket> socket = connectTo(*this, QDeadlineTimer(kAnswerWaitMs));
    if (!socket)
        return std::nullopt;
    socket->write(request);
    // The answer comes when the run has ended, however long it takes.
    socket->waitForLine(-1);
    if (const auto answer = parsedRunAnswer(socket->readLine()))
        return answer;
    return CommandOutput{
        1, {}, QStringLiteral("The Orvale that holds %1 ended before the run did.").arg(m_dataDirectory)};
}

} // namespace orvale
