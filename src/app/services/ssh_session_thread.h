#pragma once

#include "services/ssh_session.h"

#include <QCoroTask>
#include <QObject>
#include <QPromise>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace orvale {

// Runs one SshSession on a thread of its own, so the event loop never waits for the network. The work posts
// what it has to report (output, progress) back to the event loop, and the caller awaits the session's end.
// Stopping sets the flag the session checks between short polls. The thread is waited for when this object
// is destroyed and when the program quits, so no session outlives the objects it reports to.
class SshSessionThread {
public:
    struct End {
        bool completed = false;        // the work ran through: neither stopped nor failed
        std::optional<int> exitStatus; // when the server had sent it
        std::optional<QString> error;  // what ended the session early
    };

    // Runs a function on the event loop, after everything posted before it.
    using Post = std::function<void(std::function<void()>)>;
    using Work = std::function<void(SshSession& session, const Post& post)>;

    SshSessionThread();
    ~SshSessionThread();

    SshSessionThread(const SshSessionThread&) = delete;
    SshSessionThread& operator=(const SshSessionThread&) = delete;

    // Starts work with a new session on a new thread and waits, without blocking the event loop, until the
    // work has returned and the connection is closed. Once per object.
    QCoro::Task<End> run(Work work);

    // Asks the session to stop; it does so within one poll.
    void requestStop();

private:
    void _main(const Work& work);
    void _stopAndWait();

    QPromise<End> m_end;
    QObject m_context; // lives on the event loop; everything the thread posts runs through it
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace orvale
