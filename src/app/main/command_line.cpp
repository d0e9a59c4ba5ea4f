#include "main/command_line.h"

#include "data/preset_recipes.h"
#include "main/app_services.h"
#include "platform/app_paths.h"
#include "platform/termination_signals.h"
#include "services/storage_service.h"
#include "utils/console.h"
#include "utils/error.h"
#include "views/widgets/cron_input_field.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroSignal>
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
                                                    "  (none)     start the application\n"
                                                    "  check      load every file of the data folder and report it\n"
                                                    "  run TASK   run a task (id or exact name) once by hand and print\n"
                                                    "             'status exitCode durationMs'\n"
                                                    "  recipes    list the built-in recipes: position, category, schedule, name"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Use DIR as the data folder (also ORVALE_DATA_DIR)."),
                                     QStringLiteral("DIR"));
    parser.addOption(dataDir);
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run the scheduler without window or tray until SIGINT or SIGTERM."));
    parser.addOption(headless);
    const QCommandLineOption category(QStringLiteral("category"),
                                      QStringLiteral("recipes: only this category (may be given several times)."),
                                      QStringLiteral("KEY"));
    const QCommandLineOption search(QStringLiteral("search"),
                                    QStringLiteral("recipes: only recipes whose name, description or command contain TEXT."),
                                    QStringLiteral("TEXT"));
    parser.addOptions({category, search});
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run."), QStringLiteral("[command]"));
    parser.process(arguments);

    const QString folder = parser.isSet(dataDir) ? parser.value(dataDir) : AppPaths::dataDirectory();
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);

    if (parser.isSet(headless) && command.isEmpty()) {
        AppServices services(folder);
        return runHeadless(services);
    }
    if (command.isEmpty()) {
        printOut(QStringLiteral("The window of Orvale is not built yet; use --headless or a command such as 'orvale check'."));
        return 0;
    }
    if (command == u"check" && positional.size() == 1) {
        StorageService storage(folder);
        return QCoro::waitFor(check(storage));
    }
    if (command == u"recipes" && positional.size() == 1) {
        const QStringList categories = parser.values(category);
        return listRecipes(QSet<QString>(categories.cbegin(), categories.cend()), parser.value(search));
    }
    if (command == u"run" && positional.size() == 2) {
        AppServices services(folder);
        return QCoro::waitFor(runTask(services, positional[1]));
    }

    printErr(QStringLiteral("Unknown command: ") + positional.join(u' '));
    printErr(parser.helpText());
    return 2;
}

QCoro::Task<int> CommandLine::runTask(AppServices& services, QString idOrName) {
    QList<Task> tasks;
    try {
        tasks = co_await services.storage().loadTasks();
    } catch (const std::exception& error) {
        printErr(errorText(error));
        co_return 1;
    }
    auto found = std::find_if(tasks.cbegin(), tasks.cend(), [&](const Task& task) { return task.id == idOrName; });
    if (found == tasks.cend())
        found = std::find_if(tasks.cbegin(), tasks.cend(), [&](const Task& task) { return task.name == idOrName; });
    if (found == tasks.cend()) {
        printErr(QStringLiteral("No task has the id or name: ") + idOrName);
        co_return 1;
    }
    SchedulerService& scheduler = services.scheduler();
    const std::optional<ExecutionLog> log = co_await scheduler._executeWithConcurrencyLock(*found, true);
    // The chain a run starts belongs to it: let it end before the program does.
    if (scheduler.pendingWork() > 0)
        co_await qCoro(&scheduler, &SchedulerService::idle);
    if (!log)
        co_return 1;
    const auto duration = log->durationMilliseconds();
    printOut(QStringLiteral("%1 %2 %3")
                 .arg(memberName(log->status), log->exitCode ? QString::number(*log->exitCode) : QStringLiteral("none"),
                      duration ? QString::number(*duration) : QStringLiteral("none")));
    co_return log->status == ExecutionStatus::success ? 0 : 1;
}

int CommandLine::listRecipes(const QSet<QString>& categories, const QString& searchText) {
    const QList<TaskRecipe>& recipes = presetRecipesMacOS();
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        const TaskRecipe& recipe = recipes[i];
        if (recipeMatches(recipe, categories, searchText))
            printOut(QStringLiteral("%1\t%2\t%3\t%4")
                         .arg(QString::number(i + 1), recipe.category,
                              CronInputField::toReadableCron(recipe.cronExpression), recipe.name));
    }
    return 0;
}

int CommandLine::runHeadless(AppServices& services) {
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    services.notifications().initNotification({});
    services.scheduler().initScheduler();
    printOut(QStringLiteral("Orvale is running without a window on ") + services.storage().appSupportDirectory() +
             QStringLiteral("; stop it with Ctrl+C or SIGTERM."));
    return QCoreApplication::exec();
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
