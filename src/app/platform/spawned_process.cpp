#include "platform/spawned_process.h"

#include <QCoroSignal>
#include <QFile>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace orvale {

namespace {

using namespace std::chrono_literals;

// How often a child is looked at where the system cannot tell when it ends.
constexpr auto kExitPollInterval = 50ms;

// Byte strings and the null-terminated pointer array the system call takes, built before the call. The
// strings are shared, not copied: the call only reads them, though its type says otherwise.
class CStrings {
public:
    explicit CStrings(const QList<QByteArray>& strings)
        : m_strings(strings) {
        m_pointers.reserve(std::size_t(m_strings.size()) + 1);
        for (const QByteArray& string : m_strings)
            m_pointers.push_back(const_cast<char*>(string.constData()));
        m_pointers.push_back(nullptr);
    }
    char* const* get() { return m_pointers.data(); }

private:
    const QList<QByteArray> m_strings;
    std::vector<char*> m_pointers;
};

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The attributes and file actions of one spawn, released whatever happens.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

QThreadPool& spawnerPool() {
    // Two starts at a time: each waits for its child's exec, which is what takes the time.
    static QThreadPool* const pool = [] {
        static QThreadPool made;
        made.setMaxThreadCount(2);
        return &made;
    }();
    return *pool;
}

} // namespace

SpawnedProcess::SpawnedProcess(QObject* parent)
    : QObject(parent) {
    m_exitPoll.setInterval(kExitPollInterval);
    connect(&m_exitPoll, &QTimer::timeout, this, &SpawnedProcess::onExitSeen);
}

SpawnedProcess::~SpawnedProcess() {
    m_cancel->store(true);
    m_starting.waitForFinished();
    if (m_pid > 0) {
        if (!m_finished)
            ::kill(pid_t(m_pid), SIGKILL);
        ::waitpid(pid_t(m_pid), nullptr, 0);
    }
    closeDescriptors();
}

// Everything the worker thread needs, built beforehand on the caller's thread.
struct SpawnedProcess::Spawn {
    SpawnSetup setup;
    QByteArray program;
    std::optional<CStrings> argv;
    std::optional<CStrings> envp;
    pid_t pid = -1;
    int error = 0;
    bool skipped = false;
};

QCoro::Task<std::optional<QString>> SpawnedProcess::start(const Options& options) {
    // Closed on exec, so no other child inherits them; the child's own copy of the read end is made anew.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        co_return QStringLiteral("pipe: ") + systemReason(errno);

    auto spawn = std::make_shared<Spawn>();
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&spawn->setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&spawn->setup.attributes, &all);
    ::posix_spawnattr_setflags(&spawn->setup.attributes,
                               short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    ::posix_spawn_file_actions_adddup2(&spawn->setup.actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn->setup.actions, options.standardOutput, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn->setup.actions, options.standardError, STDERR_FILENO);
    const QByteArray folder = QFile::encodeName(options.workingDirectory);
    if (!folder.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&spawn->setup.actions, folder.constData());

    spawn->program = QFile::encodeName(options.program);
    QList<QByteArray> arguments{spawn->program};
    for (const QString& argument : options.arguments)
        arguments.append(argument.toLocal8Bit());
    spawn->argv.emplace(arguments);
    spawn->envp.emplace(options.environment);

    // The end of the spawn is told by one queued call, not by watching the future, which costs an object
    // and several events per start. This object outlives the job, as its destructor waits for it.
    m_starting = QtConcurrent::run(&spawnerPool(), [this, spawn, cancel = m_cancel] {
        if (cancel->load())
            spawn->skipped = true;
        else
            spawn->error = ::posix_spawn(&spawn->pid, spawn->program.constData(), &spawn->setup.actions,
                                         &spawn->setup.attributes, spawn->argv->get(), spawn->envp->get());
        QMetaObject::invokeMethod(this, &SpawnedProcess::spawnEnded, Qt::QueuedConnection);
    });
    co_await qCoro(this, &SpawnedProcess::spawnEnded);
    ::close(input[0]);
    if (spawn->skipped) {
        ::close(input[1]);
        co_return std::nullopt;
    }
    if (spawn->error != 0) {
        ::close(input[1]);
        if (!folder.isEmpty() && spawn->error == ENOENT && !QFile::exists(options.workingDirectory))
            co_return QStringLiteral("chdir: %1: %2").arg(options.workingDirectory, systemReason(spawn->error));
        co_return QStringLiteral("%1: %2").arg(options.program, systemReason(spawn->error));
    }
    m_pid = spawn->pid;
    m_input = input[1];
    co_return std::nullopt;
}

void SpawnedProcess::cancelStart() {
    m_cancelled = true;
    m_cancel->store(true);
}

void SpawnedProcess::watchForExit() {
    if (m_watching || m_pid <= 0 || collect())
        return;
    m_watching = true;
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
    m_exitFd = int(::syscall(SYS_pidfd_open, pid_t(m_pid), 0));
#endif
    if (m_exitFd < 0) {
        m_exitPoll.start();
        return;
    }
    ::fcntl(m_exitFd, F_SETFD, FD_CLOEXEC);
    m_exitNotifier = std::make_unique<QSocketNotifier>(qintptr(m_exitFd), QSocketNotifier::Read);
    connect(m_exitNotifier.get(), &QSocketNotifier::activated, this, &SpawnedProcess::onExitSeen);
}

void SpawnedProcess::onExitSeen() {
    if (collect())
        Q_EMIT finished();
}

// Whether the child has ended; it is left unreaped. It tells nobody: a look asked for by watchForExit()
// answers its caller, which must not be called back from inside it.
bool SpawnedProcess::collect() {
    if (m_finished)
        return true;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR)
            return false;
        // Reaped elsewhere: it ended, and how is not known, so it cannot count as a success.
        info.si_pid = pid_t(m_pid);
        info.si_code = CLD_KILLED;
        info.si_status = 1;
    }
    if (info.si_pid == 0)
        return false; // still running
    m_finished = true;
    m_exitCode = info.si_code == CLD_EXITED ? qint64(info.si_status) : -qint64(info.si_status);
    m_exitPoll.stop();
    closeDescriptors();
    return true;
}

void SpawnedProcess::closeDescriptors() {
    m_exitNotifier.reset();
    if (m_exitFd >= 0)
        ::close(std::exchange(m_exitFd, -1));
    if (m_input >= 0)
        ::close(std::exchange(m_input, -1));
}

} // namespace orvale
