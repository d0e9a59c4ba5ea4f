/*
 * Runs one remote command over a non-blocking libssh connection and streams its output to a
 * callback. open() connects, checks the host key and logs in under one deadline, and exec() needs
 * the session this leaves behind. Steps libssh cannot finish at once are repeated, with a short
 * wait in between that watches the stop flag and the deadline. While the command runs, an event
 * loop feeds the static callbacks, and the one for the channel's close ends it. Failures leave as
 * exceptions, and the destructor releases what had been created by then.
 */
#include "services/ssh_session.h"

#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <poll.h>

#include <mutex>

namespace orvale {

namespace {

using namespace std::chrono_literals;

// How long one wait for the socket may last: the delay before a stop request is noticed.
constexpr auto kPollInterval = 50ms;

// Answers libssh's request for a passphrase with a refusal. Without it, an encrypted key given without
// passphrase would make OpenSSL ask for one on the controlling terminal.
int refusePassphrase(const char*, char*, size_t, int, int, void*) {
    return -1;
}

} // namespace

// Only a reference to the flag is kept, so the flag must outlive the session.
SshSession::SshSession(const std::atomic<bool>& stop)
    : m_stop(stop) {}

SshSession::~SshSession() {
    // The channel belongs to the session and has to go first: ssh_free releases the session's
    // channels too. Either pointer is still null when open() or exec() threw early.
    if (m_channel)
        ssh_channel_free(m_channel);
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
    }
}

// Calls a non-blocking libssh step until it stops asking to be called again.
template <typename Step> int SshSession::_repeat(int again, Step step) {
    // again is the value by which the given call says it is unfinished: SSH_AGAIN for connection
    // and channel steps, SSH_AUTH_AGAIN for logins. Other results, errors included, go back to the
    // caller. The loop has no limit of its own; only an exception from _waitForSocket cuts it
    // short.
    for (;;) {
        const int result = step();
        if (result != again)
            return result;
        _waitForSocket();
    }
}

QString SshSession::knownHostsFile() {
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

void SshSession::open(const Login& login, std::chrono::milliseconds limit) {
    // One limit covers all three steps: of 15 s, a connection that takes 12 s leaves 3 s for the
    // login.
    m_deadline = std::chrono::steady_clock::now() + limit;
    _connect(login);
    // Must come before _authenticate, or the password would be sent to a host whose key nobody has
    // checked.
    _verifyHostKey();
    _authenticate(login);
    // From here on _waitForSocket looks at the stop flag alone, so a command may outlast the
    // connection limit.
    m_deadline.reset();
}

void SshSession::_connect(const Login& login) {
    m_address = login.host + QLatin1Char(':') + QString::number(login.port);
    // Checked before the cast below, which would turn -1 into 4294967295.
    if (login.port < 1 || login.port > 65535)
        throw Error(QStringLiteral("Invalid port %1").arg(login.port));
    m_session = ssh_new();
    if (!m_session)
        throw Error(QStringLiteral("Unable to create an SSH session"));

    const QByteArray host = login.host.toUtf8();
    const unsigned int port = unsigned(login.port);
    const QByteArray username = login.username.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(knownHostsFile());
    // Only the profile decides where to connect: no ~/.ssh/config or /etc/ssh/ssh_config redirects it.
    const bool processConfig = false;
    if (ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_PORT, &port) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_USER, username.constData()) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) < 0)
        throw Error(_lastError("Invalid connection settings"));

    // Has to precede ssh_connect, which would otherwise block without a look at the stop flag or
    // the deadline.
    ssh_set_blocking(m_session, 0);
    if (_repeat(SSH_AGAIN, [this] { return ssh_connect(m_session); }) != SSH_OK)
        throw Error(_lastError("Connection failed"));
}

// Trust on first use: an unknown host's key is recorded, a recorded key must match.
void SshSession::_verifyHostKey() {
    // Sessions on other threads may check and record the same host at the same moment.
    static std::mutex knownHostsLock;
    // Held across lookup and update, so a second session to a new host finds the key the first one
    // recorded.
    const std::lock_guard lock(knownHostsLock);

    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (ssh_session_update_known_hosts(m_session) != SSH_OK)
            throw Error(_lastError("Unable to record the host key"));
        return;
    // OTHER means that the host is recorded with a key of another type. It is refused like a
    // changed key, since accepting it would bypass the recorded one.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw Error(QStringLiteral("The host key of %1 does not match the key recorded in %2")
                        .arg(m_address, knownHostsFile()));
    default:
        throw Error(_lastError("Unable to check the host key"));
    }
}

void SshSession::_authenticate(const Login& login) {
    const QByteArray password = login.password.toUtf8();
    // Just one method is tried, with no fallback to the other. The null user name makes libssh
    // take the one set in _connect. A server that wants a further factor answers with a partial
    // success, which counts as a failure here.
    const int result =
        login.usePassword
            ? _repeat(SSH_AUTH_AGAIN,
                      [&] { return ssh_userauth_password(m_session, nullptr, password.constData()); })
            : _authenticateWithKey(login);
    if (result != SSH_AUTH_SUCCESS)
        throw Error(_lastError("Authentication was not completed"));
}

int SshSession::_authenticateWithKey(const Login& login) {
    const QByteArray pem = login.privateKey.toUtf8();
    const QByteArray passphrase = login.passphrase.toUtf8();
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(pem.constData(),
                                      passphrase.isEmpty() ? nullptr : passphrase.constData(),
                                      &refusePassphrase, nullptr, &key) != SSH_OK)
        throw Error(
            QStringLiteral("Unable to read the private key (wrong passphrase or unsupported format)"));
    // Each retry uses the same key and _waitForSocket may throw, so the key is freed only on
    // leaving the method.
    const auto freeKey = qScopeGuard([key] { ssh_key_free(key); });
    return _repeat(SSH_AUTH_AGAIN, [&] { return ssh_userauth_publickey(m_session, nullptr, key); });
}

void SshSession::exec(const QByteArray& command, const DataCallback& onData) {
    m_onData = onData;
    m_channel = ssh_channel_new(m_session);
    if (!m_channel)
        throw Error(_lastError("Unable to create a channel"));
    // libssh keeps a pointer to this structure, not a copy, which is why it is a member. It is
    // registered before the channel opens, so no early output or close is missed.
    ssh_callbacks_init(&m_callbacks);
    m_callbacks.userdata = this;
    m_callbacks.channel_data_function = &SshSession::_receiveData;
    m_callbacks.channel_exit_status_function = &SshSession::_receiveExitStatus;
    m_callbacks.channel_close_function = &SshSession::_receiveClose;
    ssh_set_channel_callbacks(m_channel, &m_callbacks);

    if (_repeat(SSH_AGAIN, [this] { return ssh_channel_open_session(m_channel); }) != SSH_OK)
        throw Error(_lastError("The server refused to open a channel"));
    if (_repeat(SSH_AGAIN, [&] { return ssh_channel_request_exec(m_channel, command.constData()); }) !=
        SSH_OK)
        throw Error(_lastError("The server refused to execute the command"));
    _awaitChannelClose();
}

// Output and the exit status arrive through the channel callbacks while the session's packets are handled.
void SshSession::_awaitChannelClose() {
    const auto unwatchable = [] { return Error(QStringLiteral("Unable to watch the connection")); };
    ssh_event event = ssh_event_new();
    if (!event)
        throw unwatchable();
    if (ssh_event_add_session(event, m_session) != SSH_OK) {
        // The guard below does not exist yet, so the event is freed by hand.
        ssh_event_free(event);
        throw unwatchable();
    }
    const auto release = qScopeGuard([&] {
        ssh_event_remove_session(event, m_session);
        ssh_event_free(event);
    });
    // Waits for the close, not for the exit status, because output may still follow the status. A
    // command killed by a signal may send none, and m_exitStatus then stays empty.
    while (!m_channelClosed) {
        if (m_stop)
            throw Stopped();
        // A poll that merely times out does not return SSH_ERROR, so a silent command just leads
        // to the next look at the stop flag.
        if (ssh_event_dopoll(event, int(kPollInterval.count())) == SSH_ERROR || _connectionLost())
            throw Error(_lastError("The connection was lost"));
    }
}

void SshSession::_waitForSocket() const {
    if (m_stop)
        throw Stopped();
    if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline)
        throw Error(QStringLiteral("Timeout connecting to %1").arg(m_address));
    pollfd socket{.fd = ssh_get_fd(m_session), .events = POLLIN, .revents = 0};
    // Asked for only while libssh has unsent data: a connected socket is mostly writable, and poll
    // would return at once and keep the loop spinning.
    if (ssh_get_status(m_session) & SSH_WRITE_PENDING)
        socket.events |= POLLOUT;
    ::poll(&socket, 1, int(kPollInterval.count()));
}

bool SshSession::_connectionLost() const {
    return (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

QString SshSession::_lastError(const char* fallback) const {
    const QString text = QString::fromUtf8(ssh_get_error(m_session)).trimmed();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

int SshSession::_receiveData(ssh_session, ssh_channel, void* data, uint32_t length, int isStderr,
                             void* self) {
    static_cast<SshSession*>(self)->m_onData(QByteArray(static_cast<const char*>(data), qsizetype(length)),
                                             isStderr != 0);
    // Reports the whole chunk as consumed; libssh would keep the rest buffered after a smaller
    // number.
    return int(length);
}

void SshSession::_receiveExitStatus(ssh_session, ssh_channel, int status, void* self) {
    static_cast<SshSession*>(self)->m_exitStatus = status;
}

void SshSession::_receiveClose(ssh_session, ssh_channel, void* self) {
    static_cast<SshSession*>(self)->m_channelClosed = true;
}

} // namespace orvale
