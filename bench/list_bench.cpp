// Measures what a person feels on the task page with a large data folder: the time from the data being
// loaded to the page drawn, the time from a keystroke in the search to the list drawn again, and resident
// memory before and after the page is built.
// Run by hand: list_bench [tasks] [logs] (default 10000 tasks, 100000 logs). Drawn offscreen.
#include "models/settings.h"
#include "models/task.h"
#include "providers/task_provider.h"
#include "sample_data.h"
#include "services/encryption_service.h"
#include "services/notification_service.h"
#include "services/scheduler_service.h"
#include "services/sleep_preventer.h"
#include "services/storage_service.h"
#include "services/tray_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/json.h"
#include "views/main_window.h"
#include "views/task_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace orvale;

namespace {

// The provider needs a tray to be built. This one's coroutine ends at once, so whatever the
// provider asks of it adds no desktop work to the measured times.
class QuietTray : public TrayService {
public:
    QCoro::Task<> setTrayIcon(bool) override { co_return; }
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Tasks with names, commands and tags to search, half of them run recently; runs spread over every task.
void writeDataFolder(const QString& folder, int taskCount, int logCount) {
    Json tasks = Json::array();
    // Indexes drive the mix by remainders: with 1000 tasks, every fifth is disabled, which leaves
    // 800 enabled, and each of the tags nas-0 to nas-9 is on 100 of them.
    for (int i = 0; i < taskCount; ++i) {
        Task task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.name = QStringLiteral("バックアップ %1 (%2)").arg(i).arg(i % 3 == 0 ? u"rsync" : u"tar");
        task.command = QStringLiteral("rsync -a ~/Documents/project-%1 /Volumes/NAS/backup/%1").arg(i);
        // The remainder keeps the minute field within 0 to 59: task 75 runs at 03:15.
        task.cronExpression = QStringLiteral("%1 3 * * *").arg(i % 60);
        task.enabled = i % 5 != 0;
        task.tags = {QStringLiteral("backup"), QStringLiteral("nas-%1").arg(i % 10)};
        task.notifyMethod = NotifyMethod::none;
        task.createdAt = DateTime(2025, 1, 1);
        task.updatedAt = task.createdAt;
        tasks.push_back(task.toJson());
    }
    writeFile(folder + QStringLiteral("/tasks.json"), json::dump(Json{{"version", 1}, {"tasks", tasks}}));
    // The array is put together as text, one log at a time, so no Json tree of all the logs is
    // held. The highest index comes first and index 0 gets no comma after it; zero logs give "[]".
    QByteArray logs("[");
    for (int i = logCount - 1; i >= 0; --i) {
        ExecutionLog log = bench::sampleLog(i);
        // Replaces the sample's own task id, which covers just 40 tasks. With the defaults each
        // task gets 100 runs. taskCount must not be zero when there are logs.
        log.taskId = QStringLiteral("task-%1").arg(i % taskCount);
        logs += json::dump(log.toJson());
        if (i > 0)
            logs += ',';
    }
    logs += ']';
    writeFile(folder + QStringLiteral("/logs.json"), logs);
    Settings settings;
    settings.preventSleep = false;
    settings.executeMissedTasksOnWake = false;
    writeFile(folder + QStringLiteral("/settings.json"), json::dump(settings.toJson()));
}

// Reads the kernel's figure in kB and divides by 1024: "VmRSS: 204800 kB" gives 200. Where /proc
// can't be read the result is 0.
double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

constexpr double kPageGoalMs = 300;
constexpr double kKeystrokeGoalMs = 30;

// Taken from nanoseconds to keep the fractions that whole milliseconds would lose.
double millisecondsSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Until the state holder has not changed for half a second (at most ten seconds).
void waitUntilQuiet(TaskProvider& provider) {
    QElapsedTimer sinceChange;
    sinceChange.start();
    const QMetaObject::Connection restart =
        QObject::connect(&provider, &TaskProvider::changed, [&sinceChange] { sinceChange.restart(); });
    QElapsedTimer total;
    total.start();
    while (sinceChange.elapsed() < 500 && total.elapsed() < 10000)
        QTest::qWait(20);
    QObject::disconnect(restart);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVALE_QUIET", "1");
    QApplication app(argc, argv);
    const int taskCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int logCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    QDir().mkpath(folder);
    writeDataFolder(folder, taskCount, logCount);
    EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
    Theme::apply(app, colorSchemeFor(true));

    StorageService storage(folder);
    NotificationService notifications(true, nullptr, nullptr);
    SleepPreventer sleepPreventer;
    SchedulerService scheduler(storage, notifications, sleepPreventer);
    QuietTray tray;
    TaskProvider provider(storage, scheduler, tray);
    awaitTask(scheduler.initScheduler());
    awaitTask(provider.loadInitialData());
    const double dataMegabytes = residentMegabytes();

    // From the data in memory to the page built, laid out and drawn once.
    QElapsedTimer page;
    page.start();
    MainWindow window;
    auto* view = new TaskListView(provider);
    window.setContent(view);
    window.resize(1200, 850);
    window.show();
    QCoreApplication::processEvents();
    window.grab();
    const double pageMs = millisecondsSince(page);
    const double pageMegabytes = residentMegabytes();

    // The start's background work (the check of the tasks' histories) tells the page when it ends; typing
    // starts after that, so a keystroke is timed alone. What such a change costs is timed below.
    waitUntilQuiet(provider);

    // Each keystroke until the list is drawn again, under the first filter (the enabled tasks).
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    std::vector<double> keystrokes;
    for (const QString& text :
         {QStringLiteral("nas-1"), QStringLiteral("\b\b\b\b\b"), QStringLiteral("rsync 9")}) {
        for (const QChar c : text) {
            QElapsedTimer key;
            key.start();
            if (c == u'\b')
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                QTest::keyClick(search, c.toLatin1());
            QCoreApplication::processEvents();
            window.grab();
            keystrokes.push_back(millisecondsSince(key));
        }
    }
    // A change of the state holder (a run starts or ends, a task is saved) until the list is drawn again.
    search->clear();
    QCoreApplication::processEvents();
    double changeWorst = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer change;
        change.start();
        Q_EMIT provider.changed();
        QCoreApplication::processEvents();
        window.grab();
        changeWorst = std::max(changeWorst, millisecondsSince(change));
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    const double mean =
        std::accumulate(keystrokes.begin(), keystrokes.end(), 0.0) / double(keystrokes.size());

    const double worst = keystrokes.back();
    std::printf("list_bench: %d tasks, %d logs\n", taskCount, logCount);
    std::printf("  page ready after the data:  %.1f ms (goal 300 ms: %s)\n", pageMs,
                pageMs <= kPageGoalMs ? "met" : "MISSED");
    std::printf("  search keystroke to drawn:  mean %.1f ms, median %.1f ms, worst %.1f ms over %zu keys "
                "(goal: worst %.0f ms at 10,000 tasks: %s)\n",
                mean, keystrokes[keystrokes.size() / 2], worst, keystrokes.size(), kKeystrokeGoalMs,
                worst <= kKeystrokeGoalMs ? "met" : "MISSED");
    std::printf("  a data change to drawn:     worst %.1f ms over 3 (no goal)\n", changeWorst);
    std::printf("  resident memory:            %.0f MB with the data loaded, %.0f MB with the page shown\n",
                dataMegabytes, pageMegabytes);
    return 0;
}
