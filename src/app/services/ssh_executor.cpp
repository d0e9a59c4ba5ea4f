#include "services/ssh_executor.h"

#include "services/encryption_service.h"
#include "services/ssh_session.h"
#include "services/ssh_session_thread.h"
#include "utils/utf8_stream_decoder.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <climits>

namespace orvale {

namespace {

const QString kConnectionErrorPrefix =
    QStringLiteral("SSH実行中に接続エラーまたは内部エラーが発生しました: ");

// QTimer counts in int milliseconds.
constexpr qint64 kLongestTimeoutSeconds = INT_MAX / 1000;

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

SshExecutor::SshExecutor(std::chrono::milliseconds connectionTimeout)
    : m_connectionTimeout(connectionTimeout) {}

QCoro::Task<ExecutionLog> SshExecutor::execute(Task task, SshProfile profile, OutputCallback onOutput,
                                               qint64 timeoutSeconds) {
    ExecutionLog log;
    log.startedAt = DateTime::now();
    log.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    log.taskId = task.id;

    Utf8StreamDecoder stdoutDecoder;
    Utf8StreamDecoder stderrDecoder;
    const auto append = [&](const QString& chunk, bool isStderr) {
        if (chunk.isEmpty())
            return;
        (isStderr ? log.stderr : log.stdout) += chunk;
        onOutput(chunk, isStderr);
    };
    const auto receive = [&](const QByteArray& data, bool isStderr) {
        append((isStderr ? stderrDecoder : stdoutDecoder).decode(data), isStderr);
    };

    SshSessionThread session;
    bool timedOut = false;
    QTimer timeoutTimer;
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a run up to 5% before its time
    // Closing the connection is all a timeout does; the remote command gets no signal of its own.
    QObject::connect(&timeoutTimer, &QTimer::timeout, &timeoutTimer, [&] {
        timedOut = true;
        session.requestStop();
    });
    // The time spent connecting and logging in does not count.
    const auto startTimeout = [&] {
        timeoutTimer.start(
            std::chrono::seconds(std::clamp<qint64>(timeoutSeconds, 0, kLongestTimeoutSeconds)));
    };

    // Runs on the session's thread: everything that touches this run's state is posted to the event loop.
    auto work = [&, login = loginFor(profile), command = task.command.toUtf8(),
                 limit = m_connectionTimeout](SshSession& connection, const SshSessionThread::Post& post) {
        connection.open(login, limit);
        post(startTimeout);
        connection.exec(command, [&](const QByteArray& data, bool isStderr) {
            post([&receive, data, isStderr] { receive(data, isStderr); });
        });
    };
    const SshSessionThread::End end = co_await session.run(std::move(work));
    timeoutTimer.stop();

    append(stdoutDecoder.finish(), false);
    append(stderrDecoder.finish(), true);
    log.exitCode = end.exitStatus;
    if (end.error) {
        append(kConnectionErrorPrefix + *end.error + QLatin1Char('\n'), true);
        log.status = ExecutionStatus::failed;
    } else if (timedOut) {
        log.status = ExecutionStatus::timeout;
    } else {
        log.status = log.exitCode == 0 ? ExecutionStatus::success : ExecutionStatus::failed;
    }
    log.finishedAt = DateTime::now();
    co_return log;
}

QCoro::Task<bool> SshExecutor::testConnection(SshProfile profile,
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
