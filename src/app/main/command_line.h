#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvale {

class AppServices;
class StorageService;

// The program's commands: no command starts the application; the others are one-shot tools on a data folder,
// and --headless runs the engine without window or tray.
class CommandLine {
public:
    // Parses the arguments (program name first) and runs the command; the result is the exit code.
    int run(const QStringList& arguments);

private:
    QCoro::Task<int> check(StorageService& storage);
    QCoro::Task<int> runTask(AppServices& services, QString idOrName);
    int runHeadless(AppServices& services);
    int listRecipes(const QSet<QString>& categories, const QString& searchText);
};

} // namespace orvale
