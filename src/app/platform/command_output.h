#pragma once

#include <QString>

namespace orvale {

// What a one-shot command prints and the code it ends with; an engine that ran a task for a command answers
// with it, so the command prints the same as when it runs the task itself.
struct CommandOutput {
    int exitCode = 1;
    QString out; // one line for standard output, or nothing
    QString err; // one line for standard error, or nothing
};

} // namespace orvale
