#include "platform/local_socket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvale {

namespace {

// An answer fits the socket's buffer many times over; a reader that takes none of it for this long is
// given up on rather than holding the event loop.
constexpr int kWriteWaitMs = 1000;

} // namespace

LocalSocket::LocalSocket(int fd, QObject* parent)
    : QObject(parent)
    , m_fd(fd) {}

LocalSocket::~LocalSocket() {
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<LocalSocket> LocalSocket::connectTo(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path))
        return nullptr;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LocalSocket>(fd);
}

void LocalSocket::watch() {
    if (m_fd < 0 || m_notifier)
        return;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LocalSocket::onReadable);
}

bool LocalSocket::canReadLine() const {
    return m_buffer.contains('\n');
}

QByteArray LocalSocket::readLine() {
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return {};
    const QByteArray line = m_buffer.left(end + 1);
    m_buffer.remove(0, end + 1);
    return line;
}

bool LocalSocket::waitForLine(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (!canReadLine()) {
        if (m_fd < 0)
            return false;
        pollfd readable{m_fd, POLLIN, 0};
        const qint64 remaining = deadline.remainingTime();
        const int ready = ::poll(&readable, 1, remaining < 0 ? -1 : int(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (!readAvailable() && !canReadLine())
            return false;
    }
    return true;
}

bool LocalSocket::readAvailable() {
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (got > 0) {
            m_buffer.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void LocalSocket::onReadable() {
    const qsizetype before = m_buffer.size();
    const bool open = readAvailable();
    if (m_buffer.size() > before)
        emit readyRead();
    if (!open)
        close();
}

void LocalSocket::write(const QByteArray& data) {
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < data.size()) {
        const ssize_t written =
            ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{m_fd, POLLOUT, 0};
            if (::poll(&writable, 1, kWriteWaitMs) <= 0)
                return;
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

void LocalSocket::close() {
    if (m_fd < 0)
        return;
    // Not deleted here: this may run inside the notifier's own signal.
    if (m_notifier)
        m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    emit disconnected();
}

} // namespace orvale
