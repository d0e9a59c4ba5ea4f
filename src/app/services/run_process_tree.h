#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace orvale {

// The processes of one local run, found in /proc: the shell, which leads a session and a process group of its
// own, everything in that session or group, and every descendant of a process of the run, also one that left
// the group. A process is known by its id and start time, so an id the system hands out again is never taken
// for one of the run's. Seen once, a process stays the run's after its parent is gone.
//
// Reading all of /proc costs in proportion to the processes on the machine, so every run that looks shares
// one reading: the runs that end together wait for one reading taken after all of them asked.
class RunProcessTree {
public:
    explicit RunProcessTree(qint64 shellPid);

    // Waits for a reading of the processes taken after this call, and adds the run's new ones. The caller
    // awaits it at once.
    QCoro::Task<> look();
    // Without waiting: the latest reading when it is newer than this run's previous one, else a new one. For
    // the watch over a running run, which only needs to see who its processes are now and then.
    void update();

    // Whether any process of the run still ran (a zombie has ended) at the last reading.
    bool anyAlive() const;

    // Sends signal to every process of the run that still ran at the last reading. The group is signalled as
    // a whole only while a process of the run was in it, so its id cannot have been given to another; that
    // also reaches a member forked since.
    void signal(int signal) const;

    // Reaps the run's ended processes that this program adopted as a child subreaper.
    void reapAdopted() const;

private:
    struct Process {
        qint64 pid = 0;
        qint64 parent = 0;
        qint64 group = 0;
        qint64 session = 0;
        quint64 startTime = 0;
        bool ended = false; // a zombie
    };
    struct Reading {
        QList<Process> processes;
        qint64 takenAt = -1; // steady clock, nanoseconds, when the reading began
    };

    static std::optional<Process> _read(qint64 pid);
    static QList<Process> _running();
    static Reading& _latest();
    static void _takeReading();
    void _learn(const Reading& reading);
    bool _isKnown(const Process& process) const;

    qint64 m_shell;
    qint64 m_lastReading = -1;
    QHash<qint64, quint64> m_known; // pid -> start time
    QList<Process> m_members;       // as seen by the last reading
};

} // namespace orvale
