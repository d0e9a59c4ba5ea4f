/*
 * Listens on a Unix domain socket and hands out each accepted connection as a LocalSocket through
 * newConnection. After a successful listen, a notifier calls accept from the event loop when
 * clients are waiting; the destructor stops listening and removes the socket file.
 */
#include "platform/local_server.h"

#include "platform/local_socket.h"

#include <QFile>
#include <QSocketNotifier>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvale {

LocalServer::LocalServer(QObject* parent)
    : QObject(parent) {}

LocalServer::~LocalServer() {
    // The notifier goes first so that it never watches a closed descriptor. A server that never
    // listened leaves the path alone.
    m_notifier.reset();
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_path).constData());
}

bool LocalServer::listen(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes
    // is the longest accepted.
    if (m_fd >= 0 || native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(native.constData());
    // Private before anyone can connect: connecting needs write access to the socket's file.
    const bool listening = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                           ::chmod(native.constData(), S_IRUSR | S_IWUSR) == 0 &&
                           ::listen(fd, SOMAXCONN) == 0;
    if (!listening) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LocalServer::accept);
    return true;
}

void LocalServer::accept() {
    // Takes all waiting connections; the listening socket is non-blocking, so accept4 fails
    // instead of stalling the event loop once none is left.
    while (true) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto* socket = new LocalSocket(fd, this);
        socket->watch();
        emit newConnection(socket);
    }
}

} // namespace orvale
