#include "platform/spawned_process.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#else
#include <spawn.h>
#endif

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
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

#ifndef Q_OS_LINUX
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
#endif

class SpawnInbox;

} // namespace

// Everything a spawner thread needs, built beforehand on the caller's thread. The child gets a session of
// its own, the three descriptors as its standard streams, the folder, and default signal handling with
// nothing blocked.
struct SpawnedProcess::Spawn {
    int streams[3] = {-1, -1, -1};
    QByteArray folder; // empty: this program's own
    QByteArray program;
    std::optional<CStrings> argv;
    std::optional<CStrings> envp;
    std::atomic_bool cancel = false;
    pid_t pid = -1;
    int error = 0;
    bool skipped = false;
    std::coroutine_handle<> waiter;
    SpawnInbox* inbox = nullptr;
    bool waiting = true; // for a spawner thread; under the queue's lock
    bool running = false;

    void run() {
        if (cancel.load())
            skipped = true;
        else
            launch();
    }

private:
#ifdef Q_OS_LINUX
    // vfork, not posix_spawn: the C library's spawn maps and unmaps a stack for every child, and each unmap
    // stops every other thread of this program to flush its address translations. The child borrows this
    // thread's stack until its exec, so it only makes system calls, and every signal stays blocked until
    // it has default handling.
    void launch() {
        sigset_t everything;
        std::memset(&everything, 0xff, sizeof everything);
        sigset_t before;
        // Directly, as the C library's own call leaves its internal signals open.
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &everything, &before, kKernelSignalSetSize);
        volatile int childError = 0;
        const pid_t child = ::vfork();
        if (child == 0)
            becomeChild(&childError);
        const int forkError = errno;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, kKernelSignalSetSize);
        if (child < 0) {
            error = forkError;
        } else if (childError != 0) {
            ::waitpid(child, nullptr, 0);
            error = childError;
        } else {
            pid = child;
        }
    }

    static constexpr long kKernelSignalSetSize = _NSIG / 8;

    // In the child: what fails is told through the memory it still shares with this thread.
    [[noreturn]] void becomeChild(volatile int* childError) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < _NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                ::sigaction(signal, &defaults, nullptr); // the C library's own two are refused and kept
        bool ready = ::setsid() >= 0;
        for (int stream = 0; ready && stream < 3; ++stream)
            ready = streams[stream] == stream ? ::fcntl(stream, F_SETFD, 0) == 0
                                              : ::dup2(streams[stream], stream) == stream;
        ready = ready && (folder.isEmpty() || ::chdir(folder.constData()) == 0);
        sigset_t none;
        sigemptyset(&none);
        ready = ready && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
        if (ready)
            ::execve(program.constData(), argv->get(), envp->get());
        *childError = errno;
        ::_exit(127);
    }
#else
    void launch() {
        SpawnSetup setup;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&setup.attributes, &none);
        ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
        ::posix_spawnattr_setflags(
            &setup.attributes, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        for (int stream = 0; stream < 3; ++stream)
            ::posix_spawn_file_actions_adddup2(&setup.actions, streams[stream], stream);
        if (!folder.isEmpty())
            ::posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
        error = ::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv->get(),
                              envp->get());
    }
#endif
};

namespace {

using Spawn = SpawnedProcess::Spawn;

// The starts that have ended, for the thread that asked for them: a burst is handed back with one queued
// call.
class SpawnInbox : public QObject {
public:
    // On a spawner thread.
    void deliver(std::shared_ptr<Spawn> spawn) {
        const std::lock_guard lock(m_mutex);
        m_ended.push_back(std::move(spawn));
        if (std::exchange(m_drainPosted, true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
    // On the owner's thread, for a start whose owner goes before it was handed back.
    void withdraw(const Spawn* spawn) {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_ended, [&](const std::shared_ptr<Spawn>& ended) { return ended.get() == spawn; });
    }

private:
    // One at a time, as resuming a start may withdraw another.
    void drain() {
        for (;;) {
            std::shared_ptr<Spawn> spawn;
            {
                const std::lock_guard lock(m_mutex);
                if (m_ended.empty()) {
                    m_drainPosted = false;
                    return;
                }
                spawn = std::move(m_ended.front());
                m_ended.pop_front();
            }
            spawn->waiter.resume();
        }
    }

    std::mutex m_mutex;
    std::deque<std::shared_ptr<Spawn>> m_ended;
    bool m_drainPosted = false;
};

SpawnInbox& inboxOfThisThread() {
    thread_local SpawnInbox inbox;
    return inbox;
}

// Two spawner threads, started once and kept: each start waits for its child's exec, which is what takes the
// time. Never destroyed, as they may still wait when the program exits.
class SpawnQueue {
public:
    static SpawnQueue& instance() {
        static SpawnQueue* const queue = new SpawnQueue;
        return *queue;
    }

    void submit(std::shared_ptr<Spawn> spawn) {
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(spawn));
        }
        m_ready.notify_one();
    }

    // Returns once the start is neither waiting nor being made.
    void withdraw(Spawn& spawn) {
        std::unique_lock lock(m_mutex);
        if (spawn.waiting) {
            std::erase_if(m_waiting,
                          [&](const std::shared_ptr<Spawn>& waiting) { return waiting.get() == &spawn; });
            spawn.waiting = false;
            return;
        }
        m_ended.wait(lock, [&] { return !spawn.running; });
    }

private:
    static constexpr int kThreads = 2;

    SpawnQueue() {
        for (int i = 0; i < kThreads; ++i)
            std::thread([this] { work(); }).detach();
    }

    void work() {
        ::pthread_setname_np(::pthread_self(), "spawner");
        for (;;) {
            std::shared_ptr<Spawn> spawn;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_waiting.empty(); });
                spawn = std::move(m_waiting.front());
                m_waiting.pop_front();
                spawn->waiting = false;
                spawn->running = true;
            }
            spawn->run();
            spawn->inbox->deliver(spawn);
            {
                const std::lock_guard lock(m_mutex);
                spawn->running = false;
            }
            m_ended.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_ended;
    std::deque<std::shared_ptr<Spawn>> m_waiting;
};

// Hands the start to a spawner thread once the caller is suspended; it is resumed on its own thread.
struct SpawnHandover {
    std::shared_ptr<Spawn> spawn;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        spawn->waiter = waiter;
        spawn->inbox = &inboxOfThisThread();
        SpawnQueue::instance().submit(spawn);
    }
    void await_resume() const noexcept {}
};

} // namespace

SpawnedProcess::SpawnedProcess(QObject* parent)
    : QObject(parent) {}

SpawnedProcess::~SpawnedProcess() {
    if (m_spawn) {
        m_spawn->cancel.store(true);
        SpawnQueue::instance().withdraw(*m_spawn);
        if (m_spawn->inbox)
            m_spawn->inbox->withdraw(m_spawn.get());
    }
    if (m_pid > 0) {
        if (!m_finished)
            ::kill(pid_t(m_pid), SIGKILL);
        ::waitpid(pid_t(m_pid), nullptr, 0);
    }
    closeDescriptors();
}

QCoro::Task<std::optional<QString>> SpawnedProcess::start(const Options& options) {
    // Closed on exec, so no other child inherits them; the child's own copy of the read end is made anew.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        co_return QStringLiteral("pipe: ") + systemReason(errno);

    auto spawn = std::make_shared<Spawn>();
    spawn->streams[STDIN_FILENO] = input[0];
    spawn->streams[STDOUT_FILENO] = options.standardOutput;
    spawn->streams[STDERR_FILENO] = options.standardError;
    spawn->folder = QFile::encodeName(options.workingDirectory);

    spawn->program = QFile::encodeName(options.program);
    QList<QByteArray> arguments{spawn->program};
    for (const QString& argument : options.arguments)
        arguments.append(argument.toLocal8Bit());
    spawn->argv.emplace(arguments);
    spawn->envp.emplace(options.environment);

    if (m_cancelled)
        spawn->cancel.store(true);
    m_spawn = spawn;
    SpawnHandover handover{std::move(spawn)};
    co_await handover;
    m_spawn.reset();
    const Spawn& spawned = *handover.spawn;
    ::close(input[0]);
    if (spawned.skipped) {
        ::close(input[1]);
        co_return std::nullopt;
    }
    if (spawned.error != 0) {
        ::close(input[1]);
        if (!spawned.folder.isEmpty() && spawned.error == ENOENT && !QFile::exists(options.workingDirectory))
            co_return QStringLiteral("chdir: %1: %2")
                .arg(options.workingDirectory, systemReason(spawned.error));
        co_return QStringLiteral("%1: %2").arg(options.program, systemReason(spawned.error));
    }
    m_pid = spawned.pid;
    m_input = input[1];
    co_return std::nullopt;
}

void SpawnedProcess::cancelStart() {
    m_cancelled = true;
    if (m_spawn)
        m_spawn->cancel.store(true);
}

void SpawnedProcess::watchForExit() {
    if (m_watching || m_pid <= 0 || collect())
        return;
    m_watching = true;
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
    m_exitFd = int(::syscall(SYS_pidfd_open, pid_t(m_pid), 0));
#endif
    if (m_exitFd < 0) {
        m_exitPoll = std::make_unique<QTimer>();
        connect(m_exitPoll.get(), &QTimer::timeout, this, &SpawnedProcess::onExitSeen);
        m_exitPoll->start(kExitPollInterval);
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
    m_exitPoll.reset();
    closeDescriptors();
    return true;
}

void SpawnedProcess::closeDescriptors() {
    // The notifier goes before its descriptor is closed. exchange() leaves -1 behind, so a second
    // call, as from the destructor, closes nothing again.
    m_exitNotifier.reset();
    if (m_exitFd >= 0)
        ::close(std::exchange(m_exitFd, -1));
    if (m_input >= 0)
        ::close(std::exchange(m_input, -1));
}

} // namespace orvale
