#include "services/sleep_preventer.h"

#include "utils/console.h"
#include "utils/process_wait.h"

#include <QtGlobal>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace orvale {

SleepPreventer::Command SleepPreventer::commandFor(Platform platform) {
    switch (platform) {
    case Platform::macOS:
        return {QStringLiteral("caffeinate"), {QStringLiteral("-i")}};
    case Platform::linuxDesktop:
        break;
    }
    return {QStringLiteral("systemd-inhibit"),
            {QStringLiteral("--what=idle"), QStringLiteral("--mode=block"), QStringLiteral("--who=Orvale"),
             QStringLiteral("--why=有効なタスクを予定どおり実行するため"), QStringLiteral("sleep"),
             QStringLiteral("infinity")}};
}

SleepPreventer::Platform SleepPreventer::currentPlatform() {
#ifdef Q_OS_MACOS
    return Platform::macOS;
#else
    return Platform::linuxDesktop;
#endif
}

SleepPreventer::SleepPreventer(Platform platform)
    : m_command(commandFor(platform)) {}

SleepPreventer::~SleepPreventer() {
    disable();
}

QCoro::Task<> SleepPreventer::enable() {
    m_wanted = true;
    if (m_active || m_starting)
        co_return;
    m_starting = true;

    auto process = std::make_unique<QProcess>();
    process->setProgram(m_command.program);
    process->setArguments(m_command.arguments);
    // A process group of its own: systemd-inhibit keeps `sleep infinity` as its child, and ending the group
    // ends both.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    const qint64 pid = process->processId();
    const bool started = co_await processStarted(*process);
    m_starting = false;

    if (!started) {
        printErr(QStringLiteral("スリープ防止機能の有効化中にエラーが発生しました: ") +
                 process->errorString());
        co_return;
    }
    m_process = std::move(process);
    m_pid = pid;
    printOut(QStringLiteral("macOS: caffeinate プロセスを起動しました (PID: %1)").arg(pid));
    m_active = true;
    if (!m_wanted)
        disable();
}

void SleepPreventer::disable() {
    m_wanted = false;
    if (!m_active)
        return;
    if (m_process) {
        const bool running = m_process->state() != QProcess::NotRunning;
        if (running && ::kill(-pid_t(m_pid), SIGTERM) != 0)
            printErr(QStringLiteral("スリープ防止機能の解除中にエラーが発生しました: ") +
                     qt_error_string(errno));
        else
            printOut(QStringLiteral("UNIX: スリープ防止プロセス (PID: %1) を終了しました。").arg(m_pid));
        _forget(running);
    }
    m_active = false;
}

// Deleting a running QProcess would block until it ends, so a signalled child deletes its handle once it has
// ended (which also reaps it).
void SleepPreventer::_forget(bool running) {
    QProcess* process = m_process.release();
    if (running)
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    else
        delete process;
}

} // namespace orvale
