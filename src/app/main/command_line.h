#pragma once

#include "models/task.h"
#include "platform/command_output.h"
#include "utils/log_exporter.h"

#include "main/register_plugins.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvale {

class AppServices;
class InstanceLock;
class StorageService;

// The program's commands: no command starts the application; the others are one-shot tools on a data folder,
// and --headless runs the engine without window or tray.
class CommandLine {
public:
    // environmentKey: ORVALE_ENCRYPTION_KEY as the program found it at start (empty when unset).
    explicit CommandLine(RegisterPlugins registerPlugins = {}, QByteArray environmentKey = {});

    // Whether the arguments (program name first) start the application with its window, which needs a
    // widget application; everything else runs without a display.
    bool startsWindow(const QStringList& arguments);

    // Parses the arguments (program name first) and runs the command; the result is the exit code.
    int run(const QStringList& arguments);

private:
    int startDesktop(const QString& folder);
    QCoro::Task<int> check(StorageService& storage);
    QCoro::Task<std::optional<Task>> findTask(StorageService& storage, QString idOrName);
    int runTask(const QString& folder, const QString& idOrName);
    int stopTask(const QString& folder, const QString& idOrName);
    QCoro::Task<int> listTasks(StorageService& storage, bool asJson);
    QCoro::Task<CommandOutput> runInProcess(AppServices& services, QString idOrName);
    QCoro::Task<int> exportLogs(StorageService& storage, QString idOrName, ExportFormat format,
                                QString output);
    QCoro::Task<int> history(StorageService& storage, QString idOrName);
    QCoro::Task<int> generateCommand(StorageService& storage, QString instruction);
    QCoro::Task<> startEngine(AppServices& services);
    int runHeadless(const QString& folder);
    bool acquireForEngine(InstanceLock& lock, const QString& folder);
    int handOverToHolder(const InstanceLock& lock, const QString& folder);
    int listRecipes(const QSet<QString>& categories, const QString& searchText);
    bool configureKey(const QString& folder);
    int importCrontab(const QString& folder, const QString& source);
    int updateProgram(bool apply);

    RegisterPlugins m_registerPlugins;
    QByteArray m_environmentKey;
    QCommandLineParser m_parser;
    const QCommandLineOption m_dataDir;
    const QCommandLineOption m_headless;
    const QCommandLineOption m_category;
    const QCommandLineOption m_search;
    const QCommandLineOption m_format;
    const QCommandLineOption m_output;
    const QCommandLineOption m_json;
    const QCommandLineOption m_apply;
    const QCommandLineOption m_image;
    const QCommandLineOption m_check;
};

} // namespace orvale
