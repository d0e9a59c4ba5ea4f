#pragma once

#include "models/task.h"
#include "utils/log_exporter.h"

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
    QCoro::Task<std::optional<Task>> findTask(StorageService& storage, QString idOrName);
    QCoro::Task<int> runTask(AppServices& services, QString idOrName);
    QCoro::Task<int> exportLogs(AppServices& services, QString idOrName, ExportFormat format, QString output);
    QCoro::Task<int> history(StorageService& storage, QString idOrName);
    QCoro::Task<int> generateCommand(StorageService& storage, QString instruction);
    QCoro::Task<> startEngine(AppServices& services);
    int runHeadless(AppServices& services);
    int listRecipes(const QSet<QString>& categories, const QString& searchText);
};

} // namespace orvale
