#include "services/process_executor.h"

#include "services/encryption_service.h"
#include "services/run_record.h"
#include "services/run_stop.h"
#include "utils/process_wait.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace orvale {

namespace {

using namespace std::chrono_literals;

const QString kShell = QStringLiteral("/bin/bash");
const QString kStartFailurePrefix = QStringLiteral("プロセスの起動に失敗しました: ");

// How long a command may ignore SIGTERM after a timeout before its process group is killed.
constexpr auto kKillGrace = 5s;

// QTimer counts in int milliseconds.
constexpr qint64 kLongestTimeoutSeconds = INT_MAX / 1000;

// The shell leads a process group of its own, so a signal to the group also reaches everything the command
// started. Never called with a pid of 0 or less: kill(0) and kill(-1) would hit this program or every
// process.
void signalGroup(qint64 processGroup, int signal) {
    if (processGroup > 0)
        ::kill(-pid_t(processGroup), signal);
}

QString inheritedHome() {
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    if (own.contains(QStringLiteral("HOME")))
        return own.value(QStringLiteral("HOME"));
    return own.value(QStringLiteral("USERPROFILE"));
}

QStringList toolFolders(const QString& home) {
    QStringList folders = {
        QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
        QStringLiteral("/usr/local/bin"),    QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/bin"),          QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),         QStringLiteral("/sbin"),
        QStringLiteral("/opt/local/bin"),    QStringLiteral("/opt/local/sbin"),
    };
    if (!home.isEmpty())
        folders << home + QStringLiteral("/.local/bin") << home + QStringLiteral("/.cargo/bin");
    return folders;
}

QStringList existingFolders(const QStringList& paths) {
    QStringList folders;
    for (const QString& path : paths)
        if (!path.isEmpty() && QFileInfo(path).isDir())
            folders.append(path);
    return folders;
}

QStringList trimmed(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths)
        result.append(path.trimmed());
    return result;
}

// On Unix Qt reports the terminating signal's number as the exit code of a crash exit.
qint64 exitCodeOf(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit ? -qint64(process.exitCode()) : process.exitCode();
}

} // namespace

QCoro::Task<ExecutionLog> ProcessExecutor::execute(Task task, QStringList customExecutionPaths,
                                                   StringMap globalEnv, OutputCallback onOutput,
                                                   qint64 timeoutSeconds,
                                                   std::shared_ptr<RunStop> stop) {
    RunRecord record(task.id, std::move(onOutput));

    QProcessEnvironment environment = _environment(globalEnv, task.encryptedEnv);
    environment.insert(QStringLiteral("PATH"), _searchPath(environment, customExecutionPaths));

    QProcess process;
    process.setProgram(kShell);
    process.setArguments({QStringLiteral("-c"), task.command});
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(task.workingDir.value_or(QString()));
    // A session of its own: no terminal, and a process group the timeout can signal as a whole.
    process.setChildProcessModifier([] { ::setsid(); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { record.receive(process.readAllStandardOutput(), false); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [&] { record.receive(process.readAllStandardError(), true); });

    // Standard input stays an open pipe that is never written.
    process.start();
    if (!co_await processStarted(process)) {
        record.append(kStartFailurePrefix + process.errorString() + QLatin1Char('\n'), true);
        co_return record.close(ExecutionStatus::failed);
    }

    bool timedOut = false;
    QTimer timeoutTimer;
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a run up to 5% before its time
    const auto end = [&] {
        const qint64 processGroup = process.processId();
        signalGroup(processGroup, SIGTERM);
        // A command that ignores SIGTERM must neither hold the run nor stay behind.
        QTimer::singleShot(kKillGrace, Qt::PreciseTimer,
                           [processGroup] { signalGroup(processGroup, SIGKILL); });
    };
    QObject::connect(&timeoutTimer, &QTimer::timeout, &timeoutTimer, [&] {
        timedOut = true;
        end();
    });
    // A stop ends the run the way a timeout does.
    const auto stopRun = [&] {
        timeoutTimer.stop();
        end();
    };
    if (stop)
        QObject::connect(stop.get(), &RunStop::requested, &timeoutTimer, stopRun);
    // Cancelled the moment the exit code arrives, so a late tick cannot turn a finished run into a timeout.
    QObject::connect(&process, &QProcess::finished, &timeoutTimer, &QTimer::stop);
    if (process.state() != QProcess::NotRunning) {
        timeoutTimer.start(
            std::chrono::seconds(std::clamp<qint64>(timeoutSeconds, 0, kLongestTimeoutSeconds)));
        if (stop && stop->isRequested())
            stopRun();
        co_await qCoro(&process, &QProcess::finished);
    }
    const qint64 exitCode = exitCodeOf(process);
    record.log().exitCode = exitCode;
    record.receive(process.readAllStandardOutput(), false);
    record.receive(process.readAllStandardError(), true);
    record.endOutput();
    if (stop && stop->isRequested()) {
        record.appendLine(stop->reason(), true);
        co_return record.close(ExecutionStatus::failed);
    }
    if (timedOut)
        co_return record.close(ExecutionStatus::timeout);
    co_return record.close(exitCode != 0 ? ExecutionStatus::failed : ExecutionStatus::success);
}

// The program's own environment with the global variables and then the task's on top, so a task variable
// replaces a global one. A value that does not decrypt is set empty.
QProcessEnvironment ProcessExecutor::_environment(const StringMap& globalEnv, const StringMap& taskEnv) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const StringMap* variables : {&globalEnv, &taskEnv})
        for (const auto& [name, value] : *variables)
            if (!name.isEmpty())
                environment.insert(name, EncryptionService::decrypt(value));
    return environment;
}

// Custom folders, then the usual tool folders, then the environment's own PATH, each entry once.
QString ProcessExecutor::_searchPath(const QProcessEnvironment& environment,
                                     const QStringList& customExecutionPaths) {
    const QString existing = environment.value(QStringLiteral("PATH"));
    const QStringList existingPart = existing.isEmpty() ? QStringList() : existing.split(QLatin1Char(':'));
    const QStringList toolPart = existingFolders(toolFolders(inheritedHome()));
    const QStringList customPart = existingFolders(trimmed(customExecutionPaths));

    QStringList path = customPart + toolPart + existingPart;
    path.removeDuplicates();
    return path.join(QLatin1Char(':'));
}

} // namespace orvale
