#include "services/libssh_executor.h"

#include "services/encryption_service.h"
#include "services/run_record.h"
#include "services/run_stop.h"
#include "services/run_time_limit.h"
#include "services/ssh_session.h"
#include "services/ssh_session_thread.h"

#include <QTimer>

namespace orvale {

namespace {

const QString kConnectionErrorPrefix =
    QStringLiteral("SSH実行中に接続エラーまたは内部エラーが発生しました: ");

// How long a remote command may ignore SIGTERM once its run ended early, before it is killed: as long as a
// local run's.
constexpr int kRemoteKillGraceSeconds = 5;

// Run by /bin/sh with the command as a printf format in $1 (the x on either side keeps a leading '-' from
// being an option and the trailing line breaks from being cut). Without a terminal, the command gets no
// hangup when the channel closes, so a watcher in its process group reads the standard input, where nothing
// is ever written, until the channel closes; if the command still runs then, its group is ended. The user's
// login shell then takes this shell's place, as this one took the place of the shell the server started, so
// the command runs in the process the server watches: its exit status or signal is reported as before, and it
// leads the group the server made for the channel. No single quote, backslash, '!' or line break: it travels
// between single quotes through any login shell.
QByteArray remoteWrapper() {
    return "c=$(printf \"x$1x\"); c=${c#x}; c=${c%x}; exec 3<&0; "
           "{ trap \"\" TERM; while read -r l; do :; done; if kill -0 $$; then "
           "kill -s TERM -- -$$ || kill -s TERM $$; sleep " +
           QByteArray::number(kRemoteKillGraceSeconds) +
           "; kill -s KILL -- -$$ || kill -s KILL $$; fi; } <&3 >/dev/null 2>&1 & "
           "exec \"${SHELL:-/bin/sh}\" -c \"$c\" 3<&-";
}

// The command as a printf format that prints it: each byte that printf or a login shell (a POSIX shell, csh
// or fish) would read as more than itself between single quotes becomes an octal escape.
QByteArray printfFormat(const QByteArray& command) {
    QByteArray format;
    for (const char byte : command) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7f || byte == '\\' || byte == '%' || byte == '\'' || byte == '!')
            format += '\\' + QByteArray::number(code, 8).rightJustified(3, '0');
        else
            format += byte;
    }
    return format;
}

// What the server is asked to run in the user's login shell: the command, unchanged in meaning, and ended
// with its process group when the channel closes before it has.
QByteArray ownedCommand(const QString& command) {
    return "exec /bin/sh -c '" + remoteWrapper() + "' orvale '" + printfFormat(command.toUtf8()) + "'";
}

SshSession::Login loginFor(const SshProfile& profile) {
    return {
        .host = profile.host,
        .port = profile.port,
        .username = profile.username,
        .usePassword = profile.authType == QStringLiteral("password"),
        .password = EncryptionService::decrypt(profile.encryptedPassword.value_or(QString())),
        .privateKey = EncryptionService::decrypt(profile.encryptedPrivateKey.value_or(QString())),
        .passphrase = EncryptionService::decrypt(profile.encryptedPassphrase.value_or(QString())),
    };
}

} // namespace

QCoro::Task<ExecutionLog> LibsshExecutor::execute(Task task, SshProfile profile,
                                                  SshExecutor::OutputCallback onOutput, qint64 timeoutSeconds,
                                                  std::shared_ptr<RunStop> stop,
                                                  std::chrono::milliseconds connectionTimeout) {
    RunRecord record(task.id, std::move(onOutput));

    SshSessionThread session;
    bool timedOut = false;
    QTimer timeoutTimer;
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a run up to 5% before its time
    // Closing the connection is all a timeout does; the remote command then ends itself.
    QObject::connect(&timeoutTimer, &QTimer::timeout, &timeoutTimer, [&] {
        timedOut = true;
        session.requestStop();
    });
    // A stop ends the run the way a timeout does, at any stage of it.
    if (stop) {
        QObject::connect(stop.get(), &RunStop::requested, &timeoutTimer, [&] { session.requestStop(); });
        if (stop->isRequested())
            session.requestStop();
    }
    // The time spent connecting and logging in does not count.
    const auto startTimeout = [&] { timeoutTimer.start(runTimeLimit(timeoutSeconds)); };

    // Runs on the session's thread: everything that touches this run's state is posted to the event loop.
    auto work = [&, login = loginFor(profile), command = ownedCommand(task.command),
                 limit = connectionTimeout](SshSession& connection, const SshSessionThread::Post& post) {
        connection.open(login, limit);
        post(startTimeout);
        connection.exec(command, [&](const QByteArray& data, bool isStderr) {
            post([&record, data, isStderr] { record.receive(data, isStderr); });
        });
    };
    const SshSessionThread::End end = co_await session.run(std::move(work));
    timeoutTimer.stop();

    record.endOutput();
    record.log().exitCode = end.exitStatus;
    if (end.error) {
        record.append(kConnectionErrorPrefix + *end.error + QLatin1Char('\n'), true);
        co_return record.close(ExecutionStatus::failed);
    }
    if (stop && stop->isRequested() && !end.completed) {
        record.appendLine(stop->reason(), true);
        co_return record.close(ExecutionStatus::failed);
    }
    if (timedOut)
        co_return record.close(ExecutionStatus::timeout);
    co_return record.close(end.exitStatus == 0 ? ExecutionStatus::success : ExecutionStatus::failed);
}

QCoro::Task<bool> LibsshExecutor::testConnection(SshProfile profile,
                                                 std::chrono::milliseconds connectionTimeout) {
    SshSessionThread session;
    auto work = [login = loginFor(profile), connectionTimeout](SshSession& connection,
                                                               const SshSessionThread::Post&) {
        connection.open(login, connectionTimeout);
    };
    const SshSessionThread::End end = co_await session.run(std::move(work));
    co_return end.completed;
}

} // namespace orvale
