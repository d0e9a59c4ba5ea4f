#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

namespace orvale {

// The processes of one local run, found in /proc: the shell, which leads a session and a process group of its
// own, everything in that session or group, and every descendant of a process of the run, also one that left
// the group. A process is known by its id and start time, so an id the system hands out again is never taken
// for one of the run's. Seen once, a process stays the run's after its parent is gone.
class RunProcessTree {
public:
    explicit RunProcessTree(qint64 shellPid);

    // Looks at the processes now running and adds the run's new ones.
    void update();

    // Whether any process of the run still runs (a zombie has ended), after an update.
    bool anyAlive();

    // Sends signal to every process of the run that still runs, after an update. The group is signalled as a
    // whole only while a process of the run is still in it, so its id cannot have been given to another.
    void signal(int signal);

    // Reaps the run's ended processes that this program adopted as a child subreaper.
    void reapAdopted();

private:
    struct Process {
        qint64 pid = 0;
        qint64 parent = 0;
        qint64 group = 0;
        qint64 session = 0;
        quint64 startTime = 0;
        bool ended = false; // a zombie
    };

    static QList<Process> _running();
    bool _isKnown(const Process& process) const;

    qint64 m_shell;
    QHash<qint64, quint64> m_known; // pid -> start time
    QList<Process> m_members;       // as seen by the last update
};

} // namespace orvale
