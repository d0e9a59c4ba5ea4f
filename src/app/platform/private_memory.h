#pragma once

#include <QByteArray>

namespace orvale {

// Keeps this process's memory and the environment it started with out of reach of other processes of the same
// user, the tasks it runs among them, as ssh-agent does for its keys: /proc/<pid>/mem and environ are then
// closed to them, and no core dump is written. Called at start, before any process is started.
void makeMemoryPrivate();

// Removes a variable from the environment and gives its value. Its bytes are overwritten where they lie
// first: removing the entry alone leaves the value in the start environment, which /proc/<pid>/environ shows.
QByteArray takeEnvironmentVariable(const char* name);

} // namespace orvale
