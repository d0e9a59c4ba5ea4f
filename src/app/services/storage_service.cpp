#include "services/storage_service.h"

#include "services/durable_file.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <coroutine>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvale {

namespace {

const QString kTasksFile = QStringLiteral("tasks.json");
const QString kSettingsFile = QStringLiteral("settings.json");
const QString kLogsFile = QStringLiteral("logs.json");
const QString kJournalFile = QStringLiteral("logs.journal");
const QString kRunSummaryFile = QStringLiteral("run_summary.json");
const QString kProfilesFile = QStringLiteral("ssh_profiles.json");
const QString kWatchFile = QStringLiteral("engine_watch.json");
// How long a batch of saved runs that opened during a burst waits for more before it is written.
constexpr std::chrono::milliseconds kBurstGathering{5};

// The element's name as the validation messages show it.
QString nameForMessage(const Json& element) {
    // Runs on elements that have not been fully checked, so it copes with a name of any type: a
    // missing or null one gives 不明, the number 12 gives "12".
    const auto it = element.find("name");
    if (it == element.end() || it->is_null())
        return QStringLiteral("不明");
    return it->is_string() ? json::text(it->get_ref<const std::string&>()) : json::text(it->dump());
}

// The first of the keys the element lacks.
std::optional<QString> firstMissingKey(const Json& element, std::initializer_list<const char*> keys) {
    // Only presence counts, so a key with a null value passes. The order of keys decides what is
    // reported: with id and command both missing, the answer is id.
    for (const char* key : keys)
        if (!element.contains(key))
            return QString::fromLatin1(key);
    return std::nullopt;
}

// The objects that are elements of arrays at the root of a file's object: as many as its tasks, unless
// the file is not a plain tasks file.
qsizetype objectsInRootArrays(QByteArrayView text) {
    qsizetype objects = 0;
    int depth = 0;
    json::visitOutsideStrings(text, [&](char c) {
        if (c == '{' && depth == 2)
            ++objects;
        if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
        return true;
    });
    return objects;
}

// Returns the reference it was given, so the caller must keep the parsed document in a variable
// while using the result.
const Json& requireObject(const Json& root) {
    if (!root.is_object())
        throw Error(QStringLiteral("ファイルのルートがJSONオブジェクトではありません。"));
    return root;
}

// A task id names its mirror file; one that is not a plain file name must never reach outside the folder.
bool isPlainFileName(const QString& id) {
    // "../x" fails on its slash, while "." and ".." need a test of their own. A NUL would cut the
    // path short in system calls.
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(QChar(0));
}

// Stored data is private; an existing folder keeps its modes, but its owner hears about them once, however
// many stores of the process open it.
void warnWhenReadableByOthers(const QString& folder) {
    static QMutex mutex;
    static QSet<QString> told;
    const QMutexLocker lock(&mutex);
    if (told.contains(folder))
        return;
    // Marked before the check, so a folder that passes now is not looked at again, even if its
    // modes change later.
    told.insert(folder);
    // Only the read bits count: 0755 leads to the warning, 0711 does not.
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)))
        printErr(QStringLiteral("データフォルダ %1 は他のユーザーから読み取れます（chmod 700 %1 で本人だけに制限できます）。")
                     .arg(folder));
}

} // namespace

StorageService::StorageService(QString dataDirectory)
    : m_dataDirectory(std::move(dataDirectory))
    , m_savedLogsReceiver(std::make_unique<QObject>())
    , m_settingsWatch(m_dataDirectory + u'/' + kSettingsFile) {}

StorageService::~StorageService() {
    // A batch still gathering is written now: its runs must not be lost with the store.
    postGatheringLogBatch();
    // Queued behind the pending jobs; the strand waits for it before the store goes away.
    m_logsStrand.post([this] {
        if (m_logStore && m_logStore->hasAppended())
            foldJournalOrSay();
    });
}

// Jobs of several strands get here through _getFile, hence the lock. After the first success the
// folder is not examined again; a failed creation leaves m_directoryReady false, so the next call
// tries anew.
QString StorageService::appSupportDirectory() {
    QMutexLocker lock(&m_directoryMutex);
    if (!m_directoryReady) {
        // Must be noted before makePrivateFolder, after which the folder exists either way. The
        // warning concerns only a folder that was already there.
        const bool existed = QFileInfo(m_dataDirectory).isDir();
        if (!durable::makePrivateFolder(m_dataDirectory))
            throw Error(QStringLiteral("データフォルダを作成できません: ") + m_dataDirectory);
        if (existed)
            warnWhenReadableByOthers(m_dataDirectory);
        m_directoryReady = true;
    }
    return m_dataDirectory;
}

void StorageService::removeLeftoverTemporaryFiles() {
    for (const QString& where : {m_dataDirectory, m_dataDirectory + QStringLiteral("/tasks")}) {
        QDir dir(where);
        // As the filter *.tmp.* would, without a wildcard pattern compiled at every start.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            if (name.contains(u".tmp.", Qt::CaseInsensitive) && !dir.remove(name))
                printErr(QStringLiteral("一時ファイルを削除できません: ") + dir.filePath(name));
    }
}

// Asking for a path creates the data folder when needed, so callers can write at once, but even a
// load may throw here.
QString StorageService::_getFile(const QString& name) { return appSupportDirectory() + u'/' + name; }

void StorageService::_writeAtomic(const QString& name, QByteArrayView text) { _writeAtomic(name, QList{text}); }

void StorageService::_writeAtomic(const QString& name, const QList<QByteArrayView>& pieces) {
    durable::replace(_getFile(name), pieces);
}

// No entry means that the last recorded load succeeded or that none has been recorded yet; the
// answer does not tell these apart.
std::optional<QString> StorageService::loadFailure(const QString& name) const {
    QMutexLocker lock(&m_failuresMutex);
    const auto it = m_loadFailures.constFind(name);
    return it == m_loadFailures.cend() ? std::nullopt : std::optional(*it);
}

void StorageService::recordLoad(const QString& name, const std::optional<QString>& failure) {
    QMutexLocker lock(&m_failuresMutex);
    if (failure)
        m_loadFailures.insert(name, *failure);
    else
        m_loadFailures.remove(name);
}

// ---- tasks.json and tasks/<id>.json

QCoro::Task<QList<Task>> StorageService::loadTasks() {
    co_return co_await m_tasksStrand.run([this] { return readTasks(); });
}

QCoro::Task<> StorageService::saveTasks(QList<Task> tasks) {
    // The job owns its copy of the list, because it may run after the caller has changed or
    // dropped its own.
    auto job = [this, tasks = std::move(tasks)] { writeTasks(tasks); };
    co_await m_tasksStrand.run(std::move(job));
}

QList<Task> StorageService::readTasks() {
    const QString path = _getFile(kTasksFile);
    if (!QFileInfo::exists(path))
        return {};
    try {
        return tasksOfFile(durable::readAll(path));
    } catch (const std::exception& error) {
        throw Error(QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ") + errorText(error));
    }
}

// Each element of the tasks array is made a Task as soon as the parser has it, and dropped from the tree: a
// file of many tasks never stands whole as a tree, many times its size. Its faults are told in the order a
// check of the whole tree would tell them: the root, then the first element of the wrong shape, then the
// first repeated id, then the first element that does not make a task. A repeated "tasks" key counts as
// the parser counts it: the last one.
QList<Task> StorageService::tasksOfFile(QByteArrayView text) {
    QList<Task> tasks;
    // Reserved whole: the memory a list grown by doubling gives back lies among the tasks and stays.
    tasks.reserve(objectsInRootArrays(text));
    std::unordered_set<std::string> ids;
    std::exception_ptr shapeFault, repeatedId, conversionFault;
    std::string rootKey;
    bool inTasks = false;
    const auto take = [&](const Json& element) {
        try {
            _validateTask(element);
        } catch (...) {
            if (!shapeFault)
                shapeFault = std::current_exception();
            return;
        }
        // An id names the task's schedule, its runs and its file: two tasks cannot share one.
        const Json& id = *element.find("id");
        if (id.is_string() && !ids.insert(id.get_ref<const std::string&>()).second && !repeatedId) {
            const QString text = json::text(id.get_ref<const std::string&>());
            repeatedId =
                std::make_exception_ptr(Error(QStringLiteral("タスクID \"%1\" が重複しています。").arg(text)));
        }
        try {
            tasks.append(Task::fromJson(element));
        } catch (...) {
            if (!conversionFault)
                conversionFault = std::current_exception();
        }
    };
    const auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (depth == 1 && event == Event::key) {
            rootKey = parsed.get<std::string>();
            if (rootKey == "tasks") {
                tasks.clear();
                ids.clear();
                shapeFault = repeatedId = conversionFault = nullptr;
            }
        } else if (depth == 1 && rootKey == "tasks" &&
                   (event == Event::array_start || event == Event::array_end)) {
            inTasks = event == Event::array_start;
        } else if (inTasks && depth == 2 &&
                   (event == Event::object_end || event == Event::array_end || event == Event::value)) {
            take(parsed);
            return false;
        }
        return true;
    };
    const Json parsed = json::parse(text, callback);
    const Json& root = requireObject(parsed);
    const auto array = root.find("tasks");
    if (array == root.end() || !array->is_array())
        throw Error(QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"));
    for (const std::exception_ptr& fault : {shapeFault, repeatedId, conversionFault})
        if (fault)
            std::rethrow_exception(fault);
    return tasks;
}

void StorageService::_validateTask(const Json& element) {
    if (!element.is_object())
        throw Error(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
    const auto missing = firstMissingKey(element, {"id", "name", "command", "scheduleType", "enabled",
                                                   "notifyMethod", "createdAt", "updatedAt"});
    if (missing)
        throw Error(QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。")
                        .arg(nameForMessage(element), *missing));
}

void StorageService::writeTasks(const QList<Task>& tasks) {
    Json array = Json::array();
    for (const Task& task : tasks)
        array.push_back(task.toJson());
    Json root = Json::object();
    // Loading neither requires nor compares this number.
    root["version"] = 1;
    root["tasks"] = std::move(array);
    _writeAtomic(kTasksFile, json::dump(root));
    // Comes after tasks.json, the only one of the two that loadTasks reads. Failures in here are
    // printed and not thrown, so the save counts as done once tasks.json is written.
    writeTaskMirrors(tasks);
}

void StorageService::writeTaskMirrors(const QList<Task>& tasks) {
    const QString failureLine = QStringLiteral("個別タスクファイルの保存に失敗しました: ");
    // Brings the folder in line with the list: stale files go first, then each task's file is
    // written if it differs. The first exception ends the pass, and the next save starts over with
    // the full list.
    try {
        const QString folder = _getFile(QStringLiteral("tasks"));
        if (!durable::makePrivateFolder(folder))
            throw Error(QStringLiteral("フォルダを作成できません: ") + folder);

        QSet<QString> ids;
        for (const Task& task : tasks)
            ids.insert(task.id);
        bool changed = false;
        const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            // abc.json stays while a task with the id abc exists. A file that matches no id is
            // deleted, also one put there by hand.
            if (ids.contains(entry.fileName().remove(QStringLiteral(".json"))))
                continue;
            if (!QFile::remove(entry.filePath()))
                throw Error(QStringLiteral("ファイルを削除できません: ") + entry.filePath());
            changed = true;
        }

        for (const Task& task : tasks) {
            // Skipped without an exception, so the tasks after it still get their files.
            if (!isPlainFileName(task.id)) {
                reportUnusableId(failureLine, task.id);
                continue;
            }
            // The call runs for every task, whatever changed holds; with changed ||
            // writeMirror(...) the files after the first change would not be written.
            changed |= writeMirror(folder + u'/' + task.id + QStringLiteral(".json"), json::dump(task.toJson()));
        }
        // The mirrors are replaced without a sync of their own. One sync of the folder follows the
        // whole pass, and a pass that changed nothing needs none.
        if (changed)
            durable::syncFolder(folder);
    } catch (const std::exception& error) {
        printOut(failureLine + errorText(error));
    }
}

// Each mirror is replaced whole like every other file; one whose content is already current is left alone,
// so a save costs the tasks that changed.
bool StorageService::writeMirror(const QString& path, const QByteArray& content) {
    QFile existing(path);
    // The size is compared first, so a file of another length is not read. A file that cannot be
    // opened counts as outdated and is written.
    if (existing.open(QIODevice::ReadOnly) && existing.size() == content.size() && existing.readAll() == content)
        return false;
    durable::replaceUnsynced(path, QList<QByteArrayView>{content});
    return true;
}

void StorageService::reportUnusableId(const QString& failureLine, const QString& id) {
    // Saves pass the whole list each time, so without this memory the same id would be reported at
    // every save. The set needs no lock because it is used within the jobs of m_tasksStrand.
    if (m_reportedIds.contains(id))
        return;
    m_reportedIds.insert(id);
    printOut(failureLine + QStringLiteral("タスクID \"%1\" はファイル名に使えません。").arg(id));
}

// ---- settings.json

// A burst of runs asks for the settings at once: those that ask while a read still waits for its turn share
// it. It begins after each of them asked, so it sees every change made before. Once it has ended, its
// outcome serves every later caller until a change of the file is noted, without a turn of the strand.
QCoro::Task<Settings> StorageService::loadSettings() {
    co_return co_await FileStrand::resultOf(settingsRead());
}

FileStrand::Pending<Settings> StorageService::settingsRead() {
    if (m_settingsWatch.takeChanges())
        ++m_settingsRead.changes;
    const std::shared_ptr<SettingsLoad>& last = m_settingsRead.last;
    if (last && (!last->begun || isCurrent(*last)))
        return last->pending;
    auto load = std::make_shared<SettingsLoad>();
    load->changesBefore = m_settingsRead.changes;
    load->pending = m_settingsStrand.start([this, load] {
        load->begun = true;
        const bool watched = m_settingsWatch.arm();
        Settings settings = readSettings();
        load->watched = watched; // not for a read that failed: a failure may pass
        return settings;
    });
    m_settingsRead.last = load;
    return load->pending;
}

// An ended read that was watched from before it began, with no change noted since it was asked for.
bool StorageService::isCurrent(const SettingsLoad& load) const {
    return load.pending.await_ready() && load.watched && load.changesBefore == m_settingsRead.changes;
}

QCoro::Task<> StorageService::saveSettings(Settings settings) {
    m_settingsRead.last.reset(); // a read asked for after the save comes after it
    auto job = [this, settings = std::move(settings)] { writeSettings(settings); };
    co_await m_settingsStrand.run(std::move(job));
}

// Every run asks for the settings: the file is parsed again only when its stamp says it changed, whoever
// changed it.
Settings StorageService::readSettings() {
    const QString path = _getFile(kSettingsFile);
    const std::optional<durable::Stamp> stamp = durable::stampOf(path);
    if (!stamp) {
        const Settings defaults = Settings::defaultSettings();
        writeSettings(defaults);
        return defaults;
    }
    if (m_settingsRead.parsed && m_settingsRead.parsed->stamp == *stamp)
        return m_settingsRead.parsed->settings;
    try {
        const Json parsed = json::parse(durable::readAll(path));
        const Json& root = requireObject(parsed);
        _validateSettings(root);
        const Settings settings = Settings::fromJson(root);
        m_logRetention = settings.logRetentionPerTask.value_or(0);
        // Taken before the read: a write during it changes the stamp, so the next run reads again.
        if (stamp->settled())
            m_settingsRead.parsed = ParsedSettings{*stamp, settings};
        else
            m_settingsRead.parsed.reset();
        return settings;
    } catch (const std::exception& error) {
        m_settingsRead.parsed.reset();
        throw Error(QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ") + errorText(error));
    }
}

void StorageService::_validateSettings(const Json& root) {
    const auto missing = firstMissingKey(root, {"version", "defaultNotifyMethod", "defaultTimeout", "launchAtLogin", "theme"});
    if (missing)
        throw Error(QStringLiteral("設定ファイルに必須項目 \"%1\" が存在しません。").arg(*missing));
    const Json& timeout = root["defaultTimeout"];
    // The parser holds non-negative integers as unsigned: 60 takes the first branch, -5 the
    // second, where it fails. 9223372036854775808 fits quint64 but not qint64, so the upper bound
    // refuses it. 1.5 is no integer and is refused as well.
    const bool inRange = timeout.is_number_unsigned()
                             ? timeout.get<quint64>() >= 1 && timeout.get<quint64>() <= quint64(LLONG_MAX)
                             : timeout.is_number_integer() && timeout.get<qint64>() >= 1;
    if (!inRange)
        throw Error(QStringLiteral("defaultTimeout の値は正の整数である必要があります。"));
    const Json& theme = root["theme"];
    if (!theme.is_string())
        json::failType("theme", "テキスト");
    if (theme != "dark" && theme != "light")
        throw Error(QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。"));
    // Optional, unlike the keys above, but a null value is not an array and is refused.
    const auto paths = root.find("customExecutionPaths");
    if (paths != root.end() && !paths->is_array())
        throw Error(QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。"));
}

void StorageService::writeSettings(const Settings& settings) {
    m_settingsRead.parsed.reset();
    _writeAtomic(kSettingsFile, json::dump(settings.toJson()));
    m_logRetention = settings.logRetentionPerTask.value_or(0);
}

// ---- engine_watch.json

QCoro::Task<WatchState> StorageService::loadWatchState() {
    co_return co_await m_watchStrand.run([this] {
        // The path lookup is inside the try as well, so even a data folder that cannot be created
        // gives an empty state here. Saving the state does throw.
        try {
            const QString path = _getFile(kWatchFile);
            if (!QFileInfo::exists(path))
                return WatchState();
            return WatchState::fromJson(json::parse(durable::readAll(path)));
        } catch (const std::exception&) {
            return WatchState(); // derived: rebuilt by the next save
        }
    });
}

QCoro::Task<> StorageService::saveWatchState(WatchState state) {
    auto job = [this, state = std::move(state)] { _writeAtomic(kWatchFile, json::dump(state.toJson())); };
    co_await m_watchStrand.run(std::move(job));
}

// ---- logs.json and logs.journal

QCoro::Task<QList<ExecutionLog>> StorageService::loadLogs() {
    co_return co_await m_logsStrand.run([this] { return readLogs().toList(); });
}

QCoro::Task<LogList> StorageService::loadLogList() {
    co_return co_await m_logsStrand.run([this] { return readLogs(); });
}

QCoro::Task<qsizetype> StorageService::checkLogs() {
    co_return co_await m_logsStrand.run([this] {
        const qsizetype count = logStore().checkedCount();
        recordLoad(kLogsFile, logStore().loadFailure());
        return count;
    });
}

QCoro::Task<> StorageService::readLogsOf(QString taskId, std::function<void()> begin,
                                         std::function<void(const ExecutionLog&)> add) {
    auto job = [this, taskId = std::move(taskId), begin = std::move(begin), add = std::move(add)] {
        logStore().forEachRunOf(taskId, begin, add);
        recordLoad(kLogsFile, logStore().loadFailure());
    };
    co_await m_logsStrand.run(std::move(job));
}

QCoro::Task<RunSummary> StorageService::loadRunSummary() {
    co_return co_await m_logsStrand.run([this] { return logStore().summary(); });
}

// The runs saved while no job has begun to write them: the first save posts the job, the others join it, so
// runs that end together share one write, one sync and one wakeup of their savers.
struct StorageService::LogBatch {
    QMutex mutex;
    QList<ExecutionLog> logs;   // guarded by mutex until the job takes them
    bool taken = false;         // guarded by mutex: the job has taken the logs, a later save starts a batch
    std::exception_ptr failure; // set by the job before it wakes the savers
    // The savers' thread only.
    bool stored = false;
    std::vector<std::coroutine_handle<>> savers;

    void resumeSavers() {
        stored = true;
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(savers, {});
        for (const std::coroutine_handle<> saver : waiting)
            saver.resume();
    }

    struct Stored {
        std::shared_ptr<LogBatch> batch;
        bool await_ready() const noexcept { return batch->stored; }
        void await_suspend(std::coroutine_handle<> saver) { batch->savers.push_back(saver); }
        void await_resume() const {
            if (batch->failure)
                std::rethrow_exception(batch->failure);
        }
    };
};

QCoro::Task<> StorageService::saveLog(ExecutionLog log) {
    // Named: GCC 12 destroys a temporary of a co_await expression twice.
    LogBatch::Stored stored{joinLogBatch(std::move(log))};
    co_await stored;
}

std::shared_ptr<StorageService::LogBatch> StorageService::joinLogBatch(ExecutionLog log) {
    if (m_openLogBatch) {
        const QMutexLocker lock(&m_openLogBatch->mutex);
        if (!m_openLogBatch->taken) {
            m_openLogBatch->logs.append(std::move(log));
            return m_openLogBatch;
        }
    }
    auto batch = std::make_shared<LogBatch>();
    batch->logs.append(std::move(log));
    // A batch opened while the one before is still being written is part of a burst of ends: it gathers a
    // moment longer, so the burst costs fewer syncs. A run that ends alone is written at once.
    const bool burst = m_openLogBatch && !m_openLogBatch->stored;
    m_openLogBatch = batch;
    if (burst)
        QTimer::singleShot(kBurstGathering, m_savedLogsReceiver.get(),
                           [this, batch] { postLogBatch(batch); });
    else
        postLogBatch(batch);
    return batch;
}

void StorageService::postLogBatch(const std::shared_ptr<LogBatch>& batch) {
    m_logsStrand.post([this, batch] { storeLogBatch(batch); });
}

// Queues the batch that gathers now, for a job that must come after every run saved so far; the gathering's
// own post then finds it written.
void StorageService::postGatheringLogBatch() {
    if (m_openLogBatch && !m_openLogBatch->stored)
        postLogBatch(m_openLogBatch);
}

// A job of the logs strand: appends the batch, queues a fold when one is due, and wakes the savers.
void StorageService::storeLogBatch(const std::shared_ptr<LogBatch>& batch) {
    QList<ExecutionLog> logs;
    {
        const QMutexLocker lock(&batch->mutex);
        if (batch->taken)
            return; // posted again, and written by the first job
        batch->taken = true;
        logs.swap(batch->logs);
    }
    try {
        logStore().append(logs);
        if (logStore().foldDue())
            m_logsStrand.post([this] { foldJournalOrSay(); });
    } catch (...) {
        batch->failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        m_savedLogsReceiver.get(), [batch] { batch->resumeSavers(); }, Qt::QueuedConnection);
}

QCoro::Task<> StorageService::foldLogJournal() {
    postGatheringLogBatch();
    co_await m_logsStrand.run([this] { logStore().fold(); });
}

QCoro::Task<> StorageService::clearLogs(std::optional<QString> taskId) {
    postGatheringLogBatch(); // a clear takes every run saved before it along
    auto job = [this, taskId = std::move(taskId)] { logStore().clear(taskId); };
    co_await m_logsStrand.run(std::move(job));
}

LogStore& StorageService::logStore() {
    if (!m_logStore)
        m_logStore.emplace(_getFile(kLogsFile), _getFile(kJournalFile), _getFile(kRunSummaryFile));
    const qint64 retention = m_logRetention;
    m_logStore->setRetention(retention > 0 ? std::optional(retention) : std::nullopt);
    return *m_logStore;
}

LogList StorageService::readLogs() {
    LogList logs = logStore().load();
    // Called after a good load too, which clears the failure of an earlier one.
    recordLoad(kLogsFile, logStore().loadFailure());
    return logs;
}

// A fold that fails leaves the runs in the journal; the next one takes them along.
void StorageService::foldJournalOrSay() {
    // The folds queued by saveLog and the destructor have nobody awaiting them, so the exception
    // ends here as a message.
    try {
        logStore().fold();
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログのジャーナルを logs.json に反映できませんでした: ") + errorText(error));
    }
}

// ---- ssh_profiles.json

QCoro::Task<QList<SshProfile>> StorageService::loadSshProfiles() {
    co_return co_await m_profilesStrand.run([this] { return readSshProfiles(); });
}

QCoro::Task<> StorageService::saveSshProfiles(QList<SshProfile> profiles) {
    auto job = [this, profiles = std::move(profiles)] { writeSshProfiles(profiles); };
    co_await m_profilesStrand.run(std::move(job));
}

// A damaged file is printed and recorded but gives an empty list, just like a missing one. Only
// loadFailure() tells the two cases apart.
QList<SshProfile> StorageService::readSshProfiles() {
    const QString path = _getFile(kProfilesFile);
    if (!QFileInfo::exists(path)) {
        recordLoad(kProfilesFile, std::nullopt);
        return {};
    }
    try {
        QList<SshProfile> profiles = decodeSshProfiles(durable::readAll(path));
        recordLoad(kProfilesFile, std::nullopt);
        return profiles;
    } catch (const std::exception& error) {
        recordLoad(kProfilesFile, errorText(error));
        printOut(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ") + errorText(error));
        return {};
    }
}

// Serves both loading and the check before a save, so both agree on what counts as damaged.
QList<SshProfile> StorageService::decodeSshProfiles(const QByteArray& bytes) {
    const Json parsed = json::parse(bytes);
    const Json& root = requireObject(parsed);
    _validateSshProfiles(root);
    QList<SshProfile> profiles;
    for (const Json& element : root["profiles"])
        profiles.append(SshProfile::fromJson(element));
    return profiles;
}

// A damaged file loads as an empty list, and the next save would overwrite the profiles still in
// it. So the old bytes are decoded once more before a save, and a file that fails is handed to
// keepAside with the reason.
void StorageService::keepAsideWhenDamaged(const QString& name, const std::function<void(const QByteArray&)>& decode) {
    const QString path = _getFile(name);
    if (!QFileInfo::exists(path))
        return;
    const QByteArray bytes = durable::readAll(path); // a read error fails the save: nothing is known about the file
    try {
        // The decoded result is dropped; only whether it throws matters.
        decode(bytes);
    } catch (const std::exception& error) {
        durable::keepAside(path, errorText(error));
    }
}

void StorageService::_validateSshProfiles(const Json& root) {
    const auto profiles = root.find("profiles");
    if (profiles == root.end() || !profiles->is_array())
        throw Error(QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。"));
    for (const Json& element : *profiles) {
        if (!element.is_object())
            throw Error(QStringLiteral("プロファイルデータが不正です。"));
        const auto missing = firstMissingKey(element, {"id", "name", "host", "port", "username", "authType"});
        if (missing)
            throw Error(QStringLiteral("プロファイル \"%1\" に必須項目 \"%2\" が存在しません。")
                            .arg(nameForMessage(element), *missing));
    }
}

void StorageService::writeSshProfiles(const QList<SshProfile>& profiles) {
    // Must come before _writeAtomic, which replaces the old content. If this step throws, nothing
    // is written.
    keepAsideWhenDamaged(kProfilesFile, [](const QByteArray& bytes) { decodeSshProfiles(bytes); });
    Json array = Json::array();
    for (const SshProfile& profile : profiles)
        array.push_back(profile.toJson());
    Json root = Json::object();
    root["version"] = 1;
    root["profiles"] = std::move(array);
    _writeAtomic(kProfilesFile, json::dump(root));
}

} // namespace orvale
