#include "services/run_process_tree.h"

#include "services/run_mark.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <coroutine>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvale {

namespace {

// Fields of /proc/<pid>/stat after the command name, counted from the state.
constexpr int kState = 0;
constexpr int kParent = 1;
constexpr int kGroup = 2;
constexpr int kSession = 3;
constexpr int kFlags = 6;
constexpr int kThreads = 17;
constexpr int kStartTime = 19;

// PF_KTHREAD of the flags.
constexpr unsigned long long kKernelThread = 0x00200000;

constexpr int kEmptyEnvironmentRetries = 5;
constexpr auto kEmptyEnvironmentPause = std::chrono::milliseconds(1);

// Readings for the runs that end come at most this often, in nanoseconds.
constexpr qint64 kReadingSpacing = 2'000'000;

qint64 steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The runs that look at their processes in the same moment wait for one turn of the event loop, armed by the
// first of them with one timer: a burst of ends costs a timer per turn, not one per run. The waiters go on one
// at a time, as going on may end another waiter or look again (which waits for the next turn).
class ReadingTurn {
public:
    // A local of the waiting frame, so its destructor withdraws it when the frame goes while it waits.
    class Wait {
    public:
        explicit Wait(qint64 pauseNanoseconds)
            : m_pause(pauseNanoseconds) {}
        ~Wait() { ofThisThread().withdraw(this); }
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

        struct Awaiter {
            Wait* wait;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter) {
                wait->m_waiter = waiter;
                ofThisThread().join(wait);
            }
            void await_resume() const noexcept {}
        };
        // Awaited at once.
        Awaiter turnCame() { return Awaiter{this}; }

    private:
        friend class ReadingTurn;
        qint64 m_pause;
        std::coroutine_handle<> m_waiter;
    };

private:
    static ReadingTurn& ofThisThread() {
        thread_local ReadingTurn turn;
        return turn;
    }

    void join(Wait* wait) {
        m_waiting.push_back(wait);
        if (std::exchange(m_armed, true))
            return;
        const auto pause = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(wait->m_pause));
        QTimer::singleShot(pause, Qt::PreciseTimer, [this] { goOn(); });
    }

    void goOn() {
        m_armed = false;
        m_due = std::exchange(m_waiting, {});
        while (!m_due.empty()) {
            Wait* wait = m_due.front();
            m_due.pop_front();
            wait->m_waiter.resume();
        }
    }

    void withdraw(Wait* wait) {
        std::erase(m_waiting, wait);
        std::erase(m_due, wait);
    }

    std::deque<Wait*> m_waiting; // for the armed turn
    std::deque<Wait*> m_due;     // of the turn that has come, not resumed yet
    bool m_armed = false;
};

// The rest of an open file, appended to text.
void appendAll(int file, std::string& text) {
    char chunk[4096];
    ssize_t size = 0;
    while ((size = ::read(file, chunk, sizeof chunk)) > 0 || (size < 0 && errno == EINTR))
        if (size > 0)
            text.append(chunk, std::size_t(size));
}

// The ids listed in a /proc children file ("12 345 "), appended to ids.
void appendIds(const char* path, std::vector<qint64>& ids) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    std::string text;
    appendAll(file, text);
    ::close(file);
    const char* cursor = text.c_str();
    char* end = nullptr;
    for (long long id = std::strtoll(cursor, &end, 10); end != cursor; id = std::strtoll(cursor, &end, 10)) {
        ids.push_back(id);
        cursor = end;
    }
}

} // namespace

RunProcessTree::RunProcessTree(qint64 shellPid, const RunMark& mark)
    : m_shell(shellPid)
    , m_mark(mark.value()) {
    ++_shells()[shellPid];
}

RunProcessTree::~RunProcessTree() {
    const auto shell = _shells().find(m_shell);
    if (--*shell == 0)
        _shells().erase(shell);
}

// The shells of the runs being watched, so the reading of the adopted orphans leaves them out.
QHash<qint64, int>& RunProcessTree::_shells() {
    static QHash<qint64, int> shells;
    return shells;
}

bool RunProcessTree::_childrenListed() {
    static const bool listed = [] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%lld/children", static_cast<long long>(::getpid()));
        return ::access(path, R_OK) == 0;
    }();
    return listed;
}

// One small read per process: this runs for every process on the machine, so no allocation beyond the
// result.
std::optional<RunProcessTree::Process> RunProcessTree::_read(qint64 pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return std::nullopt;
    text[size] = '\0';
    // The command name may hold spaces and parentheses; the fields follow its last ')'.
    char* cursor = std::strrchr(text, ')');
    if (!cursor || cursor[1] != ' ')
        return std::nullopt;
    cursor += 2;
    Process process{.pid = pid};
    for (int field = 0; field <= kStartTime; ++field) {
        char* end = std::strchr(cursor, ' ');
        if (!end && field < kStartTime)
            return std::nullopt;
        if (field == kState)
            process.ended = *cursor == 'Z' || *cursor == 'X';
        else if (field == kParent)
            process.parent = std::strtoll(cursor, nullptr, 10);
        else if (field == kGroup)
            process.group = std::strtoll(cursor, nullptr, 10);
        else if (field == kSession)
            process.session = std::strtoll(cursor, nullptr, 10);
        else if (field == kFlags)
            process.kernelThread = (std::strtoull(cursor, nullptr, 10) & kKernelThread) != 0;
        else if (field == kThreads)
            process.threads = std::strtoll(cursor, nullptr, 10);
        else if (field == kStartTime)
            process.startTime = std::strtoull(cursor, nullptr, 10);
        cursor = end ? end + 1 : cursor;
    }
    return process;
}

// Only this user's processes are read: another user's is none that a run could end, and reading its
// environment takes rights over it. A zombie and a kernel thread have no environment.
QByteArray RunProcessTree::_readMark(const Process& process) {
    if (process.ended || process.kernelThread)
        return {};
    char folder[40];
    std::snprintf(folder, sizeof folder, "/proc/%lld", static_cast<long long>(process.pid));
    struct stat owner {};
    if (::stat(folder, &owner) != 0 || owner.st_uid != ::geteuid())
        return {};
    char path[48];
    std::snprintf(path, sizeof path, "%s/environ", folder);
    std::string environment;
    // A process in the middle of starting another program shows no environment for a moment (its new memory
    // is in place before the environment is written to it): ask again briefly before taking it for one
    // without a mark.
    for (int attempt = 0; attempt <= kEmptyEnvironmentRetries && environment.empty(); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kEmptyEnvironmentPause);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return {};
        appendAll(file, environment);
        ::close(file);
    }
    return RunMark::find(QByteArrayView(environment.data(), qsizetype(environment.size())));
}

// The children of every thread of the process; a single-threaded one's thread has the process's id.
void RunProcessTree::_appendChildren(qint64 pid, qint64 threads, std::vector<qint64>& children) {
    char path[80];
    if (threads == 1) {
        std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/children", static_cast<long long>(pid),
                      static_cast<long long>(pid));
        appendIds(path, children);
        return;
    }
    std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(pid));
    DIR* folder = ::opendir(path);
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const long long thread = std::strtoll(entry->d_name, nullptr, 10);
        if (thread <= 0)
            continue;
        std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/children", static_cast<long long>(pid), thread);
        appendIds(path, children);
    }
    ::closedir(folder);
}

void RunProcessTree::_appendTree(const Process& root, QList<Process>& processes) {
    processes.append(root);
    std::vector<qint64> pending;
    _appendChildren(root.pid, root.threads, pending);
    while (!pending.empty()) {
        const qint64 pid = pending.back();
        pending.pop_back();
        if (const std::optional<Process> process = _read(pid)) {
            processes.append(*process);
            _appendChildren(pid, process->threads, pending);
        }
    }
}

// This program's main thread's children that are not the shell of a watched run, and their descendants: the
// orphans of runs it adopted, with the helper programs started from that thread. The system hands an orphan
// to the first live thread of its subreaper, the main thread, so the children of the other threads (the
// shells, spawned from worker threads, with their descendants read by each run) need no reading here: in a
// burst that is one file instead of one per thread.
QList<RunProcessTree::Process> RunProcessTree::_adopted() {
    std::vector<qint64> children;
    _appendChildren(::getpid(), 1, children);
    QList<Process> processes;
    for (const qint64 pid : children)
        if (!_shells().contains(pid))
            if (const std::optional<Process> process = _read(pid))
                _appendTree(*process, processes);
    return processes;
}

QList<RunProcessTree::Process> RunProcessTree::_all() {
    QList<Process> processes;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return processes;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (const std::optional<Process> process = _read(pid))
            processes.append(*process);
    }
    ::closedir(folder);
    return _descendantsOfThisProgram(processes);
}

// Every process of a run descends from this program, a child subreaper: the others on the machine are left
// out before anything more is read of them (on a busy machine their environments would cost the most).
QList<RunProcessTree::Process> RunProcessTree::_descendantsOfThisProgram(const QList<Process>& processes) {
    QHash<qint64, QList<qsizetype>> children;
    for (qsizetype i = 0; i < processes.size(); ++i)
        children[processes[i].parent].append(i);
    QList<Process> descendants;
    QList<qint64> parents{qint64(::getpid())};
    while (!parents.isEmpty())
        for (const qsizetype i : children.value(parents.takeLast())) {
            descendants.append(processes[i]);
            parents.append(processes[i].pid);
        }
    return descendants;
}

RunProcessTree::Reading& RunProcessTree::_latest() {
    static Reading reading;
    return reading;
}

void RunProcessTree::_takeReading(bool withMarks) {
    Reading& latest = _latest();
    latest.takenAt = steadyNow();
    latest.processes = _childrenListed() ? _adopted() : _all();
    latest.marksRead = withMarks;
    if (withMarks)
        for (Process& process : latest.processes)
            process.mark = _readMark(process);
}

QCoro::Task<> RunProcessTree::look() {
    const qint64 asked = steadyNow();
    // At least one turn of the event loop, so the other runs that end now ask too; the first of them to go on
    // reads for all. In a burst, where one reading was just taken, the runs ending in the next moment share
    // the one after.
    const qint64 sinceLast = asked - _latest().takenAt;
    ReadingTurn::Wait turn(sinceLast < kReadingSpacing ? kReadingSpacing - sinceLast : 0);
    co_await turn.turnCame();
    if (_latest().takenAt <= asked || !_latest().marksRead)
        _takeReading(true);
    _learn(_latest());
}

void RunProcessTree::update() {
    if (_latest().takenAt <= m_lastReading)
        _takeReading(false);
    _learn(_latest());
}

// With the children listed, the shared reading holds the adopted orphans; the shell and its descendants are
// added while the shell runs. An ended shell has none: its children were handed to this program.
QList<RunProcessTree::Process> RunProcessTree::_candidates(const Reading& reading) const {
    QList<Process> processes = reading.processes;
    if (!_childrenListed() || m_shell <= 0 || m_shellEnded)
        return processes;
    if (const std::optional<Process> shell = _read(m_shell))
        _appendTree(*shell, processes);
    return processes;
}

void RunProcessTree::_learn(const Reading& reading) {
    m_lastReading = reading.takenAt;
    const QList<Process> processes = _candidates(reading);
    // The shell's id names the run's session and group: the shell is not reaped while the tree lives.
    const bool ownsSession = m_shell > 0;
    QHash<qint64, QList<qsizetype>> children;
    QList<qsizetype> queue;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const Process& process = processes[i];
        children[process.parent].append(i);
        if (_isKnown(process) || (ownsSession && (process.group == m_shell || process.session == m_shell)) ||
            (!process.mark.isEmpty() && process.mark == m_mark))
            queue.append(i);
    }
    // Descendants of the run's processes, however far they moved from its group.
    QSet<qsizetype> members;
    while (!queue.isEmpty()) {
        const qsizetype i = queue.takeLast();
        if (members.contains(i))
            continue;
        members.insert(i);
        queue.append(children.value(processes[i].pid));
    }
    m_members.clear();
    for (const qsizetype i : members) {
        m_members.append(processes[i]);
        m_known.insert(processes[i].pid, processes[i].startTime);
    }
}

bool RunProcessTree::_isKnown(const Process& process) const {
    if (process.pid == m_shell)
        return true;
    const auto known = m_known.constFind(process.pid);
    return known != m_known.cend() && *known == process.startTime;
}

bool RunProcessTree::anyAlive() const {
    return std::any_of(m_members.cbegin(), m_members.cend(), [](const Process& p) { return !p.ended; });
}

void RunProcessTree::signal(int signal) {
    const auto alive = [](const Process& process) { return !process.ended; };
    const auto inGroup = [this](const Process& process) { return process.group == m_shell; };
    // The group at once, so a shell never sees its child end before it is signalled itself. Never kill(0)
    // or kill(-1).
    if (m_shell > 0 && std::any_of(m_members.cbegin(), m_members.cend(),
                                   [&](const Process& p) { return alive(p) && inGroup(p); }))
        ::kill(-pid_t(m_shell), signal);
    for (const Process& process : m_members) {
        if (alive(process) && !inGroup(process))
            ::kill(pid_t(process.pid), signal);
        if (alive(process))
            m_signalled.insert(process.pid, Signalled{process.startTime, inGroup(process)});
    }
}

// A process reached only through the group may have left it (setsid) between the reading and the signal:
// seen outside the group now, it is signalled on its own.
void RunProcessTree::signalNewMembers(int signal) {
    for (const Process& process : m_members) {
        const auto signalled = m_signalled.constFind(process.pid);
        const bool reached = signalled != m_signalled.cend() && signalled->startTime == process.startTime &&
                             (!signalled->throughGroup || process.group == m_shell);
        if (process.ended || reached)
            continue;
        ::kill(pid_t(process.pid), signal);
        m_signalled.insert(process.pid, Signalled{process.startTime, false});
    }
}

void RunProcessTree::reapAdopted() const {
    const qint64 self = ::getpid();
    for (const Process& process : m_members)
        if (process.ended && process.parent == self && process.pid != m_shell)
            ::waitpid(pid_t(process.pid), nullptr, WNOHANG);
}

} // namespace orvale
