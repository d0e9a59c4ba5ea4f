// The log page with 100,000 stored runs, as the window program shows it: how long from the data being in the
// state holder to the page on screen, how long a filter takes to show its list, and the resident memory of
// the whole program (window, every page, state holder, scheduler) with the page open.
// Usage: log_page_bench [RUNS]   (runs offscreen unless QT_QPA_PLATFORM says otherwise)

#include "anchors.h"
#include "sample_data.h"

#include "main/my_app.h"
#include "main/program_version.h"
#include "platform/launch_at_startup.h"
#include "platform/platform_factory.h"
#include "providers/app_update_provider.h"
#include "services/app_update_service.h"
#include "models/task.h"
#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "utils/await_task.h"
#include "views/dialogs/log_detail_dialog.h"
#include "views/log_view.h"
#include "views/main_layout.h"
#include "views/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace orvale;

namespace {

struct NoTray : TrayService {
    QCoro::Task<> setTrayIcon(bool) override { co_return; }
};

double megabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Until everything posted has run and the page has painted what it shows.
void settle(QWidget& page) {
    QCoreApplication::processEvents();
    page.repaint();
    for (QListView* child : page.findChildren<QListView*>())
        child->viewport()->repaint();
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Picks an entry as a person does and measures until the list shows it.
double filterBy(QWidget& page, const char* comboName, int index) {
    auto* combo = page.findChild<QComboBox*>(QString::fromLatin1(comboName));
    QElapsedTimer timer;
    timer.start();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    settle(page);
    return milliseconds(timer);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVALE_QUIET", "1");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir folder;
    bench::writeLogsFile(folder.path(), runs);
    // Before any thread of the application: the anchors are measured in children of this process.
    const bench::Anchors anchors = bench::measureAnchors(QFile::encodeName(folder.path() + QStringLiteral("/logs.json")));
    QApplication app(argc, argv);
    // As the program does: the update page reads it while the window is built.
    QCoreApplication::setApplicationVersion(programVersion());
    EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");

    StorageService storage(folder.path());
    QList<Task> tasks;
    for (int i = 0; i < 40; ++i) {
        Task task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.name = QStringLiteral("バックアップ %1").arg(i);
        task.command = QStringLiteral("rsync -a ~/Documents /Volumes/Backup");
        task.scheduleType = ScheduleType::once;
        task.enabled = false;
        tasks.append(task);
    }
    awaitTask(storage.saveTasks(tasks));
    Settings settings;
    settings.preventSleep = false;
    awaitTask(storage.saveSettings(settings));

    NotificationService notifications(true, nullptr, nullptr);
    SleepPreventer sleepPreventer;
    SchedulerService scheduler(storage, notifications, sleepPreventer);
    NoTray tray;
    TaskProvider provider(storage, scheduler, tray);
    QElapsedTimer timer;
    timer.start();
    awaitTask(provider.loadInitialData());
    const double loaded = milliseconds(timer);

    // The window as the program builds it, every page in place; then the log page is chosen.
    MainWindow window;
    LaunchAtStartup launchAtStartup;
    const UpdateDeployment deployment; // no update server: nothing is asked
    AppUpdateService updateService(deployment, createUpdateInstaller(deployment.publicKey));
    AppUpdateProvider updates(updateService);
    MyApp root(window, provider, launchAtStartup, updates);
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    auto* layout = window.findChild<MainLayout*>();
    timer.restart();
    layout->setSelectedIndex(1);
    QWidget& page = *layout->page(1);
    settle(page);
    const double shown = milliseconds(timer);

    // A fresh page over the same data: everything the page does from the state holder's lists to pixels.
    timer.restart();
    auto* fresh = new LogView(provider);
    fresh->resize(1000, 760);
    fresh->show();
    settle(*fresh);
    const double built = milliseconds(timer);
    delete fresh;

    const double oneTask = filterBy(page, "taskFilter", 3);
    const double failed = filterBy(page, "statusFilter", 2);
    const double allTasks = filterBy(page, "taskFilter", 0);
    const double allStatus = filterBy(page, "statusFilter", 0);

    // One run with the most output a run keeps (1 MiB per stream), opened in its task's detail dialog.
    ExecutionLog big = bench::sampleLog(runs);
    big.taskId = QStringLiteral("task-big");
    big.stdout.clear();
    while (big.stdout.size() < 1024 * 1024)
        big.stdout +=
            QStringLiteral("%1 rsync: sending incremental file list Documents/プロジェクト/file.txt\n")
                .arg(big.stdout.size(), 8);
    awaitTask(storage.saveLog(big));
    awaitTask(provider.reloadLogs());
    Task bigTask = tasks.first();
    bigTask.id = big.taskId;
    timer.restart();
    LogDetailDialog::show(&window, provider, bigTask, provider.logs().at(0));
    auto* dialog = window.findChild<LogDetailDialog*>();
    settle(*dialog);
    const double detail = milliseconds(timer);

    std::printf("runs: %d (logs.json %.1f MB)\n", runs,
                double(QFile(folder.path() + QStringLiteral("/logs.json")).size()) / 1e6);
    bench::printAnchors(anchors);
    std::printf("state holder loaded the runs: %.1f ms (%.1fx the raw read, %.2fx the DOM parse, %.2fx the walk)\n",
                loaded, loaded / anchors.read.milliseconds, loaded / anchors.parse.milliseconds,
                loaded / anchors.walk.milliseconds);
    std::printf("log page shown (chosen in the window): %.1f ms\n", shown);
    std::printf("log page built and painted anew: %.1f ms\n", built);
    std::printf(
        "filter one task: %.1f ms; failed only: %.1f ms; all tasks again: %.1f ms; all statuses: %.1f ms\n",
        oneTask, failed, allTasks, allStatus);
    std::printf("detail dialog with a 1 MiB output shown: %.1f ms\n", detail);
    const double peak = megabytes("VmHWM:");
    std::printf("resident memory with the page open: %.1f MB (peak %.1f MB: %.2fx the DOM parse's, %.2fx the "
                "walk's)\n",
                megabytes("VmRSS:"), peak, peak / anchors.parse.peakMegabytes, peak / anchors.walk.peakMegabytes);
    return 0;
}
