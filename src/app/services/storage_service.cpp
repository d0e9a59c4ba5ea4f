#include "services/storage_service.h"

#include "utils/console.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <simdjson.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace orvale {

namespace {

const QString kTasksFile = QStringLiteral("tasks.json");
const QString kSettingsFile = QStringLiteral("settings.json");
const QString kLogsFile = QStringLiteral("logs.json");
const QString kProfilesFile = QStringLiteral("ssh_profiles.json");

QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1: %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("ファイルを読み込めません: %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// Flushes a file's data to the disk itself, not only to the drive's cache where the platform allows it.
bool syncDescriptor(int fd) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
#endif
    return ::fsync(fd) == 0;
}

// Writes the pieces one after another, as few system calls as the platform allows.
void writeAll(int fd, const QList<QByteArrayView>& pieces, const QString& path) {
    std::vector<iovec> vectors;
    vectors.reserve(size_t(pieces.size()));
    for (const QByteArrayView piece : pieces)
        if (!piece.isEmpty())
            vectors.push_back({const_cast<char*>(piece.data()), size_t(piece.size())});
    std::size_t next = 0;
    while (next < vectors.size()) {
        const int count = int(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        ssize_t written = ::writev(fd, vectors.data() + next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Error(systemError(QStringLiteral("ファイルの書き込みに失敗しました"), path));
        for (; next < vectors.size() && written >= ssize_t(vectors[next].iov_len); ++next)
            written -= ssize_t(vectors[next].iov_len);
        if (written > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
            vectors[next].iov_len -= size_t(written);
        }
    }
}

// Writes and syncs a whole file, replacing its content.
void writeSynced(const QString& path, const QList<QByteArrayView>& pieces) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error(systemError(QStringLiteral("ファイルを作成できません"), path));
    try {
        writeAll(fd, pieces, path);
        if (!syncDescriptor(fd))
            throw Error(systemError(QStringLiteral("ファイルをディスクに同期できません"), path));
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw Error(systemError(QStringLiteral("ファイルの書き込みに失敗しました"), path));
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(systemError(QStringLiteral("フォルダを開けません"), folder));
    const bool synced = syncDescriptor(fd);
    ::close(fd);
    if (!synced)
        throw Error(systemError(QStringLiteral("フォルダをディスクに同期できません"), folder));
}

// Only a compact array may have new entries written in front of it; whitespace outside strings means it is not.
bool isCompactArray(QByteArrayView bytes) {
    if (bytes.size() < 2 || bytes.front() != '[' || bytes.back() != ']')
        return false;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return false;
        }
    }
    return true;
}

QByteArray encodeLogs(const QList<ExecutionLog>& logs) {
    QByteArray bytes("[");
    for (const ExecutionLog& log : logs) {
        if (bytes.size() > 1)
            bytes.append(',');
        bytes.append(json::dump(log.toJson()));
    }
    bytes.append(']');
    return bytes;
}

// The element's name as the validation messages show it.
QString nameForMessage(const Json& element) {
    const auto it = element.find("name");
    if (it == element.end() || it->is_null())
        return QStringLiteral("不明");
    return it->is_string() ? json::text(it->get_ref<const std::string&>()) : json::text(it->dump());
}

// The first of the keys the element lacks.
std::optional<QString> firstMissingKey(const Json& element, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!element.contains(key))
            return QString::fromLatin1(key);
    return std::nullopt;
}

Json requireObject(const Json& root) {
    if (!root.is_object())
        throw Error(QStringLiteral("ファイルのルートがJSONオブジェクトではありません。"));
    return root;
}

// A task id names its mirror file; one that is not a plain file name must never reach outside the folder.
bool isPlainFileName(const QString& id) {
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(QChar(0));
}

} // namespace

StorageService::StorageService(QString dataDirectory) : m_dataDirectory(std::move(dataDirectory)) {}

QString StorageService::appSupportDirectory() {
    QMutexLocker lock(&m_directoryMutex);
    if (!m_directoryReady) {
        if (!QDir().mkpath(m_dataDirectory))
            throw Error(QStringLiteral("データフォルダを作成できません: ") + m_dataDirectory);
        m_directoryReady = true;
    }
    return m_dataDirectory;
}

QString StorageService::_getFile(const QString& name) { return appSupportDirectory() + u'/' + name; }

void StorageService::_writeAtomic(const QString& name, QByteArrayView text) { _writeAtomic(name, QList{text}); }

void StorageService::_writeAtomic(const QString& name, const QList<QByteArrayView>& pieces) {
    const QString path = _getFile(name);
    const QString temporary = path + QStringLiteral(".tmp");
    writeSynced(temporary, pieces);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        throw Error(systemError(QStringLiteral("ファイルを置き換えられません"), path));
    syncFolder(appSupportDirectory());
}

// ---- tasks.json and tasks/<id>.json

QCoro::Task<QList<Task>> StorageService::loadTasks() {
    co_return co_await m_tasksStrand.run([this] { return readTasks(); });
}

QCoro::Task<> StorageService::saveTasks(QList<Task> tasks) {
    auto job = [this, tasks = std::move(tasks)] { writeTasks(tasks); };
    co_await m_tasksStrand.run(std::move(job));
}

QList<Task> StorageService::readTasks() {
    const QString path = _getFile(kTasksFile);
    if (!QFileInfo::exists(path))
        return {};
    try {
        const Json root = requireObject(json::parse(readWholeFile(path)));
        _validateTasks(root);
        QList<Task> tasks;
        for (const Json& element : root["tasks"])
            tasks.append(Task::fromJson(element));
        return tasks;
    } catch (const std::exception& error) {
        throw Error(QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ") + errorText(error));
    }
}

void StorageService::_validateTasks(const Json& root) {
    const auto tasks = root.find("tasks");
    if (tasks == root.end() || !tasks->is_array())
        throw Error(QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"));
    for (const Json& element : *tasks) {
        if (!element.is_object())
            throw Error(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
        const auto missing = firstMissingKey(element, {"id", "name", "command", "scheduleType", "enabled",
                                                       "notifyMethod", "createdAt", "updatedAt"});
        if (missing)
            throw Error(QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。")
                            .arg(nameForMessage(element), *missing));
    }
}

void StorageService::writeTasks(const QList<Task>& tasks) {
    Json array = Json::array();
    for (const Task& task : tasks)
        array.push_back(task.toJson());
    Json root = Json::object();
    root["version"] = 1;
    root["tasks"] = std::move(array);
    _writeAtomic(kTasksFile, json::dump(root));
    writeTaskMirrors(tasks);
}

void StorageService::writeTaskMirrors(const QList<Task>& tasks) {
    const QString failureLine = QStringLiteral("個別タスクファイルの保存に失敗しました: ");
    try {
        const QString folder = _getFile(QStringLiteral("tasks"));
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("フォルダを作成できません: ") + folder);

        QSet<QString> ids;
        for (const Task& task : tasks)
            ids.insert(task.id);
        const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (ids.contains(entry.fileName().remove(QStringLiteral(".json"))))
                continue;
            if (!QFile::remove(entry.filePath()))
                throw Error(QStringLiteral("ファイルを削除できません: ") + entry.filePath());
        }

        for (const Task& task : tasks) {
            if (!isPlainFileName(task.id)) {
                printOut(failureLine + QStringLiteral("タスクID \"%1\" はファイル名に使えません。").arg(task.id));
                continue;
            }
            const QString path = folder + u'/' + task.id + QStringLiteral(".json");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json::dump(task.toJson())) < 0 ||
                !file.flush())
                throw Error(QStringLiteral("ファイルを書き込めません: %1: %2").arg(path, file.errorString()));
        }
    } catch (const std::exception& error) {
        printOut(failureLine + errorText(error));
    }
}

// ---- settings.json

QCoro::Task<Settings> StorageService::loadSettings() {
    co_return co_await m_settingsStrand.run([this] { return readSettings(); });
}

QCoro::Task<> StorageService::saveSettings(Settings settings) {
    auto job = [this, settings = std::move(settings)] { writeSettings(settings); };
    co_await m_settingsStrand.run(std::move(job));
}

Settings StorageService::readSettings() {
    const QString path = _getFile(kSettingsFile);
    if (!QFileInfo::exists(path)) {
        const Settings defaults = Settings::defaultSettings();
        writeSettings(defaults);
        return defaults;
    }
    try {
        const Json root = requireObject(json::parse(readWholeFile(path)));
        _validateSettings(root);
        return Settings::fromJson(root);
    } catch (const std::exception& error) {
        throw Error(QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ") + errorText(error));
    }
}

void StorageService::_validateSettings(const Json& root) {
    const auto missing = firstMissingKey(root, {"version", "defaultNotifyMethod", "defaultTimeout", "launchAtLogin", "theme"});
    if (missing)
        throw Error(QStringLiteral("設定ファイルに必須項目 \"%1\" が存在しません。").arg(*missing));
    const Json& timeout = root["defaultTimeout"];
    if (!timeout.is_number_integer() || (timeout.is_number_unsigned() ? timeout.get<quint64>() < 1 : timeout.get<qint64>() < 1))
        throw Error(QStringLiteral("defaultTimeout の値は正の整数である必要があります。"));
    const Json& theme = root["theme"];
    if (!theme.is_string())
        json::failType("theme", "テキスト");
    if (theme != "dark" && theme != "light")
        throw Error(QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。"));
    const auto paths = root.find("customExecutionPaths");
    if (paths != root.end() && !paths->is_array())
        throw Error(QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。"));
}

void StorageService::writeSettings(const Settings& settings) {
    _writeAtomic(kSettingsFile, json::dump(settings.toJson()));
}

// ---- logs.json

QCoro::Task<QList<ExecutionLog>> StorageService::loadLogs() {
    co_return co_await m_logsStrand.run([this] { return readLogs(); });
}

QCoro::Task<> StorageService::saveLog(ExecutionLog log) {
    auto job = [this, log = std::move(log)] { prependLog(log); };
    co_await m_logsStrand.run(std::move(job));
}

QCoro::Task<> StorageService::clearLogs(std::optional<QString> taskId) {
    auto job = [this, taskId = std::move(taskId)] { removeLogs(taskId); };
    co_await m_logsStrand.run(std::move(job));
}

QList<ExecutionLog> StorageService::readLogs() {
    const QString path = _getFile(kLogsFile);
    if (!QFileInfo::exists(path)) {
        m_logCache.reset();
        return {};
    }
    const auto stamp = stampOf(path);
    if (stamp && m_logCache && m_logCache->stamp == *stamp)
        return m_logCache->logs;
    try {
        QByteArray bytes = readWholeFile(path);
        // The parser reads a little past the end of the text; the reserve makes that memory ours.
        bytes.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (const auto error = parser.parse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), false).get(root))
            throw Error(QString::fromUtf8(simdjson::error_message(error)));
        simdjson::dom::array array;
        if (root.get_array().get(array))
            throw Error(QStringLiteral("ファイルのルートがJSON配列ではありません。"));
        _validateLogs(array);
        QList<ExecutionLog> logs;
        logs.reserve(qsizetype(array.size()));
        for (const simdjson::dom::element element : array) {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            logs.append(ExecutionLog::fromJson(json::DomObject(object)));
        }
        m_logCache.reset();
        if (stamp)
            m_logCache = LogCache{*stamp, logs, isCompactArray(bytes) ? std::optional(LogText{bytes, {}}) : std::nullopt};
        return logs;
    } catch (const std::exception& error) {
        m_logCache.reset();
        printErr(QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ") + errorText(error));
        return {};
    }
}

void StorageService::_validateLogs(const simdjson::dom::array& array) {
    for (const simdjson::dom::element element : array) {
        simdjson::dom::object object;
        if (element.get_object().get(object))
            throw Error(QStringLiteral("ログデータが正しいJSONオブジェクトではありません。"));
        for (const char* key : {"id", "taskId", "startedAt", "stdout", "stderr", "status"})
            if (object.at_key(key).error() == simdjson::NO_SUCH_FIELD)
                throw Error(QStringLiteral("ログ項目に必須フィールド \"%1\" が不足しています。").arg(QString::fromLatin1(key)));
    }
}

void StorageService::prependLog(const ExecutionLog& log) {
    QList<ExecutionLog> logs = readLogs();
    std::optional<LogText> text;
    if (m_logCache)
        text = std::move(m_logCache->text);
    m_logCache.reset(); // the list is ours alone now, so the prepend does not copy it
    logs.prepend(log);
    if (text)
        text->newer.prepend(json::dump(log.toJson()));
    else
        text = LogText{encodeLogs(logs), {}};
    writeLogs(std::move(logs), std::move(*text));
}

void StorageService::removeLogs(const std::optional<QString>& taskId) {
    QList<ExecutionLog> logs;
    if (taskId) {
        logs = readLogs();
        logs.removeIf([&](const ExecutionLog& log) { return log.taskId == *taskId; });
    }
    LogText text{encodeLogs(logs), {}};
    writeLogs(std::move(logs), std::move(text));
}

void StorageService::writeLogs(QList<ExecutionLog> logs, LogText text) {
    m_logCache.reset();
    _writeAtomic(kLogsFile, text.pieces());
    if (const auto stamp = stampOf(_getFile(kLogsFile)))
        m_logCache = LogCache{*stamp, std::move(logs), std::move(text)};
}

QList<QByteArrayView> StorageService::LogText::pieces() const {
    QList<QByteArrayView> pieces;
    pieces.reserve(newer.size() * 2 + 3);
    pieces.append("[");
    for (const QByteArray& entry : newer) {
        if (pieces.size() > 1)
            pieces.append(",");
        pieces.append(entry);
    }
    const QByteArrayView older = QByteArrayView(base).sliced(1, base.size() - 2);
    if (!older.isEmpty()) {
        if (pieces.size() > 1)
            pieces.append(",");
        pieces.append(older);
    }
    pieces.append("]");
    return pieces;
}

std::optional<StorageService::FileStamp> StorageService::stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
#ifdef __APPLE__
    const auto& modified = info.st_mtimespec;
#else
    const auto& modified = info.st_mtim;
#endif
    return FileStamp{quint64(info.st_ino), qint64(info.st_size),
                     qint64(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec};
}

// ---- ssh_profiles.json

QCoro::Task<QList<SshProfile>> StorageService::loadSshProfiles() {
    co_return co_await m_profilesStrand.run([this] { return readSshProfiles(); });
}

QCoro::Task<> StorageService::saveSshProfiles(QList<SshProfile> profiles) {
    auto job = [this, profiles = std::move(profiles)] { writeSshProfiles(profiles); };
    co_await m_profilesStrand.run(std::move(job));
}

QList<SshProfile> StorageService::readSshProfiles() {
    const QString path = _getFile(kProfilesFile);
    if (!QFileInfo::exists(path))
        return {};
    try {
        const Json root = requireObject(json::parse(readWholeFile(path)));
        _validateSshProfiles(root);
        QList<SshProfile> profiles;
        for (const Json& element : root["profiles"])
            profiles.append(SshProfile::fromJson(element));
        return profiles;
    } catch (const std::exception& error) {
        printOut(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ") + errorText(error));
        return {};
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
    Json array = Json::array();
    for (const SshProfile& profile : profiles)
        array.push_back(profile.toJson());
    Json root = Json::object();
    root["version"] = 1;
    root["profiles"] = std::move(array);
    _writeAtomic(kProfilesFile, json::dump(root));
}

} // namespace orvale
