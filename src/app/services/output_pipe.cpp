#include "services/output_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvale {

namespace {

constexpr qsizetype kReadSize = 64 * 1024;

} // namespace

OutputPipe::OutputPipe(Receiver receiver)
    : m_receiver(std::move(receiver)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_error = qt_error_string(errno);
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    // One read per sign of data, so the pipe stays blocking and needs no change of its flags: what is left
    // is signalled again.
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { _read(); });
}

OutputPipe::~OutputPipe() {
    closeWriteEnd();
    _close();
}

// While this copy stays open, the read end never sees the end of the data, even after the child
// exits.
void OutputPipe::closeWriteEnd() {
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
    m_writeEnd = -1;
}

// One read; the end of the data closes the pipe. Whether there may be more to read.
bool OutputPipe::_read() {
    char buffer[kReadSize];
    ssize_t count = 0;
    do
        count = ::read(m_readEnd, buffer, sizeof buffer);
    while (count < 0 && errno == EINTR);
    if (count > 0) {
        m_receiver(QByteArrayView(buffer, count));
        return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    _close();
    Q_EMIT ended();
    return false;
}

// Rare: only when a process outside the run still holds the write end.
void OutputPipe::drain() {
    if (m_readEnd < 0)
        return;
    ::fcntl(m_readEnd, F_SETFL, ::fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
    while (m_readEnd >= 0 && _read()) {
    }
    _close();
}

// The notifier may be the caller, so it is only switched off here.
void OutputPipe::_close() {
    if (m_readEnd < 0)
        return;
    m_notifier->setEnabled(false);
    ::close(m_readEnd);
    m_readEnd = -1;
}

} // namespace orvale
