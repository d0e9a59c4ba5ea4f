#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace orvale {

class RunMark;

// The processes of one local run, found in /proc: the shell, which leads a session and a process group of its
// own, everything in that session or group, every process that carries the run's mark, and every descendant
// of a process of the run, also one that left the group. A process is known by its id and start time, so an
// id the system hands out again is never taken for one of the run's. Seen once, a process stays the run's
// after its parent is gone.
//
// This program is a child subreaper, so every process of a run descends from it: from the run's shell while
// its parent lives, else from an orphan this program adopted. Where the system lists each thread's children,
// only those are read: each run reads its own shell's descendants, and the adopted orphans are read once for
// all the runs that look at the same time. A reading then costs what this program's processes cost, not what
// the machine's do. Elsewhere the state of every process in /proc is read, once for all the runs that look at
// the same time, and only this program's descendants are kept.
//
// An orphan that left the run's session before it was ever seen is known only by the mark, so the marks of
// the processes read are read too when a run ends, not while it runs: only of processes of this program's
// user, never of kernel threads.
//
// The shell is reaped only after the tree is gone, so its id, and the session and group named after it, stay
// the run's throughout.
class RunProcessTree {
public:
    RunProcessTree(qint64 shellPid, const RunMark& mark);
    ~RunProcessTree();
    RunProcessTree(const RunProcessTree&) = delete;
    RunProcessTree& operator=(const RunProcessTree&) = delete;

    // Waits for a reading of the processes and their marks taken after this call, and adds the run's new
    // ones. For the run's end; the caller awaits it at once.
    QCoro::Task<> look();
    // Without waiting: the latest reading when it is newer than this run's previous one, else a new one. For
    // the watch over a running run, which only needs to see who its processes are now and then.
    void update();

    // Whether any process of the run still ran (a zombie has ended) at the last reading.
    bool anyAlive() const;

    // Sends signal to every process of the run that still ran at the last reading. The group is signalled as
    // a whole only while a process of the run was in it, so its id cannot have been given to another; that
    // also reaches a member forked since.
    void signal(int signal);
    // Sends signal to each process of the run that still ran at the last reading and has not had it yet: one
    // seen only after the others were signalled, such as an orphan whose mark could not be read while it was
    // starting another program, or one that left the run's group before the signal sent to the group.
    void signalNewMembers(int signal);

    // The shell has exited: its children are adopted orphans now, so it is not read again.
    void noteShellEnded() { m_shellEnded = true; }

    // Reaps the run's ended processes that this program adopted as a child subreaper.
    void reapAdopted() const;

private:
    struct Process {
        qint64 pid = 0;
        qint64 parent = 0;
        qint64 group = 0;
        qint64 session = 0;
        quint64 startTime = 0;
        qint64 threads = 1;
        bool ended = false; // a zombie
        bool kernelThread = false;
        QByteArray mark; // the run mark in its environment, once read
    };
    // The processes read for every run at once: the adopted orphans and their descendants, or all of /proc.
    struct Reading {
        QList<Process> processes;
        qint64 takenAt = -1; // steady clock, nanoseconds, when the reading began
        bool marksRead = false;
    };

    static bool _childrenListed();
    static std::optional<Process> _read(qint64 pid);
    static QByteArray _readMark(const Process& process);
    static void _appendChildren(qint64 pid, qint64 threads, std::vector<qint64>& children);
    static void _appendTree(const Process& root, QList<Process>& processes);
    static QList<Process> _adopted();
    static QList<Process> _all();
    static QList<Process> _descendantsOfThisProgram(const QList<Process>& processes);
    static Reading& _latest();
    static QHash<qint64, int>& _shells();
    static void _takeReading(bool withMarks);
    QList<Process> _candidates(const Reading& reading) const;
    void _learn(const Reading& reading);
    bool _isKnown(const Process& process) const;

    qint64 m_shell;
    bool m_shellEnded = false;
    QByteArray m_mark;
    qint64 m_lastReading = -1;
    QHash<qint64, quint64> m_known; // pid -> start time
    QList<Process> m_members;       // as seen by the last reading
    struct Signalled {
        quint64 startTime = 0;
        bool throughGroup = false; // only the group was signalled while the process was in it
    };
    QHash<qint64, Signalled> m_signalled; // pid -> of the processes signalled so far
};

} // namespace orvale
