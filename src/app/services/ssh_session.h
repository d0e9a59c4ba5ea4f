#pragma once

#include <QByteArray>
#include <QString>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace orvale {

// One SSH connection through libssh. libssh blocks, so a session belongs to a worker thread, never to the
// event loop. It runs libssh in non-blocking mode and waits for the socket only in short polls, checking the
// stop flag between them, so a session can be ended at any moment from another thread.
class SshSession {
public:
    // Where to connect and how to log in; the secrets are plain text here and go nowhere but to libssh.
    struct Login {
        QString host;
        qint64 port = 22;
        QString username;
        bool usePassword = true;
        QString password;
        QString privateKey; // PEM text
        QString passphrase; // empty: the key is not encrypted
    };

    // Thrown by any call once the stop flag is set.
    struct Stopped {};

    using DataCallback = std::function<void(const QByteArray& data, bool isStderr)>;

    explicit SshSession(const std::atomic<bool>& stop);
    ~SshSession(); // closes the connection

    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // Connects, checks the host key against the user's known-hosts file (a host seen for the first time is
    // added to it) and logs in, all within limit. Throws Error with the reason.
    void open(const Login& login, std::chrono::milliseconds limit);

    // Runs command on a new exec channel until the server closes the channel, handing every piece of output
    // to onData as it arrives. Nothing is sent to the command's input. Throws Error when the server refuses
    // the command or the connection is lost.
    void exec(const QByteArray& command, const DataCallback& onData);

    // The command's exit status, once the server has sent it.
    std::optional<int> exitStatus() const { return m_exitStatus; }

    // The user's OpenSSH known-hosts file, ~/.ssh/known_hosts.
    static QString knownHostsFile();

private:
    void _connect(const Login& login);
    void _verifyHostKey();
    void _authenticate(const Login& login);
    int _authenticateWithKey(const Login& login);
    void _awaitChannelClose();
    template <typename Step> int _repeat(int again, Step step);
    void _waitForSocket() const;
    bool _connectionLost() const;
    QString _lastError(const char* fallback) const;

    static int _receiveData(ssh_session, ssh_channel, void* data, uint32_t length, int isStderr, void* self);
    static void _receiveExitStatus(ssh_session, ssh_channel, int status, void* self);
    static void _receiveClose(ssh_session, ssh_channel, void* self);

    const std::atomic<bool>& m_stop;
    std::optional<std::chrono::steady_clock::time_point> m_deadline; // while connecting
    QString m_address;                                               // host:port, for messages
    ssh_session m_session = nullptr;
    ssh_channel m_channel = nullptr;
    ssh_channel_callbacks_struct m_callbacks{};
    DataCallback m_onData;
    std::optional<int> m_exitStatus;
    bool m_channelClosed = false;
};

} // namespace orvale
