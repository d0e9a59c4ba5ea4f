#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>

namespace orvale {

// What every process of one local run carries, so it is still known as the run's after it left the run's
// session and its parent is gone: a variable, with a value of its own for each run, in the environment the
// run's processes inherit. A process that clears its environment does not carry it.
class RunMark {
public:
    // A value no other run has.
    RunMark();

    // The environment entry that carries it, NAME=value.
    QByteArray entry() const;
    // Takes out a mark inherited from a run that started this program.
    static void removeFrom(QProcessEnvironment& environment);

    const QByteArray& value() const { return m_value; }

    // The value of the mark in an environment as /proc/<pid>/environ shows it (NAME=value entries, each ended
    // by a NUL); empty when there is none.
    static QByteArray find(QByteArrayView environment);

private:
    QByteArray m_value;
};

} // namespace orvale
