/*
 * Moves a child's output to the receiver from the event loop: the notifier calls _read, which
 * passes on chunks until the pipe is empty or ends. A read end of -1 means ended, also after a
 * failed pipe2.
 */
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
    ::fcntl(m_readEnd, F_SETFL, ::fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &OutputPipe::_read);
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

// Reads everything there is; the end of the data closes the pipe.
void OutputPipe::_read() {
    char buffer[kReadSize];
    // _close sets the read end to -1, which stops this loop and keeps a later drain from emitting
    // ended again.
    while (m_readEnd >= 0) {
        const ssize_t count = ::read(m_readEnd, buffer, sizeof buffer);
        if (count > 0) {
            m_receiver(QByteArrayView(buffer, count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Reached on a count of 0, when the last writer has closed, and on any other read error.
        _close();
        Q_EMIT ended();
    }
}

void OutputPipe::drain() {
    _read();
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
