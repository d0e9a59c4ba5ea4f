#include "services/run_process_tree.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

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

} // namespace

RunProcessTree::RunProcessTree(qint64 shellPid)
    : m_shell(shellPid) {
    for (const Process& process : _running())
        if (process.pid == shellPid)
            m_known.insert(process.pid, process.startTime);
}

QList<RunProcessTree::Process> RunProcessTree::_running() {
    QList<Process> processes;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name may hold spaces and parentheses; the fields follow its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() <= kStartTime)
            continue;
        processes.append({
            .pid = pid,
            .parent = fields[kParent].toLongLong(),
            .group = fields[kGroup].toLongLong(),
            .session = fields[kSession].toLongLong(),
            .startTime = fields[kStartTime].toULongLong(),
            .ended = fields[kState] == "Z" || fields[kState] == "X",
        });
    }
    return processes;
}

bool RunProcessTree::_isKnown(const Process& process) const {
    const auto known = m_known.constFind(process.pid);
    return known != m_known.cend() && *known == process.startTime;
}

void RunProcessTree::update() {
    const QList<Process> processes = _running();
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

bool RunProcessTree::anyAlive() {
    update();
    return std::any_of(m_members.cbegin(), m_members.cend(), [](const Process& p) { return !p.ended; });
}

void RunProcessTree::signal(int signal) {
    update();
    const auto alive = [](const Process& process) { return !process.ended; };
    const auto inGroup = [this](const Process& process) { return process.group == m_shell; };
    // The group at once, so a shell never sees its child end before it is signalled itself; this also
    // reaches a member forked since the update. Never kill(0) or kill(-1).
    if (m_shell > 0 && std::any_of(m_members.cbegin(), m_members.cend(),
                                   [&](const Process& p) { return alive(p) && inGroup(p); }))
        ::kill(-pid_t(m_shell), signal);
    for (const Process& process : std::as_const(m_members))
        if (alive(process) && !inGroup(process))
            ::kill(pid_t(process.pid), signal);
}

void RunProcessTree::reapAdopted() {
    update();
    const qint64 self = ::getpid();
    for (const Process& process : std::as_const(m_members))
        if (process.ended && process.parent == self && process.pid != m_shell)
            ::waitpid(pid_t(process.pid), nullptr, WNOHANG);
}

} // namespace orvale
