#include "services/sleep_preventer.h"

#include "utils/console.h"
#include "utils/process_wait.h"

#include <QtGlobal>

#include <cerrno>
#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace orvale {

namespace {

using namespace std::chrono_literals;

// How long a signalled child may take to end when the preventer is destroyed.
constexpr auto kEndWait = 1000ms;

} // namespace

SleepPreventer::Command SleepPreventer::commandFor(Platform platform) {
    switch (platform) {
    case Platform::macOS:
        return {QStringLiteral("caffeinate"), {QStringLiteral("-i")}, QStringLiteral("macOS")};
    case Platform::linuxDesktop:
        break;
    }
    return {QStringLiteral("systemd-inhibit"),
            {QStringLiteral("--what=idle"), QStringLiteral("--mode=block"), QStringLiteral("--who=Orvale"),
             QStringLiteral("--why=有効なタスクを予定どおり実行するため"), QStringLiteral("sleep"),
             QStringLiteral("infinity")},
            QStringLiteral("Linux")};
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
    // The event loop may have ended, so the signalled children are waited for here.
    for (const std::unique_ptr<QProcess>& process : m_ending)
        process->waitForFinished(int(kEndWait.count()));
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
    // ends both. On Linux the child also ends when this program dies, even by SIGKILL (systemd-inhibit then
    // ends its own child).
    process->setChildProcessModifier([parent = ::getpid()] {
        ::setsid();
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the program died before the request took effect
            ::_exit(1);
#endif
    });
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
    printOut(QStringLiteral("%1: %2 プロセスを起動しました (PID: %3)")
                 .arg(m_command.platformName, m_command.program)
                 .arg(pid));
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

// Deleting a running QProcess would block until it ends, so a signalled child's handle is kept until it has
// ended (which also reaps it).
void SleepPreventer::_forget(bool running) {
    std::erase_if(m_ending, [](const std::unique_ptr<QProcess>& process) {
        return process->state() == QProcess::NotRunning;
    });
    if (running)
        m_ending.push_back(std::move(m_process));
    m_process.reset();
}

} // namespace orvale
