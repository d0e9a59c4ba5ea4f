#include "services/ssh_session_thread.h"

#include "utils/error.h"

#include <QCoreApplication>
#include <QCoroFuture>

#include <system_error>

namespace orvale {

SshSessionThread::SshSessionThread() {
    // Quitting must not leave a thread inside libssh while the program's objects are torn down.
    if (const QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, &m_context, [this] { _stopAndWait(); });
}

SshSessionThread::~SshSessionThread() {
    _stopAndWait();
}

void SshSessionThread::requestStop() {
    m_stop = true;
}

void SshSessionThread::_stopAndWait() {
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

QCoro::Task<SshSessionThread::End> SshSessionThread::run(Work work) {
    QFuture<End> end = m_end.future();
    m_end.start();
    std::optional<QString> startFailure;
    try {
        m_thread = std::thread([this, work = std::move(work)] { _main(work); });
    } catch (const std::system_error& error) {
        startFailure = QString::fromLocal8Bit(error.what());
    }
    if (startFailure)
        co_return End{.error = startFailure};
    co_return co_await end;
}

void SshSessionThread::_main(const Work& work) {
    const Post post = [this](std::function<void()> function) {
        QMetaObject::invokeMethod(&m_context, std::move(function), Qt::QueuedConnection);
    };
    End end;
    {
        SshSession session(m_stop);
        try {
            work(session, post);
            end.completed = true;
        } catch (const SshSession::Stopped&) {
        } catch (const std::exception& error) {
            end.error = errorText(error);
        }
        end.exitStatus = session.exitStatus();
    } // the connection is closed before the end is reported
    // Posted like the output, so the caller has seen all of it when it learns of the end.
    post([this, end] {
        m_end.addResult(end);
        m_end.finish();
    });
}

} // namespace orvale
