#include "main/command_line.h"

#include "platform/app_paths.h"
#include "services/storage_service.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace orvale {

namespace {

QString counted(qsizetype count, const char* noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QString::fromLatin1(noun), count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

int CommandLine::run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvale: a desktop task scheduler.\n\n"
                                                    "Commands:\n"
                                                    "  (none)   start the application\n"
                                                    "  check    load every file of the data folder and report it"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Use DIR as the data folder (also ORVALE_DATA_DIR)."),
                                     QStringLiteral("DIR"));
    parser.addOption(dataDir);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run."), QStringLiteral("[command]"));
    parser.process(arguments);

    const QString folder = parser.isSet(dataDir) ? parser.value(dataDir) : AppPaths::dataDirectory();
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);

    if (command.isEmpty()) {
        printOut(QStringLiteral("The window of Orvale is not built yet; use a command such as 'orvale check'."));
        return 0;
    }
    StorageService storage(folder);
    if (command == u"check" && positional.size() == 1)
        return QCoro::waitFor(check(storage));

    printErr(QStringLiteral("Unknown command: ") + positional.join(u' '));
    printErr(parser.helpText());
    return 2;
}

QCoro::Task<int> CommandLine::check(StorageService& storage) {
    int exitCode = 0;
    try {
        const auto tasks = co_await storage.loadTasks();
        printOut(QStringLiteral("tasks.json: ") + counted(tasks.size(), "task"));
    } catch (const std::exception& error) {
        printOut(QStringLiteral("tasks.json: ") + errorText(error));
        exitCode = 1;
    }
    try {
        const bool existed = QFileInfo::exists(storage.appSupportDirectory() + QStringLiteral("/settings.json"));
        const Settings settings = co_await storage.loadSettings();
        printOut(QStringLiteral("settings.json: %1theme %2, timeout %3 s")
                     .arg(existed ? QString() : QStringLiteral("created with defaults, "), settings.theme)
                     .arg(settings.defaultTimeout));
    } catch (const std::exception& error) {
        printOut(QStringLiteral("settings.json: ") + errorText(error));
        exitCode = 1;
    }
    const auto logs = co_await storage.loadLogs();
    printOut(QStringLiteral("logs.json: ") + counted(logs.size(), "log"));
    const auto profiles = co_await storage.loadSshProfiles();
    printOut(QStringLiteral("ssh_profiles.json: ") + counted(profiles.size(), "profile"));
    co_return exitCode;
}

} // namespace orvale
