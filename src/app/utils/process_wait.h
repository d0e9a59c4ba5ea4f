#pragma once

#include <QCoroTask>
#include <QProcess>

namespace orvale {

// Awaiting a child process without blocking the loop. QCoro's own waitForStarted() sits out its whole time
// limit when the program is missing, so these wait on the process's public signals and look at its state.
// The caller awaits them at once, so the process outlives the wait.

// True once the process runs (or already ran and ended); false when it could not be started.
QCoro::Task<bool> processStarted(QProcess& process);

// Returns when a started process has ended.
QCoro::Task<> processFinished(QProcess& process);

} // namespace orvale
