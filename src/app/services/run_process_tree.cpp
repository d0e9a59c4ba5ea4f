#include "services/run_process_tree.h"

#include <QCoroTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvale {

namespace {

// Fields of /proc/<pid>/stat after the command name, counted from the state.
constexpr int kState = 0;
constexpr int kParent = 1;
constexpr int kGroup = 2;
constexpr int kSession = 3;
constexpr int kStartTime = 19;

qint64 steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RunProcessTree::RunProcessTree(qint64 shellPid)
    : m_shell(shellPid) {
    if (const std::optional<Process> shell = _read(shellPid))
        m_known.insert(shell->pid, shell->startTime);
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
        else if (field == kStartTime)
            process.startTime = std::strtoull(cursor, nullptr, 10);
        cursor = end ? end + 1 : cursor;
    }
    return process;
}

QList<RunProcessTree::Process> RunProcessTree::_running() {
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
    return processes;
}

RunProcessTree::Reading& RunProcessTree::_latest() {
    static Reading reading;
    return reading;
}

void RunProcessTree::_takeReading() {
    Reading& latest = _latest();
    latest.takenAt = steadyNow();
    latest.processes = _running();
}

QCoro::Task<> RunProcessTree::look() {
    const qint64 asked = steadyNow();
    // One turn of the event loop, so the other runs that end now ask too; the first of them to go on reads
    // for all.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (_latest().takenAt <= asked)
        _takeReading();
    _learn(_latest());
}

void RunProcessTree::update() {
    if (_latest().takenAt <= m_lastReading)
        _takeReading();
    _learn(_latest());
}

void RunProcessTree::_learn(const Reading& reading) {
    m_lastReading = reading.takenAt;
    const QList<Process>& processes = reading.processes;
    // The shell's id names the run's session and group until the system gives it to another process: the
    // id stays taken while any process is in that session or group, so it can only have been given away
    // when a process of that id started at another time is seen.
    const bool ownsSession =
        m_shell > 0 && std::none_of(processes.cbegin(), processes.cend(),
                                    [&](const Process& p) { return p.pid == m_shell && !_isKnown(p); });
    QHash<qint64, QList<qsizetype>> children;
    QList<qsizetype> queue;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const Process& process = processes[i];
        children[process.parent].append(i);
        if (_isKnown(process) || (ownsSession && (process.group == m_shell || process.session == m_shell)))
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
    const auto known = m_known.constFind(process.pid);
    return known != m_known.cend() && *known == process.startTime;
}

bool RunProcessTree::anyAlive() const {
    return std::any_of(m_members.cbegin(), m_members.cend(), [](const Process& p) { return !p.ended; });
}

void RunProcessTree::signal(int signal) const {
    const auto alive = [](const Process& process) { return !process.ended; };
    const auto inGroup = [this](const Process& process) { return process.group == m_shell; };
    // The group at once, so a shell never sees its child end before it is signalled itself. Never kill(0)
    // or kill(-1).
    if (m_shell > 0 && std::any_of(m_members.cbegin(), m_members.cend(),
                                   [&](const Process& p) { return alive(p) && inGroup(p); }))
        ::kill(-pid_t(m_shell), signal);
    for (const Process& process : m_members)
        if (alive(process) && !inGroup(process))
            ::kill(pid_t(process.pid), signal);
}

void RunProcessTree::reapAdopted() const {
    const qint64 self = ::getpid();
    for (const Process& process : m_members)
        if (process.ended && process.parent == self && process.pid != m_shell)
            ::waitpid(pid_t(process.pid), nullptr, WNOHANG);
}

} // namespace orvale
