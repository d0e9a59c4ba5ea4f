#include "main/command_line.h"

#include "data/preset_recipes.h"
#include "main/app_services.h"
#include "main/crontab_import_command.h"
#include "main/kubernetes_export_command.h"
#include "main/no_tray.h"
#include "main/systemd_export_command.h"
#include "main/task_listing.h"
#include "main/task_lookup.h"
#include "main/update_command.h"
#include "main/window_entry.h"
#include "main/window_library.h"
#include "models/simple_cron_config.h"
#include "platform/app_paths.h"
#include "platform/freed_memory.h"
#include "platform/instance_lock.h"
#include "platform/platform_factory.h"
#include "platform/termination_signals.h"
#include "services/ai_service.h"
#include "services/app_update_service.h"
#include "services/cron_task_text.h"
#include "services/encryption_service.h"
#include "services/storage_service.h"
#include "utils/await_task.h"
#include "utils/console.h"
#include "utils/error.h"
#include "utils/log_export_file.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace orvale {

namespace {

// How often a process waiting for the folder's lock looks again.
constexpr unsigned long kLockRetryMs = 20;

// Adds an s unless the count is exactly 1: counted(1, "log") gives "1 log", counted(0, "log")
// gives "0 logs". The noun has to be one that forms its plural that way.
QString counted(qsizetype count, const char* noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QString::fromLatin1(noun),
                                                    count == 1 ? QString() : QStringLiteral("s"));
}

// Every command ends through here: what it throws ends it with the message and exit code 1.
int finish(QCoro::Task<int> command) {
    try {
        // The commands hold the storage by reference from the caller's frame. Getting the result
        // here means the coroutine has ended before that frame, and the storage in it, goes away.
        return awaitTask(std::move(command));
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
}

// Both texts can be set at once: a run that was recorded but hit a control error has its result
// line in out, the failure in err and exit code 1.
int printed(const CommandOutput& output) {
    if (!output.out.isEmpty())
        printOut(output.out);
    if (!output.err.isEmpty())
        printErr(output.err);
    return output.exitCode;
}

// Started without waiting by a termination signal: the runs in progress end recorded, then the program ends.
QCoro::Task<> endRunsAndExit(AppServices& services) {
    try {
        co_await services.endRuns();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("Ending the runs in progress failed: ") + errorText(error));
    } catch (...) {
        printErr(QStringLiteral("Ending the runs in progress failed."));
    }
    // Reached after either catch as well, so a failure while ending the runs cannot keep the
    // engine alive after the signal. It makes exec() in runHeadless return, and the services and
    // then the lock are destroyed after that.
    QCoreApplication::exit(0);
}

} // namespace

// Options belong to the one parser, not to a command, so a command accepts those of the others and
// ignores them: "list --format json" still prints the plain list. Without a default, as for
// --output and --image, value() gives an empty string; --format falls back to csv, so a logs
// export without it passes the check in run.
CommandLine::CommandLine(RegisterPlugins registerPlugins, QByteArray environmentKey)
    : m_registerPlugins(std::move(registerPlugins))
    , m_environmentKey(std::move(environmentKey))
    , m_dataDir(QStringLiteral("data-dir"),
                QStringLiteral("Use DIR as the data folder (also ORVALE_DATA_DIR)."), QStringLiteral("DIR"))
    , m_headless(QStringLiteral("headless"),
                 QStringLiteral("Run the scheduler without window or tray until SIGINT or SIGTERM."))
    , m_category(QStringLiteral("category"),
                 QStringLiteral("recipes: only this category (may be given several times)."),
                 QStringLiteral("KEY"))
    , m_search(QStringLiteral("search"),
               QStringLiteral("recipes: only recipes whose name, description or command contain TEXT."),
               QStringLiteral("TEXT"))
    , m_format(QStringLiteral("format"), QStringLiteral("logs export: csv or json."),
               QStringLiteral("FORMAT"), QStringLiteral("csv"))
    , m_output(
          QStringLiteral("output"),
          QStringLiteral("logs export: write to FILE instead of the Downloads folder; export systemd: "
                         "write the units to the folder FILE; export kubernetes: write the YAML to FILE."),
          QStringLiteral("FILE"))
    , m_json(QStringLiteral("json"), QStringLiteral("list: print JSON for scripts."))
    , m_apply(QStringLiteral("apply"), QStringLiteral("import: store the tasks instead of only showing them; "
                                                      "update: install the newer version."))
    , m_image(
          QStringLiteral("image"),
          QStringLiteral("export kubernetes: the container image that runs the commands (it needs bash)."),
          QStringLiteral("IMAGE"))
    , m_check(QStringLiteral("check"),
              QStringLiteral("update: ask the update server for the latest version.")) {
    m_parser.setApplicationDescription(
        QStringLiteral("Orvale: a desktop task scheduler.\n\n"
                       "Commands:\n"
                       "  (none)     start the application (one per data folder; a second\n"
                       "             start brings the running window to the front)\n"
                       "  check      load every file of the data folder and report it\n"
                       "  run TASK   run a task (id or exact name) once by hand and print\n"
                       "             'status exitCode durationMs'\n"
                       "  stop TASK  stop the run in progress of a task in the Orvale that\n"
                       "             holds the data folder\n"
                       "  list       list the tasks: next fire time, time left, last run,\n"
                       "             enabled, name, id (--json for scripts)\n"
                       "  recipes    list the built-in recipes: position, category, schedule, name\n"
                       "  logs export TASK --format csv|json [--output FILE]\n"
                       "             write a task's runs to a file and print its path\n"
                       "  history TASK\n"
                       "             list the commits of a task: short hash, date, subject\n"
                       "  ai INSTRUCTION\n"
                       "             generate a command with the AI provider of the settings\n"
                       "  import crontab [FILE|-] [--apply]\n"
                       "             show what each line of a crontab (default: crontab -l)\n"
                       "             becomes; --apply adds the tasks in one commit\n"
                       "  export systemd [--output DIR] [TASK...]\n"
                       "             write tasks (default: all) as systemd user timers\n"
                       "  export kubernetes [--output FILE] [--image IMAGE] [TASK...]\n"
                       "             write cron tasks (default: all) as Kubernetes CronJobs\n"
                       "  update --check | --apply\n"
                       "             ask for the latest version; --apply installs it here"));
    m_parser.addOptions(
        {m_dataDir, m_headless, m_category, m_search, m_format, m_output, m_json, m_apply, m_image, m_check});
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // This adds to the help text alone. The parser checks neither the number of words nor their
    // spelling, so run tests both for each command.
    m_parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run."),
                                   QStringLiteral("[command]"));
}

// Called by appMain before an application object exists, to choose between QApplication and
// QCoreApplication. It uses parse, which neither prints nor exits, where process can end the
// program. Arguments that do not parse give false, and the error is reported later by process in
// run.
bool CommandLine::startsWindow(const QStringList& arguments) {
    if (!m_parser.parse(arguments))
        return false;
    // optionNames holds the names as they were typed, so "-h" arrives as "h" and "--help" as
    // "help"; both spellings have to be compared. Help and version print text and need no display.
    for (const QString& name : m_parser.optionNames())
        if (name == u"h" || name == u"help" || name == u"help-all" || name == u"v" || name == u"version")
            return false;
    return !m_parser.isSet(m_headless) && m_parser.positionalArguments().isEmpty();
}

int CommandLine::run(const QStringList& arguments) {
    // Ends the program right here for help, version or an unknown option, so the code below sees
    // options that parsed.
    m_parser.process(arguments);
    const QString folder = m_parser.isSet(m_dataDir) ? m_parser.value(m_dataDir) : AppPaths::dataDirectory();
    const QStringList positional = m_parser.positionalArguments();
    // Empty when no command was given, which is what leads to an engine further down. The other
    // branches compare the number of words too, so indexing positional[1] or positional[2] stays
    // in range.
    const QString command = positional.value(0);

    // Needs neither key nor folder, so it works even where the key cannot be loaded. Repeated
    // --category options add up to one set, and a recipe in any of them is listed.
    if (command == u"recipes" && positional.size() == 1) {
        const QStringList categories = m_parser.values(m_category);
        return listRecipes(QSet<QString>(categories.cbegin(), categories.cend()), m_parser.value(m_search));
    }
    // Works on the installed program, not on a data folder.
    if (command == u"update" && positional.size() == 1 && m_parser.isSet(m_check) != m_parser.isSet(m_apply))
        return updateProgram(m_parser.isSet(m_apply));
    // Every command on a data folder starts with a usable key, so no run or screen fails on it later.
    if (!configureKey(folder))
        return 1;
    NoTray noTray;
    // --headless has an effect only without a command: "orvale --headless list" skips this branch
    // and just lists the tasks.
    if (m_parser.isSet(m_headless) && command.isEmpty())
        return runHeadless(folder);
    if (command.isEmpty())
        return startDesktop(folder);
    if (command == u"check" && positional.size() == 1) {
        StorageService storage(folder);
        return finish(check(storage));
    }
    if (command == u"run" && positional.size() == 2)
        return runTask(folder, positional[1]);
    if (command == u"stop" && positional.size() == 2)
        return stopTask(folder, positional[1]);
    if (command == u"list" && positional.size() == 1) {
        StorageService storage(folder);
        return finish(listTasks(storage, m_parser.isSet(m_json)));
    }
    if (command == u"logs" && positional.size() == 3 && positional[1] == u"export") {
        const QString chosen = m_parser.value(m_format);
        // Checked before the storage is opened. Exit code 2 stands for a wrong command line, as
        // for an unknown command below, while a command that fails at its work gives 1.
        if (chosen != u"csv" && chosen != u"json") {
            printErr(QStringLiteral("--format must be csv or json"));
            return 2;
        }
        StorageService storage(folder);
        return finish(exportLogs(storage, positional[2],
                                 chosen == u"csv" ? ExportFormat::csv : ExportFormat::json,
                                 m_parser.value(m_output)));
    }
    if (command == u"ai" && positional.size() >= 2) {
        StorageService storage(folder);
        // The words after "ai" are joined with blanks, so the instruction needs no quotes: "ai
        // list big files" passes on "list big files".
        return finish(generateCommand(storage, positional.mid(1).join(u' ')));
    }
    if (command == u"import" && positional.value(1) == u"crontab" && positional.size() <= 3)
        return importCrontab(folder, positional.value(2));
    // Has no upper limit on the number of words, since any number of tasks may follow. With none
    // named, mid(2) hands the exporter an empty list.
    if (command == u"export" && positional.value(1) == u"systemd") {
        StorageService storage(folder);
        SystemdExportCommand exporter(m_parser.value(m_output), positional.mid(2));
        return finish(exporter.run(storage));
    }
    if (command == u"export" && positional.value(1) == u"kubernetes") {
        StorageService storage(folder);
        KubernetesExportCommand exporter(m_parser.value(m_output), m_parser.value(m_image),
                                         positional.mid(2));
        return finish(exporter.run(storage));
    }
    if (command == u"history" && positional.size() == 2) {
        StorageService storage(folder);
        return finish(history(storage, positional[1]));
    }

    // Known commands with the wrong number of words end here too, such as "run" without a task,
    // and so does "update" with both or neither of --check and --apply.
    printErr(QStringLiteral("Unknown command: ") + positional.join(u' '));
    printErr(m_parser.helpText());
    return 2;
}

bool CommandLine::configureKey(const QString& folder) {
    try {
        // The key is set for the whole process through a static call, not handed to each storage,
        // so this has to come before the first StorageService of the command. On an exception the
        // false return makes run end with 1 before a storage is opened.
        EncryptionService::setKey(EncryptionService::loadOrCreateKey(
            m_environmentKey, EncryptionService::defaultKeyFile(), folder));
        return true;
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return false;
    }
}

// The update page's check and download for a shell: the new version is put in place but not started.
int CommandLine::updateProgram(bool apply) {
    const UpdateDeployment deployment = UpdateDeployment::fromEnvironment();
    std::unique_ptr<UpdateInstaller> installer = createUpdateInstaller(deployment.publicKey);
    // Has to be set before the next line moves the installer into the service; after the move this
    // pointer is null.
    installer->setStartsNewVersion(false);
    AppUpdateService service(deployment, std::move(installer));
    // An empty action in place of an exit, so control comes back here and the exit code is the one
    // finish returns.
    service.setExitProcess([] {});
    UpdateCommand update(service);
    return finish(apply ? update.apply() : update.check());
}

// A dry run only reads the folder. Storing takes the folder as its one writer: tasks added beside a running
// engine would be lost when the engine next stores its own list.
int CommandLine::importCrontab(const QString& folder, const QString& source) {
    CrontabImportCommand import{CrontabSource(source)};
    if (!m_parser.isSet(m_apply)) {
        StorageService storage(folder);
        // Without a provider the import has nothing to store through. That is why this path takes
        // no lock and can run beside an engine that holds the folder.
        return finish(import.run(storage, nullptr));
    }
    InstanceLock lock(folder, InstanceLock::Mode::command);
    try {
        // Tries once instead of waiting as runTask does: the holder may be an engine that runs
        // until somebody quits it, so the message names its process.
        if (!lock.tryAcquire()) {
            printErr(QStringLiteral("Another Orvale holds %1 (process %2); quit it and import again, so the "
                                    "import and its task list do not overwrite each other.")
                         .arg(folder)
                         .arg(lock.holderPid()));
            return 1;
        }
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
    NoTray noTray;
    // Created after the lock is held, because its constructor removes leftover temporary files,
    // which only the holder of the folder may do. Declared after the lock, it is also destroyed
    // before the folder is released.
    AppServices services(folder, noTray);
    return finish(import.run(services.storage(), &services.provider()));
}

// Says itself that nothing was found, so callers just return 1 on an empty result. The text is
// taken by value because a coroutine keeps its own copy while suspended; the storage is a
// reference and must outlive the task.
QCoro::Task<std::optional<Task>> CommandLine::findTask(StorageService& storage, QString idOrName) {
    const QList<Task> tasks = co_await storage.loadTasks();
    std::optional<Task> found = findTaskByIdOrName(tasks, idOrName);
    if (!found)
        printErr(QStringLiteral("No task has the id or name: ") + idOrName);
    co_return found;
}

// One writer per folder: an engine that holds it runs the task through its own run path; otherwise this
// process runs it, holding the folder's lock until the run and its chain are stored.
int CommandLine::runTask(const QString& folder, const QString& idOrName) {
    InstanceLock lock(folder, InstanceLock::Mode::command);
    try {
        // Each round tries the lock, then looks at who has it. An engine is asked to run the task;
        // behind another command, a holder that has just gone or an engine that gave no answer,
        // the loop sleeps 20 ms and tries again. Two "orvale run" on one folder therefore run one
        // after the other.
        while (!lock.tryAcquire()) {
            const std::optional<InstanceLock::Holder> holder = lock.holder();
            // Any answer ends the command, one that reports a failure included, so a task the
            // engine has already run is not run a second time here.
            if (holder && holder->mode != InstanceLock::Mode::command)
                if (const std::optional<CommandOutput> output = lock.askHolderToRun(idOrName))
                    return printed(*output);
            QThread::msleep(kLockRetryMs);
        }
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
    NoTray noTray;
    AppServices services(folder, noTray);
    // Ended from outside, the run ends as a timeout ends it and is recorded before the program ends.
    TerminationSignals termination({SIGINT, SIGTERM, SIGHUP});
    // Unlike the headless handler this does not call exit. Ending the run lets the awaited
    // runInProcess below come to its result, and the program ends by returning it. With the
    // scheduler as context object, the handler is not called once the services are gone.
    QObject::connect(&termination, &TerminationSignals::received, &services.scheduler(), [&services] {
        startDetached(services.endRuns(), QStringLiteral("Ending the run failed: "));
    });
    try {
        // The exit code is 0 only for a run that succeeded without a control error. A run cut
        // short by a signal is recorded as failed, so the shell sees 1.
        return printed(awaitTask(runInProcess(services, idOrName)));
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
}

// Only an engine runs tasks that can be stopped from here; a run that 'orvale run' carries belongs to that
// command and ends with it.
int CommandLine::stopTask(const QString& folder, const QString& idOrName) {
    // Never acquired: this object serves to read who holds the folder and to reach that process.
    const InstanceLock lock(folder, InstanceLock::Mode::command);
    const std::optional<InstanceLock::Holder> holder = lock.holder();
    if (!holder) {
        printErr(QStringLiteral("No Orvale holds %1, so no task is running there.").arg(folder));
        return 1;
    }
    if (holder->mode == InstanceLock::Mode::command) {
        printErr(QStringLiteral("'orvale run' (process %1) holds %2 and its run is not stopped from here; end "
                                "that command (Ctrl+C or SIGTERM) to stop it.")
                     .arg(holder->pid)
                     .arg(folder));
        return 1;
    }
    // The engine answers once the stopped run is recorded, so a success printed here means the run
    // is over. Unlike runTask, a missing answer is not retried.
    if (const std::optional<CommandOutput> output = lock.askHolderToStop(idOrName))
        return printed(*output);
    printErr(QStringLiteral("The Orvale that holds %1 (process %2) does not answer.").arg(folder).arg(holder->pid));
    return 1;
}

QCoro::Task<int> CommandLine::listTasks(StorageService& storage, bool asJson) {
    const QList<Task> tasks = co_await storage.loadTasks();
    const RunSummary runs = co_await storage.loadRunSummary();
    const WatchState watched = co_await storage.loadWatchState();
    const TaskListing listing(tasks, runs, watched.missed, DateTime::now());
    if (asJson)
        printOut(QString::fromUtf8(json::dump(listing.toJson())));
    else
        for (const QString& line : listing.lines())
            printOut(line);
    co_return 0;
}

// The output is that of the task itself. Runs of the chain it starts are waited for but change
// neither the printed line nor the exit code.
QCoro::Task<CommandOutput> CommandLine::runInProcess(AppServices& services, QString idOrName) {
    const CommandOutput output = co_await services.runByHand(idOrName);
    // The chain a run starts belongs to it: let it end before the program does.
    SchedulerService& scheduler = services.scheduler();
    // idle is waited for only while work is pending; with none left the signal might not come
    // again and the command would hang. Nothing suspends between this check and the wait.
    if (scheduler.pendingWork() > 0)
        co_await qCoro(&scheduler, &SchedulerService::idle);
    co_return output;
}

QCoro::Task<int> CommandLine::exportLogs(StorageService& storage, QString idOrName, ExportFormat format,
                                         QString output) {
    const std::optional<Task> task = co_await findTask(storage, idOrName);
    if (!task)
        co_return 1;
    try {
        // Written as the runs are read, so that no more than a stretch of the history is held.
        LogExportFile file(output.isEmpty() ? LogExporter::newExportPath(format, task->name) : output, format,
                           *task);
        auto begin = [&file] { file.begin(); };
        auto add = [&file](const ExecutionLog& log) { file.add(log); };
        co_await storage.readLogsOf(task->id, begin, add);
        printOut(file.commit());
        co_return 0;
    } catch (const std::exception& error) {
        printErr(errorText(error));
        co_return 1;
    }
}

QCoro::Task<int> CommandLine::history(StorageService& storage, QString idOrName) {
    const std::optional<Task> task = co_await findTask(storage, idOrName);
    if (!task)
        co_return 1;
    GitService git(storage.appSupportDirectory());
    // Asked before the history is read, so a system without git gets a plain message and exit code
    // 1.
    if (!co_await git.checkGitAvailability()) {
        printErr(QStringLiteral("git is not available: there is no history."));
        co_return 1;
    }
    // Built from the id of the task found, not from the typed text: a task with the id abc is
    // looked up as tasks/abc.json even when its name was given.
    const QList<GitHistoryItem> items =
        co_await git.getHistory(QStringLiteral("tasks/") + task->id + QStringLiteral(".json"));
    for (const GitHistoryItem& item : items)
        printOut(item.hash.left(7) + u' ' + item.date + u' ' + item.message);
    co_return 0;
}

QCoro::Task<int> CommandLine::generateCommand(StorageService& storage, QString instruction) {
    try {
        const Settings settings = co_await storage.loadSettings();
        const AiService::ProviderChoice choice = AiService::providerChoice(settings);
        AiService ai;
        // The settings decide the provider, its key and its model, so they are loaded first. The
        // result is printed and nothing more: this command neither stores nor runs it.
        const QString command = co_await ai.generateCommand(choice.apiKey, choice.model,
                                                            instruction.trimmed(), settings.aiProvider);
        printOut(command);
        co_return 0;
    } catch (const std::exception& error) {
        printErr(errorText(error));
        co_return 1;
    }
}

int CommandLine::listRecipes(const QSet<QString>& categories, const QString& searchText) {
    const QList<TaskRecipe>& recipes = presetRecipesMacOS();
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        const TaskRecipe& recipe = recipes[i];
        if (recipeMatches(recipe, categories, searchText))
            printOut(QStringLiteral("%1\t%2\t%3\t%4")
                         .arg(QString::number(i + 1), recipe.category,
                              SimpleCronConfig::toReadableCron(recipe.cronExpression), recipe.name));
    }
    return 0;
}

QCoro::Task<> CommandLine::startEngine(AppServices& services) {
    // Without its tasks an engine would run nothing, and look as if all were well.
    try {
        co_await services.storage().loadTasks();
    } catch (const std::exception& error) {
        printErr(errorText(error));
        // Queued: this may run before the event loop has started.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        co_return;
    }
    co_await services.notifications().initNotification({});
    co_await services.scheduler().initScheduler();
    co_await services.provider().loadInitialData();
    // What reading the files took is not kept while the engine waits for its tasks.
    releaseFreedMemory();
}

// Takes the folder for an engine, waiting while a command runs a task on it; false when another engine
// holds it.
bool CommandLine::acquireForEngine(InstanceLock& lock, const QString& folder) {
    bool waitingSaid = false;
    // An exception from the lock is not caught here; both callers have this call inside a try and
    // turn it into a message and exit code 1.
    while (!lock.tryAcquire()) {
        const std::optional<InstanceLock::Holder> holder = lock.holder();
        if (holder && holder->mode != InstanceLock::Mode::command)
            return false;
        // exchange returns the old flag and sets it, so the first round with a command as holder
        // prints and later rounds stay silent. Without a holder, when it let go between the two
        // calls, the flag is left alone and the loop just tries again.
        if (holder && !std::exchange(waitingSaid, true))
            printErr(QStringLiteral("Waiting for 'orvale run' (process %1) to finish on %2.")
                         .arg(holder->pid)
                         .arg(folder));
        QThread::msleep(kLockRetryMs);
    }
    return true;
}

int CommandLine::runHeadless(const QString& folder) {
    // The order of the locals matters: the lock comes first and is destroyed last, so no other
    // process can take the folder while the services are still being torn down.
    InstanceLock lock(folder, InstanceLock::Mode::headless);
    try {
        if (!acquireForEngine(lock, folder)) {
            printErr(
                QStringLiteral("Orvale is already running on %1 (process %2); a second scheduler would run "
                               "every task twice, so this one does not start.")
                    .arg(folder)
                    .arg(lock.holderPid()));
            return 1;
        }
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
    NoTray noTray;
    AppServices services(folder, noTray);
    // Serves the "orvale run" of other processes. The requester goes on to runByHand, which ends
    // the run if that object is destroyed before the run is over.
    lock.setRunHandler([&services](QString idOrName, QPointer<QObject> requester) {
        return services.runByHand(std::move(idOrName), std::move(requester));
    });
    lock.setStopHandler([&services](QString idOrName) { return services.stopByHand(std::move(idOrName)); });
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &services.scheduler(),
                     [&services] { endRunsAndExit(services); });
    // Runs without being waited for, since its coroutines need the event loop that exec starts
    // below. What it throws is reported with this text.
    startDetached(startEngine(services), QStringLiteral("The engine failed to start: "));
    printOut(QStringLiteral("Orvale is running without a window on ") + folder +
             QStringLiteral("; stop it with Ctrl+C or SIGTERM."));
    // Returns the code given to exit: 0 after a termination signal, 1 when the tasks could not be
    // loaded.
    return QCoreApplication::exec();
}

int CommandLine::startDesktop(const QString& folder) {
    InstanceLock lock(folder, InstanceLock::Mode::window);
    try {
        if (!acquireForEngine(lock, folder))
            return handOverToHolder(lock, folder);
    } catch (const std::exception& error) {
        printErr(errorText(error));
        return 1;
    }
    return WindowLibrary::entry().run(lock, folder, m_registerPlugins);
}

// Another process holds the folder: a window there comes to the front, an engine without one keeps it.
int CommandLine::handOverToHolder(const InstanceLock& lock, const QString& folder) {
    // There is no default case, so an answer added to the enum later would end in the message
    // below the switch, with exit code 1.
    switch (lock.askHolderToShowWindow()) {
    case InstanceLock::HolderAnswer::windowShown:
        printOut(QStringLiteral("Orvale is already running on %1; its window was brought to the front.")
                     .arg(folder));
        // Success, because the user has the window they asked for, though this process did not
        // open it.
        return 0;
    case InstanceLock::HolderAnswer::headless:
        printErr(
            QStringLiteral("Orvale is already running without a window on %1 (process %2); stop it before "
                           "starting the window.")
                .arg(folder)
                .arg(lock.holderPid()));
        return 1;
    case InstanceLock::HolderAnswer::noAnswer:
        break;
    }
    printErr(QStringLiteral("Another Orvale holds %1 (process %2) and does not answer.")
                 .arg(folder)
                 .arg(lock.holderPid()));
    return 1;
}

QCoro::Task<int> CommandLine::check(StorageService& storage) {
    int exitCode = 0;
    try {
        const auto tasks = co_await storage.loadTasks();
        printOut(QStringLiteral("tasks.json: ") + counted(tasks.size(), "task"));
        // An expression the scheduler refuses fails the check; a warning about one it accepts does not.
        const cron_task_text::Report cron = cron_task_text::check(tasks);
        for (const QString& line : cron.lines)
            printOut(QStringLiteral("tasks.json: ") + line);
        if (cron.refused)
            exitCode = 1;
    } catch (const std::exception& error) {
        printOut(QStringLiteral("tasks.json: ") + errorText(error));
        exitCode = 1;
    }
    try {
        const bool existed =
            QFileInfo::exists(storage.appSupportDirectory() + QStringLiteral("/settings.json"));
        const Settings settings = co_await storage.loadSettings();
        printOut(QStringLiteral("settings.json: %1theme %2, timeout %3 s")
                     .arg(existed ? QString() : QStringLiteral("created with defaults, "), settings.theme)
                     .arg(settings.defaultTimeout));
    } catch (const std::exception& error) {
        printOut(QStringLiteral("settings.json: ") + errorText(error));
        exitCode = 1;
    }
    // These two loads give an empty list for a file that does not load; the storage keeps the reason.
    const auto report = [&](const QString& name, const QString& loaded) {
        const std::optional<QString> failure = storage.loadFailure(name);
        printOut(name + QStringLiteral(": ") + failure.value_or(loaded));
        if (failure)
            exitCode = 1;
    };
    try {
        const qsizetype logs = co_await storage.checkLogs();
        report(QStringLiteral("logs.json"), counted(logs, "log"));
    } catch (const std::exception& error) {
        printOut(QStringLiteral("logs.json: ") + errorText(error));
        exitCode = 1;
    }
    try {
        const auto profiles = co_await storage.loadSshProfiles();
        report(QStringLiteral("ssh_profiles.json"), counted(profiles.size(), "profile"));
    } catch (const std::exception& error) {
        printOut(QStringLiteral("ssh_profiles.json: ") + errorText(error));
        exitCode = 1;
    }
    co_return exitCode;
}

} // namespace orvale
