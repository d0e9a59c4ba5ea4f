#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace orvale {

class StorageService;

// The program's commands: no command starts the application; the others are one-shot tools on a data folder.
class CommandLine {
public:
    // Parses the arguments (program name first) and runs the command; the result is the exit code.
    int run(const QStringList& arguments);

private:
    QCoro::Task<int> check(StorageService& storage);
};

} // namespace orvale
