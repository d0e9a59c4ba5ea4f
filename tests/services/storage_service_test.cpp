/*
 * Runs the storage layer against a real temporary folder and checks what it leaves on disk: exact
 * bytes, file names, modes, error texts and console lines. Tests plant content with writeFile or
 * through a save, await the storage's coroutines with awaitTask, then compare the files and the
 * reloaded values. Runs travel in two steps, which many log tests depend on: saveLog appends a
 * line to logs.journal, and foldLogJournal merges those lines into logs.json and removes the
 * journal. A second StorageService on the same folder stands for a restart or another process,
 * since it starts without anything the first one remembers. Stored tasks and settings that cannot
 * be used make a load fail, while unusable logs, watch state and SSH profiles load as empty.
 */
#include "services/storage_service.h"

#include "services/log_store.h"

#include "fixtures/await_task.h"
#include "fixtures/address_space.h"
#include "fixtures/test_files.h"
#include "utils/error.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::readFile;
using orvale::test::writeFile;

namespace {

// Fixed times make two calls with the same arguments compare equal and dump to the same bytes, so
// tests can rebuild an expected file from scratch. Fields not set here keep their defaults, and
// some tests search the dump for those defaults, such as "retryCount":0,"retryInterval":0 and
// "workingDir":null.
Task storedTask(const QString& id, const QString& name) {
    Task task;
    task.id = id;
    task.name = name;
    task.command = QStringLiteral("echo ") + name;
    task.cronExpression = QStringLiteral("*/5 * * * *");
    task.createdAt = DateTime(2025, 1, 1, 8);
    task.updatedAt = DateTime(2025, 1, 1, 8);
    return task;
}

// The logs share one start and one end time, so the order a test expects comes from the order of
// saving and not from the times. Only the id, the task id and the output made from the id differ.
ExecutionLog storedLog(const QString& id, const QString& taskId) {
    ExecutionLog log;
    log.id = id;
    log.taskId = taskId;
    log.startedAt = DateTime(2025, 1, 31, 9);
    log.finishedAt = DateTime(2025, 1, 31, 9, 0, 1);
    log.exitCode = 0;
    log.stdout = QStringLiteral("ok ") + id;
    log.status = ExecutionStatus::success;
    return log;
}

// The journal lines of these logs, as saveLog appends them.
QByteArray makeLogLines(const QStringList& ids) {
    // The task id is fixed to "t", so these bytes match a journal only when its runs were saved
    // for that task. The lines stand in the order given, oldest first, the reverse of what a load
    // returns.
    QByteArray lines;
    for (const QString& id : ids)
        lines += QByteArray::fromStdString(storedLog(id, QStringLiteral("t")).toJson().dump()) + '\n';
    return lines;
}

// Keeps the order of the list, so one comparison checks both which runs are there and how they are
// sorted.
QStringList idsOf(const QList<ExecutionLog>& logs) {
    QStringList ids;
    for (const auto& log : logs)
        ids.append(log.id);
    return ids;
}

// The message a failed coroutine carries, or empty when it did not fail.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    // Only Error is turned into a message. Another exception type passes through and fails the
    // calling test, so a wrong kind of failure is not taken for an expected one.
    try {
        awaitTask(std::move(task));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// Returns the permission bits together with the setuid, setgid and sticky bits, or -1 when the
// path cannot be examined. As -1 equals no mode, a missing file fails the comparison instead of
// passing unnoticed. stat follows links, so a link reports the mode of its target.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Every write of this process past the limit fails with "file too large" while this lives.
class FileSizeLimit {
public:
    // The limit belongs to the whole process, other threads included, so it also reaches writes
    // made on worker threads. Keep its scope tight: anything else that writes to a regular file
    // meanwhile is limited too.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going past the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
        // write returns an error that the code under test can report. This has to come before the
        // limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the old values so that only the soft limit changes. An unprivileged process
        // may raise its soft limit back up to the hard one, but could not raise a lowered hard
        // limit again.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes up before the signal gets its old handler
    // back, so at no moment can a long write meet the low limit with the default, deadly action in
    // place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The values found at construction, put back by the destructor. Nested instances therefore
    // work as long as they end in reverse order, which scopes ensure.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// googletest builds a new fixture for each test, so every test starts with its own empty root and
// a storage that remembers nothing. The data folder lies one level below the root, which leaves
// room beside it for files that the storage must not touch.
class StorageServiceTest : public ::testing::Test {
protected:
    // An empty name gives the data folder itself, with a trailing slash; a name such as
    // "tasks/a.json" reaches into a subfolder.
    QString path(const QString& name) const { return m_root.path() + QStringLiteral("/data/") + name; }
    // Reads logs.json without the storage, so runs that are still only in the journal do not show
    // up. That is how tests tell a folded run from one that has merely been appended. A missing or
    // broken file makes the parser throw.
    QList<ExecutionLog> parsedLogFile() const {
        QList<ExecutionLog> logs;
        for (const Json& element : Json::parse(readFile(path(QStringLiteral("logs.json"))).toStdString()))
            logs.append(ExecutionLog::fromJson(element));
        return logs;
    }
    // Hidden entries are listed too, so a leftover temporary file cannot escape a check by
    // starting with a dot.
    QStringList dataFolder() const { return QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name); }
    // Sorted by name and not by the order of the saved tasks. Comparing the whole listing also
    // catches stray and temporary files, not only missing mirrors.
    QStringList taskFolder() const { return QDir(path(QStringLiteral("tasks"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name); }

    // The data folder made by the storage, as the program makes it, before a test writes into it.
    void SetUp() override { m_storage.appSupportDirectory(); }

    // Must stay declared before m_storage: the storage takes its path from it, and members are
    // destroyed in reverse order, so the folder still exists while the storage shuts down and
    // folds a journal it wrote.
    QTemporaryDir m_root;
    StorageService m_storage{m_root.path() + QStringLiteral("/data")};
};

// ---- tasks

TEST_F(StorageServiceTest, missingTaskFileLoadsEmptyAndTheFirstSaveCreatesBothForms) {
    // Loading alone must not create the file. Settings behave differently: their first load writes
    // the defaults.
    EXPECT_TRUE(awaitTask(m_storage.loadTasks()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tasks.json"))));

    // The ids are deliberately not in alphabetical order. tasks.json has to keep the order of the
    // list, so "b-id" comes first there, while the listing of the mirror folder is sorted and
    // starts with "a-id.json".
    const QList<Task> tasks = {storedTask(QStringLiteral("b-id"), QStringLiteral("二番")),
                               storedTask(QStringLiteral("a-id"), QStringLiteral("一番"))};
    awaitTask(m_storage.saveTasks(tasks));

    const QByteArray file = readFile(path(QStringLiteral("tasks.json")));
    EXPECT_TRUE(file.startsWith(R"({"version":1,"tasks":[{"id":"b-id")")) << file.constData();
    EXPECT_FALSE(file.contains('\n'));
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("a-id.json"), QStringLiteral("b-id.json")}));
    // A mirror file holds the bare task object, without the version and list around it that
    // tasks.json has.
    EXPECT_EQ(readFile(path(QStringLiteral("tasks/a-id.json"))), QByteArray::fromStdString(tasks[1].toJson().dump()));
    EXPECT_EQ(awaitTask(m_storage.loadTasks()), tasks);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tasks.json.tmp"))));
}

TEST_F(StorageServiceTest, unusableTaskFilesFailWithTheLoadMessageAndStayUntouched) {
    const QString prefix = QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ");
    // An object left open on purpose: it lacks updatedAt and the closing brace, and each case
    // appends its own ending. It already contains keys such as "enabled":true, so a case that adds
    // "enabled":"yes" relies on the later of two equal keys counting.
    const QByteArray task = R"({"id":"x","name":"日次","command":"true","scheduleType":"cron","enabled":true,)"
                            R"("notifyMethod":"system","createdAt":"2025-01-01T00:00:00.000")";
    const QByteArray good = task + R"(,"updatedAt":"2025-01-01"})";
    // The order in which faults are told is part of the contract. A missing key in the third task
    // wins over the id shared by the first two, and a shared id wins over a wrongly typed
    // "enabled" in the first task. With the key "tasks" given twice, the second value decides: [1]
    // followed by {} is reported as a bad root format, not as a bad element.
    const struct {
        QByteArray content;
        QString message; // what follows the prefix; empty: only the prefix is checked
    } cases[] = {
        {R"({"version":1,"tasks":{}})", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。")},
        {R"({"version":1})", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。")},
        {R"({"tasks":[1]})", QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。")},
        {R"({"tasks":[)" + task + "}]}", QStringLiteral("タスク \"日次\" に必須項目 \"updatedAt\" が存在しません。")},
        {R"({"tasks":[{"command":"x"}]})", QStringLiteral("タスク \"不明\" に必須項目 \"id\" が存在しません。")},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","enabled":"yes"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","scheduleType":"hourly"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"someday"}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","retryCount":1.5}]})", {}},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","encryptedEnv":{"K":1}}]})", {}},
        // Read one element at a time, the faults are still told in the order of a check of the whole file.
        {R"({"tasks":[)" + good + "," + good + R"(,{"command":"x"}]})",
         QStringLiteral("タスク \"不明\" に必須項目 \"id\" が存在しません。")},
        {R"({"tasks":[)" + task + R"(,"updatedAt":"2025-01-01","enabled":"yes"},)" + good + "," + good + "]}",
         QStringLiteral("タスクID \"x\" が重複しています。")},
        {R"({"tasks":[1],"tasks":{}})", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。")},
        {R"({"tasks":[1],"tasks":[{"command":"x"}]})",
         QStringLiteral("タスク \"不明\" に必須項目 \"id\" が存在しません。")},
        {R"([])", {}},
        {R"({"tasks":[)", {}},
        {"{\"tasks\":[],\"x\":\"\xff\xfe\"}", {}},
    };
    // One storage reads all the cases in turn, so a failed load must leave nothing behind that
    // colours the next one.
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("tasks.json")), c.content);
        const QString message = failureOf(m_storage.loadTasks());
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
        // Even where no exact text is demanded, some detail has to follow the prefix.
        EXPECT_GT(message.size(), prefix.size()) << c.content.constData();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, prefix + c.message);
        }
        // A load that fails must leave the user's file byte for byte as it was, so that it can
        // still be repaired by hand.
        EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), c.content);
    }
}

// Three loose forms are read: a space in place of the "T", a trailing "Z", and a single digit of
// fraction. Saving writes the stored form with three digits, so ".5" comes back as ".500".
TEST_F(StorageServiceTest, lenientTimesAreReadAndWrittenBackInTheStoredForm) {
    writeFile(path(QStringLiteral("tasks.json")),
              R"({"tasks":[{"id":"x","name":"n","command":"c","scheduleType":"once","enabled":true,)"
              R"("notifyMethod":"none","runAt":"2025-01-31 09:00:00","createdAt":"2025-01-01T00:00:00Z",)"
              R"("updatedAt":"2025-01-01T00:00:00.5"}]})");
    const QList<Task> tasks = awaitTask(m_storage.loadTasks());
    ASSERT_EQ(tasks.size(), 1);
    // The key is absent from the file, so the value comes from the default.
    EXPECT_EQ(tasks[0].runTarget, u"local");
    awaitTask(m_storage.saveTasks(tasks));
    const QByteArray file = readFile(path(QStringLiteral("tasks.json")));
    EXPECT_TRUE(file.contains(R"("runAt":"2025-01-31T09:00:00.000")")) << file.constData();
    EXPECT_TRUE(file.contains(R"("updatedAt":"2025-01-01T00:00:00.500")")) << file.constData();
}

TEST_F(StorageServiceTest, mirrorFolderFollowsTheSavedList) {
    awaitTask(m_storage.saveTasks({storedTask(QStringLiteral("keep"), QStringLiteral("k")),
                                   storedTask(QStringLiteral("gone"), QStringLiteral("g"))}));
    // Two kinds of stranger in the mirror folder: a plain file, which the next save removes, and a
    // subfolder, which it has to leave alone with everything in it.
    writeFile(path(QStringLiteral("tasks/notes.txt")), "stray");
    writeFile(path(QStringLiteral("tasks/sub/inner.json")), "{}");

    awaitTask(m_storage.saveTasks({storedTask(QStringLiteral("keep"), QStringLiteral("k"))}));
    // gone.json disappears because its task left the list, and notes.txt because it belongs to no
    // task in the list.
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("keep.json"), QStringLiteral("sub")}));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("tasks/sub/inner.json"))));

    // An empty list is a valid state to save: tasks.json is written with an empty array, not
    // deleted, and the last mirror goes.
    awaitTask(m_storage.saveTasks({}));
    EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), R"({"version":1,"tasks":[]})");
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("sub")}));
}

TEST_F(StorageServiceTest, idsThatAreNoPlainFileNameNeverReachOutsideTheTaskFolder) {
    // These are the files that careless path joining would overwrite. From data/tasks, the id
    // "../victim" leads to data/victim.json and "../../victim" to victim.json in the root above
    // the data folder.
    writeFile(path(QStringLiteral("victim.json")), "precious");
    writeFile(m_root.path() + QStringLiteral("/victim.json"), "precious");
    const QList<Task> tasks = {storedTask(QStringLiteral("../victim"), QStringLiteral("a")),
                               storedTask(QStringLiteral("../../victim"), QStringLiteral("b")),
                               storedTask(QStringLiteral(".."), QStringLiteral("c")),
                               storedTask(QStringLiteral("."), QStringLiteral("d")),
                               storedTask(QString(), QStringLiteral("e")),
                               storedTask(QStringLiteral("a/b"), QStringLiteral("f")),
                               storedTask(QStringLiteral("fine"), QStringLiteral("g"))};
    // The report about an unusable id goes to standard output, not to standard error, so that is
    // the stream to capture.
    testing::internal::CaptureStdout();
    awaitTask(m_storage.saveTasks(tasks));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(readFile(path(QStringLiteral("victim.json"))), "precious");
    EXPECT_EQ(readFile(m_root.path() + QStringLiteral("/victim.json")), "precious");
    // Of the seven ids only "fine" yields a mirror. The empty id and the dot names must not leave
    // odd files such as ".json" behind either, and the listing would show them because it includes
    // hidden entries.
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("fine.json")}));
    EXPECT_NE(out.find("個別タスクファイルの保存に失敗しました: "), std::string::npos) << out;
    // An id that cannot be a file name costs only the mirror. The save succeeds and tasks.json
    // still holds all seven tasks.
    EXPECT_EQ(awaitTask(m_storage.loadTasks()).size(), tasks.size());
}

TEST_F(StorageServiceTest, aFailedWriteFailsTheSaveAndKeepsTheOldFile) {
    const QList<Task> old = {storedTask(QStringLiteral("old"), QStringLiteral("o"))};
    awaitTask(m_storage.saveTasks(old));
    const QByteArray before = readFile(path(QStringLiteral("tasks.json")));

    // Declared outside the block so that the message outlives the limit. The checks below run with
    // normal writing restored.
    QString message;
    {
        FileSizeLimit limit(16); // every longer write fails with "file too large"
        message = failureOf(m_storage.saveTasks({storedTask(QStringLiteral("new"), QStringLiteral("n"))}));
    }
    EXPECT_FALSE(message.isEmpty());
    // The old bytes can only survive if the new content is completely written elsewhere before it
    // takes the file's place.
    EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), before);
    // The mirror must follow only a successful save. Had the cleanup run after the failed write,
    // old.json would be gone while tasks.json still listed its task.
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("old.json")}));
    EXPECT_EQ(dataFolder().filter(QStringLiteral(".tmp")), QStringList()) << "the temporary file is removed";
    EXPECT_EQ(awaitTask(m_storage.loadTasks()), old);
}

TEST_F(StorageServiceTest, writersOfOneFileNeverShareATemporaryFile) {
    // The temporary name of an earlier version of this program, taken by something that cannot be written.
    awaitTask(m_storage.loadSettings());
    // Writing to /dev/full fails with "no space left on device". A save that used this fixed
    // temporary name would therefore fail, which makes any use of the name visible.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path(QStringLiteral("settings.json.tmp"))));
    StorageService other(m_root.path() + QStringLiteral("/data"));
    // QCoro tasks start running when they are created, so the twenty saves are under way together
    // before the first is awaited.
    std::vector<QCoro::Task<>> saves;
    for (int i = 1; i <= 20; ++i) {
        Settings settings = Settings::defaultSettings();
        settings.defaultTimeout = i;
        // Odd numbers go to one storage and even ones to the other. Two instances cannot rely on a
        // queue inside one object, so their temporary names must differ on their own.
        saves.push_back((i % 2 ? m_storage : other).saveSettings(settings));
    }
    for (auto& save : saves)
        EXPECT_EQ(failureOf(std::move(save)), QString());
    // Which storage writes last is left open, so the test asks only for a file that loads and
    // holds a plausible value, not for a particular number.
    EXPECT_GE(awaitTask(m_storage.loadSettings()).defaultTimeout, 1);
    // The dot after "tmp" matters: it matches names with a unique suffix but not the planted
    // settings.json.tmp, which is meant to stay.
    EXPECT_EQ(dataFolder().filter(QStringLiteral(".tmp.")), QStringList());
}

TEST_F(StorageServiceTest, aTaskMirrorIsReplacedWholeNeverRewrittenInPlace) {
    awaitTask(m_storage.saveTasks({storedTask(QStringLiteral("a"), QStringLiteral("old"))}));
    const QByteArray old = readFile(path(QStringLiteral("tasks/a.json")));
    // Whoever has the file open keeps seeing the old content whole: the new content goes to a new file that is
    // renamed over it, so a write broken off at any point leaves the old file as it was.
    QFile held(path(QStringLiteral("tasks/a.json")));
    // Opened but not yet read, so a rewrite of the same file would show through this handle at
    // readAll below.
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));

    awaitTask(m_storage.saveTasks({storedTask(QStringLiteral("a"), QStringLiteral("new name"))}));
    EXPECT_EQ(held.readAll(), old);
    EXPECT_EQ(readFile(path(QStringLiteral("tasks/a.json"))),
              QByteArray::fromStdString(
                  storedTask(QStringLiteral("a"), QStringLiteral("new name")).toJson().dump()));
    EXPECT_EQ(taskFolder(), QStringList({QStringLiteral("a.json")}));
}

TEST_F(StorageServiceTest, newFoldersAndFilesArePrivate) {
    // The calls are chosen so that each file checked below exists: loading the settings writes the
    // defaults, and saving an empty profile list still creates its file.
    awaitTask(m_storage.saveTasks({storedTask(QStringLiteral("a"), QStringLiteral("a"))}));
    awaitTask(m_storage.loadSettings());
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("a"))));
    // Folding between the two saves leaves both log files in place. The first run moves into
    // logs.json and its journal disappears, then the second run starts a new journal, so a freshly
    // created file of either kind is examined.
    awaitTask(m_storage.foldLogJournal());
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("2"), QStringLiteral("a"))));
    awaitTask(m_storage.saveSshProfiles({}));
    EXPECT_EQ(modeOf(path(QString())), 0700);
    EXPECT_EQ(modeOf(path(QStringLiteral("tasks"))), 0700);
    for (const char* name : {"tasks.json", "tasks/a.json", "settings.json", "logs.json", "logs.journal", "ssh_profiles.json"})
        EXPECT_EQ(modeOf(path(QString::fromLatin1(name))), 0600) << name;
}

TEST_F(StorageServiceTest, anExistingFolderKeepsItsModesAndItsOwnerHearsOnceThatOthersCanRead) {
    // What counts is whether group or others may read. 0750 warns because of the group's read bit,
    // while 0711 lets others pass through without listing anything and stays silent.
    const struct {
        int mode;
        bool warned;
    } cases[] = {{0755, true}, {0750, true}, {0700, false}, {0711, false}};
    for (const auto& c : cases) {
        // The mode is printed in base 8, so 0755 gives the folder "existing755" and each case gets
        // its own.
        const QString folder = m_root.path() + QStringLiteral("/existing%1").arg(c.mode, 0, 8);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The mode is set explicitly because a newly made folder is subject to the umask of
        // whoever runs the tests.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.mode)), 0);
        // The warning is given once per storage, so each case needs a new one. The two operations
        // that follow must still produce a single line between them.
        StorageService storage(folder);
        testing::internal::CaptureStderr();
        awaitTask(storage.saveTasks({}));
        awaitTask(storage.loadSettings());
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(err.count(folder), c.warned ? 2 : 0) << err.toStdString(); // the folder is named twice in the one line
        EXPECT_EQ(err.count(u'\n'), c.warned ? 1 : 0) << err.toStdString();
        EXPECT_EQ(modeOf(folder), c.mode);
    }
}

TEST_F(StorageServiceTest, deepNestingIsRefusedWithTheLoadMessage) {
    // 100000 opening and 100000 closing brackets plus ten characters around them make 200010
    // bytes. A parser that recursed once per bracket without a limit could exhaust the stack, so
    // the refusal has to come from counting levels. The size check below makes sure the arrays
    // were built by the fill constructor.
    const QByteArray deep = QByteArray("{\"tasks\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    ASSERT_GT(deep.size(), 200000);
    writeFile(path(QStringLiteral("tasks.json")), deep);
    EXPECT_EQ(failureOf(m_storage.loadTasks()),
              QStringLiteral("タスク定義ファイルの読み込みに失敗しました: JSONの入れ子が深すぎます（64段まで）。"));

    writeFile(path(QStringLiteral("settings.json")), deep);
    EXPECT_TRUE(failureOf(m_storage.loadSettings()).startsWith(QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ")));

    // The root of logs.json is an array, so the brackets stand alone here. Unlike tasks and
    // settings, logs do not fail the load: the result is empty, a line goes to standard error, and
    // the reason is kept for loadFailure.
    writeFile(path(QStringLiteral("logs.json")), QByteArray(100000, '[') + QByteArray(100000, ']'));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("実行ログの読み込みに失敗しました（初期化されます）: "), std::string::npos);
    EXPECT_TRUE(m_storage.loadFailure(QStringLiteral("logs.json")).has_value());
}

TEST_F(StorageServiceTest, numbersOutsideTheirRangeAreRefusedWithTheFieldsMessage) {
    // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit integer can hold.
    // It must be refused, not wrapped round to a negative number, and it gets the same message as
    // any other unusable timeout.
    const QByteArray settings =
        R"({"version":1,"defaultNotifyMethod":"system","defaultTimeout":9223372036854775808,"launchAtLogin":true,"theme":"dark"})";
    writeFile(path(QStringLiteral("settings.json")), settings);
    EXPECT_EQ(failureOf(m_storage.loadSettings()),
              QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: defaultTimeout の値は正の整数である必要があります。"));

    const QString prefix = QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ");
    const QString countMessage = QStringLiteral("retryCount の値は0から100までの整数である必要があります。");
    // The first value does not fit the integer type and is reported as a wrong type. The next, one
    // smaller, fits and is refused by the range check instead; its retryInterval is bad as well,
    // which shows that retryCount is told first. The last two rows hold accepted limits: 100
    // retries, and the largest 64-bit interval.
    const struct {
        const char* retries;
        QString message; // none: the task loads
    } cases[] = {
        {R"("retryCount":9223372036854775808,"retryInterval":0)",
         QStringLiteral("\"retryCount\" の値の型が不正です（整数が必要です）。")},
        {R"("retryCount":9223372036854775807,"retryInterval":-5)", countMessage},
        {R"("retryCount":101,"retryInterval":0)", countMessage},
        {R"("retryCount":-1,"retryInterval":0)", countMessage},
        {R"("retryCount":1,"retryInterval":-1)",
         QStringLiteral("retryInterval の値は0以上の整数である必要があります。")},
        {R"("retryCount":100,"retryInterval":0)", {}},
        {R"("retryCount":0,"retryInterval":9223372036854775807)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retries);
        QByteArray task =
            QByteArray::fromStdString(storedTask(QStringLiteral("x"), QStringLiteral("n")).toJson().dump());
        // Relies on the dump writing the two keys side by side with zero values. If that ever
        // changes, the replacement finds nothing, and the assertion below stops the case from
        // testing an unchanged task.
        task.replace(R"("retryCount":0,"retryInterval":0)", c.retries);
        ASSERT_TRUE(task.contains(c.retries));
        writeFile(path(QStringLiteral("tasks.json")), R"({"version":1,"tasks":[)" + task + "]}");
        if (c.message.isEmpty())
            EXPECT_EQ(awaitTask(m_storage.loadTasks()).size(), 1);
        else
            EXPECT_EQ(failureOf(m_storage.loadTasks()), prefix + c.message);
    }
}

TEST_F(StorageServiceTest, textsThatWouldBeCutAndIdsTakenTwiceAreRefused) {
    const QString prefix = QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ");
    // Two valid tasks with different ids. The cases alter copies, because replace changes the
    // array it is called on.
    const QByteArray good =
        QByteArray::fromStdString(storedTask(QStringLiteral("x"), QStringLiteral("n")).toJson().dump());
    const QByteArray other =
        QByteArray::fromStdString(storedTask(QStringLiteral("y"), QStringLiteral("m")).toJson().dump());
    const struct {
        QByteArray tasks;
        QString message;
    } cases[] = {
        {QByteArray(good).replace(R"("name":"n")", R"("name":"n\u0000x")"),
         QStringLiteral("\"name\" の値にNUL文字が含まれています。")},
        {QByteArray(good).replace(R"("command":"echo n")", R"("command":"echo n\u0000; rm -rf x")"),
         QStringLiteral("\"command\" の値にNUL文字が含まれています。")},
        {QByteArray(good).replace(R"("workingDir":null)", R"("workingDir":"/tmp\u0000/x")"),
         QStringLiteral("\"workingDir\" の値にNUL文字が含まれています。")},
        {good + ',' + other + ',' + QByteArray(other).replace(R"("name":"m")", R"("name":"copy")"),
         QStringLiteral("タスクID \"y\" が重複しています。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tasks.constData());
        // Guards against a replacement that matched nothing, which would leave a valid task in the
        // case.
        ASSERT_NE(c.tasks, good);
        writeFile(path(QStringLiteral("tasks.json")), R"({"version":1,"tasks":[)" + c.tasks + "]}");
        EXPECT_EQ(failureOf(m_storage.loadTasks()), prefix + c.message);
    }
}

TEST_F(StorageServiceTest, anIdThatIsNoFileNameIsReportedOnce) {
    const QList<Task> tasks = {storedTask(QStringLiteral("a/b"), QStringLiteral("x")),
                               storedTask(QStringLiteral("ok"), QStringLiteral("y"))};
    testing::internal::CaptureStdout();
    // The same storage saves the same list twice. It remembers that it has already reported "a/b",
    // so that frequent saves do not repeat the line.
    awaitTask(m_storage.saveTasks(tasks));
    awaitTask(m_storage.saveTasks(tasks));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Comparing the entire output shows both that the second save was silent and that the usable
    // id "ok" caused no message.
    EXPECT_EQ(out, QStringLiteral("個別タスクファイルの保存に失敗しました: タスクID \"a/b\" はファイル名に使えません。\n"));
}

// ---- settings

TEST_F(StorageServiceTest, firstSettingsLoadCreatesTheDefaults) {
    // The first load finds no file, returns the defaults and writes them. The last load then has
    // to read the same values back from that file.
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), Settings::defaultSettings());
    EXPECT_EQ(readFile(path(QStringLiteral("settings.json"))),
              QByteArray::fromStdString(Settings::defaultSettings().toJson().dump()));
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), Settings::defaultSettings());
}

TEST_F(StorageServiceTest, settingsWithOnlyTheRequiredKeysTakeTheDefaults) {
    // These five keys are the ones a settings file must have. The version 3 is taken over as it
    // stands and not reset to the default.
    writeFile(path(QStringLiteral("settings.json")),
              R"({"version":3,"defaultNotifyMethod":"slack","defaultTimeout":1,"launchAtLogin":false,"theme":"light"})");
    Settings expected = Settings::defaultSettings();
    expected.version = 3;
    expected.defaultNotifyMethod = NotifyMethod::slack;
    expected.defaultTimeout = 1;
    expected.launchAtLogin = false;
    expected.theme = QStringLiteral("light");
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), expected);

    // Fills some of the optional fields that the file above left out, so the round trip covers
    // them as well.
    Settings changed = expected;
    changed.customExecutionPaths = {QStringLiteral("/opt/bin")};
    changed.encryptedEnv = {{QStringLiteral("TOKEN"), QStringLiteral("ENC")}};
    changed.geminiApiKey = QStringLiteral("KEY");
    awaitTask(m_storage.saveSettings(changed));
    EXPECT_EQ(awaitTask(m_storage.loadSettings()), changed);
}

// Writes the content to the first reader that opens the pipe, waiting up to five seconds for one.
bool feedSettingsPipe(const QString& pipe, const QByteArray& content) {
    for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QThread::msleep(10)) {
        // Opening a pipe for writing without blocking fails as long as nobody has it open for
        // reading. The loop can therefore poll every 10 ms and give up at the deadline, where a
        // blocking open would hang the test if no read ever came.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // no reader yet
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        ::close(fd);
        // The closed descriptor was the only writer, so the reader now sees the end of the data
        // and its read completes with just this content.
        return written;
    }
    // No reader appeared before the deadline, which means the load the caller expected did not
    // start.
    return false;
}

// Loads asked for while a read waits for its turn share it; one asked for after a save comes after the save.
TEST_F(StorageServiceTest, settingsLoadsAskedForTogetherShareAReadThatNeverPassesASave) {
    // The two values differ only in the timeout, so a result tells whether it was read before or
    // after the save.
    Settings before = Settings::defaultSettings();
    before.theme = QStringLiteral("light");
    Settings saved = before;
    saved.defaultTimeout = 42;
    const QByteArray beforeText = QByteArray::fromStdString(before.toJson().dump());
    // A pipe in the file's place holds the first read until the test writes into it, so the loads behind it
    // wait for their turn.
    const QString file = path(QStringLiteral("settings.json"));
    // Opening a pipe for reading blocks until a writer arrives, which lets the test decide when
    // the first read may finish.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    QCoro::Task<Settings> held = m_storage.loadSettings();
    QThread::msleep(100); // its read has begun and waits in the pipe
    // Started in this order while the first read is stuck, so the expected sequence is: the held
    // read, one read for these two loads, the save, and then a read of its own for the last load.
    QCoro::Task<Settings> waiting = m_storage.loadSettings();
    QCoro::Task<Settings> sharing = m_storage.loadSettings();
    QCoro::Task<> save = m_storage.saveSettings(saved);
    QCoro::Task<Settings> afterSave = m_storage.loadSettings();

    ASSERT_TRUE(feedSettingsPipe(file, beforeText));
    // Finishing the first load before feeding again keeps the second text from going to the first
    // reader.
    EXPECT_EQ(awaitTask(std::move(held)), before);
    // One read for the two waiting loads; the save then replaces the pipe with a file.
    ASSERT_TRUE(feedSettingsPipe(file, beforeText));
    EXPECT_EQ(awaitTask(std::move(waiting)), before);
    // There is no third feed. Had this load begun a read of its own, it would be stuck in the pipe
    // and the save behind it would never get its turn.
    EXPECT_EQ(awaitTask(std::move(sharing)), before);
    awaitTask(std::move(save));
    // This load was asked for before the shared read had even begun, yet it must not join it,
    // because a save stands between them. Seeing the timeout 42 proves that it waited.
    EXPECT_EQ(awaitTask(std::move(afterSave)), saved);
}

TEST_F(StorageServiceTest, unusableSettingsFailWithTheirMessagesAndAreNeverReplaced) {
    const QString prefix = QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ");
    const QString timeout = QStringLiteral("defaultTimeout の値は正の整数である必要があります。");
    const QString theme = QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。");
    const QString list = QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。");
    // Takes the values as raw JSON text, quotes included, so a case can pass a wrong type as
    // easily as a wrong value. The extra text has to begin with its own comma.
    auto settings = [](const char* timeoutValue, const char* themeValue, const char* extra = "") {
        return QByteArray(R"({"version":1,"defaultNotifyMethod":"system","defaultTimeout":)") + timeoutValue +
               R"(,"launchAtLogin":true,"theme":)" + themeValue + extra + "}";
    };
    // Values are neither converted nor corrected: "600" in quotes, 30.5 and null are no timeouts,
    // and "Dark" is not "dark". When several keys are missing, as in the row with only a timeout,
    // "version" is the one named.
    const struct {
        QByteArray content;
        QString message; // empty: only the prefix is checked
    } cases[] = {
        {settings("0", "\"dark\""), timeout},
        {settings("-5", "\"dark\""), timeout},
        {settings("30.5", "\"dark\""), timeout},
        {settings("\"600\"", "\"dark\""), timeout},
        {settings("null", "\"dark\""), timeout},
        {settings("600", "\"blue\""), theme},
        {settings("600", "\"Dark\""), theme},
        {settings("600", "5"), {}},
        {settings("600", "\"dark\"", R"(,"customExecutionPaths":"/usr/bin")"), list},
        {settings("600", "\"dark\"", R"(,"preventSleep":"yes")"), {}},
        {settings("600", "\"dark\"", R"(,"encryptedEnv":{"A":false})"), {}},
        {R"({"version":1,"defaultNotifyMethod":"system","defaultTimeout":600,"launchAtLogin":true})",
         QStringLiteral("設定ファイルに必須項目 \"theme\" が存在しません。")},
        {R"({"defaultTimeout":600})", QStringLiteral("設定ファイルに必須項目 \"version\" が存在しません。")},
        {settings("600", "\"dark\"").replace("system", "sometimes"), {}},
        {"[]", {}},
        {"{", {}},
    };
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("settings.json")), c.content);
        const QString message = failureOf(m_storage.loadSettings());
        EXPECT_TRUE(message.startsWith(prefix)) << c.content.constData() << " -> " << message.toStdString();
        EXPECT_GT(message.size(), prefix.size());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, prefix + c.message) << c.content.constData();
        }
        // Only a missing file is filled with defaults. Doing the same to a damaged one would
        // destroy settings that the user could still rescue.
        EXPECT_EQ(readFile(path(QStringLiteral("settings.json"))), c.content);
    }
}

// ---- logs

TEST_F(StorageServiceTest, logsAreStoredNewestFirst) {
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    // A save touches only the journal, with one line of compact JSON per run. logs.json first
    // appears with the fold.
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("a"))));
    EXPECT_EQ(readFile(path(QStringLiteral("logs.journal"))),
              QByteArray::fromStdString(storedLog(QStringLiteral("1"), QStringLiteral("a")).toJson().dump()) +
                  '\n');
    awaitTask(m_storage.foldLogJournal());
    const Json first = Json::parse(readFile(path(QStringLiteral("logs.json"))).toStdString());
    ASSERT_TRUE(first.is_array());
    EXPECT_EQ(first.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs.journal"))));

    // Now the history is split: run 1 is in logs.json, while 2 and 3 are in the journal in the
    // order they were saved. A load has to turn the journal round and put it in front.
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("2"), QStringLiteral("b"))));
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("3"), QStringLiteral("a"))));
    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    EXPECT_EQ(idsOf(logs), QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(logs[2], storedLog(QStringLiteral("1"), QStringLiteral("a")));

    // A second storage reads both files cold and sees the same; its first save folds what it found.
    StorageService fresh(m_root.path() + QStringLiteral("/data"));
    EXPECT_EQ(awaitTask(fresh.loadLogs()), logs);
    awaitTask(fresh.saveLog(storedLog(QStringLiteral("4"), QStringLiteral("c"))));
    awaitTask(fresh.saveLog(storedLog(QStringLiteral("5"), QStringLiteral("c"))));
    // The first storage has to notice runs that another instance wrote after its own last load.
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
              QStringList({QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                           QStringLiteral("1")}));
    awaitTask(fresh.foldLogJournal());
    const QByteArray written = readFile(path(QStringLiteral("logs.json")));
    // Parsing and dumping the text again gives the same bytes only if it had no extra white space.
    EXPECT_EQ(written, QByteArray::fromStdString(Json::parse(written.toStdString()).dump())) << "not compact";
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
              QStringList({QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                           QStringLiteral("1")}));
}

TEST_F(StorageServiceTest, logsSavedAtTheSameMomentAreAllKept) {
    // None of the twenty saves is awaited before the last has started, so they overlap. Losing one
    // would point to two writers working from the same old state.
    std::vector<QCoro::Task<>> saves;
    for (int i = 0; i < 20; ++i)
        saves.push_back(m_storage.saveLog(storedLog(QString::number(i), QStringLiteral("t"))));
    for (auto& save : saves)
        awaitTask(std::move(save));
    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    ASSERT_EQ(logs.size(), 20);
    // The order of starting is kept despite the overlap: index 0 holds run "19" and index 19 holds
    // run "0".
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(logs[i].id, QString::number(19 - i));
}

// Runs that end while earlier ones are being written wait a moment to be written together; a store that
// goes away meanwhile still writes them.
TEST_F(StorageServiceTest, runsGatheredDuringABurstAreWrittenWhenTheStoreEnds) {
    // Declared outside the block so that the unfinished coroutines outlive the storage they were
    // started on.
    std::vector<QCoro::Task<>> saves;
    {
        StorageService ending(m_root.path() + QStringLiteral("/data"));
        saves.push_back(ending.saveLog(storedLog(QStringLiteral("0"), QStringLiteral("t"))));
        QThread::msleep(50); // its write begins; its saver is not resumed while the loop does not run
        for (int i = 1; i < 4; ++i)
            saves.push_back(ending.saveLog(storedLog(QString::number(i), QStringLiteral("t"))));
    }
    // Run 0 was already being written and runs 1 to 3 were still waiting when the storage was
    // destroyed. Its destructor has to write them, since nothing else would.
    EXPECT_EQ(
        idsOf(awaitTask(m_storage.loadLogs())),
        QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}));
}

TEST_F(StorageServiceTest, aClearTakesAlongTheRunsStillGathering) {
    std::vector<QCoro::Task<>> saves;
    // Run 0 gets time to reach the disk while run 1 is still waiting to be written, so the clear
    // meets runs in both states.
    saves.push_back(m_storage.saveLog(storedLog(QStringLiteral("0"), QStringLiteral("t"))));
    QThread::msleep(50);
    saves.push_back(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("t"))));
    awaitTask(m_storage.clearLogs(std::nullopt));
    // The cleared runs still count as saved: their coroutines finish without an error, and none
    // may bring its run back after the clear.
    for (auto& save : saves)
        awaitTask(std::move(save));
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
}

TEST_F(StorageServiceTest, runsSavedTogetherThatCannotBeWrittenAllFail) {
    {
        FileSizeLimit limit(16); // every append fails with "file too large"
        std::vector<QCoro::Task<>> saves;
        for (int i = 0; i < 10; ++i)
            saves.push_back(m_storage.saveLog(storedLog(QString::number(i), QStringLiteral("t"))));
        // Runs written as one batch share the outcome, so the failure has to reach each caller and
        // not just the one whose save started the write.
        for (auto& save : saves)
            EXPECT_FALSE(failureOf(std::move(save)).isEmpty()) << "a run reported saved that is not";
    }
    // The limit is gone and the same storage must work again. A limited write can still put its
    // first 16 bytes into the file, so such a fragment must not spoil the run that follows.
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("after"), QStringLiteral("t"))));
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("after")}));
}

TEST_F(StorageServiceTest, clearingRemovesOneTasksLogsOrAll) {
    // The digits '1' to '4' have the character codes 49 to 52, so the code is odd exactly when the
    // digit is.
    for (const char* id : {"1", "2", "3", "4"})
        awaitTask(m_storage.saveLog(
            storedLog(QString::fromLatin1(id), QString::fromLatin1(id[0] % 2 ? "odd" : "even"))));
    awaitTask(m_storage.clearLogs(QStringLiteral("odd")));
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("4"), QStringLiteral("2")}));

    // Clearing everything does not need the old content, so an unreadable file is no obstacle, but
    // it is still kept aside before "[]" takes its place.
    writeFile(path(QStringLiteral("logs.json")), "not json");
    testing::internal::CaptureStderr();
    awaitTask(m_storage.clearLogs(std::nullopt));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(path(QStringLiteral("logs.json"))), "[]");
    const QStringList aside = dataFolder().filter(QStringLiteral("logs.json.damaged-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(path(aside[0])), "not json");
}

TEST_F(StorageServiceTest, aDamagedLogFileLoadsEmptyAndIsKeptAsideBeforeItIsReplaced) {
    // A single run that lacks "stderr" and is otherwise complete, so the message can name exactly
    // one missing field.
    const QByteArray damaged =
        R"([{"id":"1","taskId":"t","startedAt":"2025-01-31T09:00:00.000","stdout":"","status":"success"}])";
    writeFile(path(QStringLiteral("logs.json")), damaged);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QString::fromStdString(err),
              QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: ログ項目に必須フィールド \"stderr\" が不足しています。\n"));
    // Loading only reports the damage. The file is moved aside later, when something is about to
    // replace it.
    EXPECT_EQ(readFile(path(QStringLiteral("logs.json"))), damaged);
    EXPECT_EQ(m_storage.loadFailure(QStringLiteral("logs.json")),
              QStringLiteral("ログ項目に必須フィールド \"stderr\" が不足しています。"));

    // Damage at different depths: a wrong root, a wrong element, invalid UTF-8, text after the
    // array, an unknown status, and fields of the wrong type. One bad run makes the whole file
    // unusable, unlike the journal, where a bad line costs only itself.
    const QByteArray others[] = {"{}", "[1]", "[{\"id\":\"\xff\"}]", "[] x",
                                 R"([{"id":"1","taskId":"t","startedAt":"2025-01-31T09:00:00.000","stdout":"","stderr":"","status":"lost"}])",
                                 R"([{"id":"1","taskId":"t","startedAt":"2025-01-31T09:00:00.000","stdout":1,"stderr":"","status":"success"}])",
                                 R"([{"id":"1","taskId":"t","startedAt":"2025-01-31T09:00:00.000","stdout":"","stderr":"","status":"success","exitCode":1.5}])"};
    for (const QByteArray& other : others) {
        writeFile(path(QStringLiteral("logs.json")), other);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(awaitTask(m_storage.loadLogs()).isEmpty()) << other.constData();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("実行ログの読み込みに失敗しました（初期化されます）: "), std::string::npos);
    }

    writeFile(path(QStringLiteral("logs.json")), damaged);
    testing::internal::CaptureStderr();
    // The new run goes to the journal, so it can be saved and listed while logs.json is still
    // damaged. Only the fold has to replace that file.
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("new"), QStringLiteral("t"))));
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("new")}));
    awaitTask(m_storage.foldLogJournal());
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());

    const QStringList aside = dataFolder().filter(QStringLiteral("logs.json.damaged-"));
    ASSERT_EQ(aside.size(), 1) << said.toStdString();
    EXPECT_EQ(readFile(path(aside[0])), damaged);
    // The console line has to name the copy, so that the user can find the old history.
    EXPECT_TRUE(said.contains(aside[0])) << said.toStdString();
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("new")}));
    // A later successful load clears the remembered failure.
    EXPECT_EQ(m_storage.loadFailure(QStringLiteral("logs.json")), std::nullopt);
}

TEST_F(StorageServiceTest, aLogFileChangedElsewhereIsReadAgain) {
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    // The storage has now seen logs.json once, so the next load must not answer from what it
    // remembers after the file has been rewritten.
    EXPECT_EQ(awaitTask(m_storage.loadLogs()).size(), 1);

    // Rewritten by another program, pretty-printed: the next fold still writes one compact array.
    const QByteArray foreign =
        "[\n  " +
        QByteArray::fromStdString(storedLog(QStringLiteral("x"), QStringLiteral("t")).toJson().dump(2)) +
        ",\n  " +
        QByteArray::fromStdString(storedLog(QStringLiteral("y"), QStringLiteral("t")).toJson().dump()) +
        "\n]\n";
    writeFile(path(QStringLiteral("logs.json")), foreign);
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())), QStringList({QStringLiteral("x"), QStringLiteral("y")}));

    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("2"), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    const QByteArray written = readFile(path(QStringLiteral("logs.json")));
    EXPECT_EQ(written, QByteArray::fromStdString(Json::parse(written.toStdString()).dump())) << "not compact";
    EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
              QStringList({QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("y")}));
}

// When logs.json already has the compact form, a fold may put the new runs in front and copy the
// rest unread. Any stray white space rules this out, and the file is then decoded and written
// again. The cases place the white space at different spots, because overlooking a single one
// would leave a file that is no longer compact.
TEST_F(StorageServiceTest, aCompactLogFileIsCopiedAsItStandsAndAnyOtherIsWrittenAnewCompact) {
    const auto text = [](const char* id) {
        return QByteArray::fromStdString(
            storedLog(QString::fromLatin1(id), QStringLiteral("t")).toJson().dump());
    };
    const QByteArray x = text("x");
    const QByteArray y = text("y");
    // Changes only the first record; the second stays compact, so one odd place anywhere must be
    // enough to reject the copy.
    const auto spaced = [&](const char* from, const char* to) {
        QByteArray changed = x;
        return "[" + changed.replace(from, to) + "," + y + "]";
    };
    // The unknown field "note" reveals which way was taken. Copying keeps it, while decoding and
    // writing anew drops it, as in the last row with its nested value.
    const struct {
        QByteArray file;
        bool copied;
    } cases[] = {
        {"[" + x + "," + y + "]", true},
        {"[" + x + "," + y.chopped(1) + R"(,"note":"kept"})" + "]", true}, // a field of another program stays
        {"[ " + x + "," + y + "]", false},
        {"[" + x + " ," + y + "]", false},
        {"[" + x + ",\n" + y + "]", false},
        {"[" + x + "," + y + "\t]", false},
        {"[" + x + "," + y + "]\n", false},
        {spaced("{\"id\"", "{ \"id\""), false},
        {spaced("\"id\":", "\"id\" :"), false},
        {spaced("\"id\":", "\"id\": "), false},
        {spaced(",\"taskId\"", " ,\"taskId\""), false},
        {spaced("\"exitCode\":0", "\"exitCode\":0\r"), false},
        {spaced("\"success\"}", "\"success\" }"), false},
        {"[" + x + "," + y.chopped(1) + R"(,"note":{"a":1}})" + "]", false}, // nested values are not followed
    };
    const QByteArray newest = text("n");
    for (const auto& c : cases) {
        // The fold at the end of the previous round removed the journal, so each round starts with
        // only this logs.json.
        writeFile(path(QStringLiteral("logs.json")), c.file);
        awaitTask(m_storage.saveLog(storedLog(QStringLiteral("n"), QStringLiteral("t"))));
        awaitTask(m_storage.foldLogJournal());
        const QByteArray written = readFile(path(QStringLiteral("logs.json")));
        // For a copied file [x,y], dropping the first bracket leaves x,y] and the result is
        // [n,x,y], with the old bytes untouched.
        if (c.copied)
            EXPECT_EQ(written, "[" + newest + "," + c.file.mid(1)) << c.file.constData();
        else
            EXPECT_EQ(written, "[" + newest + "," + x + "," + y + "]") << c.file.constData();
        EXPECT_EQ(idsOf(awaitTask(m_storage.loadLogs())),
                  QStringList({QStringLiteral("n"), QStringLiteral("x"), QStringLiteral("y")}));
    }
}

TEST_F(StorageServiceTest, theListReadsEscapedKeysAndTextsAsTheDecoderDoes) {
    writeFile(path(QStringLiteral("logs.json")),
              R"([{"\u0069d":"a\"b\\","taskId":"t\u00e9","startedAt":"2025-01-31T09:00:00.000",)"
              R"("finishedAt":"2025-01-31 09:00:01","exitCode":null,"stdout":"","stderr":"\"","st\u0061tus":"failed"},)"
              R"({"id":"日本","taskId":"t","startedAt":"2025-01-31T09:00:00+09:00","finishedAt":null,)"
              R"("stdout":"}],[{","stderr":"","status":"running"}])");
    const LogList list = awaitTask(m_storage.loadLogList());
    ASSERT_EQ(list.size(), 2);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ExecutionLog log = list.at(i);
        const LogList::Summary& summary = list.summary(i);
        EXPECT_EQ(summary.id, log.id);
        EXPECT_EQ(summary.taskId, log.taskId);
        EXPECT_EQ(summary.startedAt, log.startedAt);
        EXPECT_EQ(summary.finishedAt, log.finishedAt);
        EXPECT_EQ(summary.exitCode, log.exitCode);
        EXPECT_EQ(summary.status, log.status);
    }
    // Agreement alone would not reveal a mistake made on both sides, so these lines compare with
    // fixed values.
    EXPECT_EQ(list.summary(0).id, u"a\"b\\");
    EXPECT_EQ(list.summary(0).taskId, u"té");
    EXPECT_EQ(list.summary(0).status, ExecutionStatus::failed);
    EXPECT_EQ(list.summary(1).id, u"日本");
}

// ---- the log journal

TEST_F(StorageServiceTest, aSaveAppendsOneRecordWithoutRewritingTheHistory) {
    for (int i = 0; i < 50; ++i)
        awaitTask(m_storage.saveLog(storedLog(QString::number(i), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    const auto before = QFileInfo(path(QStringLiteral("logs.json")));
    const QByteArray history = readFile(path(QStringLiteral("logs.json")));

    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("50"), QStringLiteral("t"))));
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("51"), QStringLiteral("t"))));
    // The cost of a save must not grow with the history, so the fifty folded runs stay untouched
    // while two lines are added beside them.
    EXPECT_EQ(readFile(path(QStringLiteral("logs.json"))), history);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("logs.json"))).lastModified(), before.lastModified());
    const QByteArray journal = readFile(path(QStringLiteral("logs.journal")));
    EXPECT_EQ(journal.count('\n'), 2);
    EXPECT_EQ(journal.size(), makeLogLines({QStringLiteral("50"), QStringLiteral("51")}).size());

    // Every reader sees both files together, in one order.
    const QList<ExecutionLog> logs = awaitTask(m_storage.loadLogs());
    // Fifty folded runs plus two from the journal, with the newest journal line first and the very
    // first run last.
    ASSERT_EQ(logs.size(), 52);
    EXPECT_EQ(logs[0].id, u"51");
    EXPECT_EQ(logs[51].id, u"0");
    StorageService reader(m_root.path() + QStringLiteral("/data"));
    EXPECT_EQ(awaitTask(reader.loadLogs()), logs);
}

TEST_F(StorageServiceTest, aJournalLeftByACrashIsFoldedWithoutItsTornLastLine) {
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("old"), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    // Cutting 20 bytes takes the line break and the last 19 characters of the record, which is
    // what an interrupted append leaves behind.
    const QByteArray torn = makeLogLines({QStringLiteral("x")}).chopped(20);
    writeFile(path(QStringLiteral("logs.journal")), makeLogLines({QStringLiteral("1"), QStringLiteral("2")}) + torn);

    StorageService restarted(m_root.path() + QStringLiteral("/data"));
    EXPECT_EQ(idsOf(awaitTask(restarted.loadLogs())), QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("old")}));
    // The first save of a storage folds the journal it finds before adding its own line. Appending
    // straight after the torn text would join the new run to it and make both unreadable.
    awaitTask(restarted.saveLog(storedLog(QStringLiteral("3"), QStringLiteral("t"))));

    // Run 3 is not in logs.json yet: the fold took only the lines that were there before it.
    EXPECT_EQ(idsOf(parsedLogFile()), QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("old")}));
    EXPECT_EQ(readFile(path(QStringLiteral("logs.journal"))), makeLogLines({QStringLiteral("3")}));
    EXPECT_EQ(idsOf(awaitTask(restarted.loadLogs())),
              QStringList({QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("old")}));
}

TEST_F(StorageServiceTest, aJournalLineThatDoesNotDecodeCostsThatLineAlone) {
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("old"), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    // One line that is no JSON and one that is JSON but lacks fields, placed between good lines so
    // that runs on both sides have to survive.
    const QByteArray damaged = "garbage\n{\"id\":\"no other field\"}\n";
    writeFile(path(QStringLiteral("logs.journal")),
              makeLogLines({QStringLiteral("1"), QStringLiteral("2")}) + damaged +
                  makeLogLines({QStringLiteral("3"), QStringLiteral("4")}));
    const QStringList all = {QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                             QStringLiteral("1"), QStringLiteral("old")};

    StorageService restarted(m_root.path() + QStringLiteral("/data"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(idsOf(awaitTask(restarted.loadLogs())), all);
    EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStderr())
                    .contains(QStringLiteral("読み込めない 2 行を読み飛ばしました")));

    // The fold keeps the lines it cannot read aside and everything else in logs.json.
    awaitTask(restarted.foldLogJournal());
    EXPECT_EQ(idsOf(parsedLogFile()), all);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs.journal"))));
    const QStringList aside = QDir(path(QString())).entryList({QStringLiteral("logs.journal.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    // Only the two unreadable lines are set aside, byte for byte. The good ones are in logs.json
    // and need no copy.
    EXPECT_EQ(readFile(path(aside[0])), damaged);
}

TEST_F(StorageServiceTest, aJournalAlreadyFoldedBeforeACrashIsNotStoredTwice) {
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("t"))));
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("2"), QStringLiteral("t"))));
    // Taken before the fold and put back after it. This is the state left when a process dies
    // after logs.json was written but before the journal was removed.
    const QByteArray journal = readFile(path(QStringLiteral("logs.journal")));
    awaitTask(m_storage.foldLogJournal());
    writeFile(path(QStringLiteral("logs.journal")), journal); // the fold's last step never happened

    StorageService restarted(m_root.path() + QStringLiteral("/data"));
    awaitTask(restarted.foldLogJournal());
    // Both runs are already in logs.json, so folding the same lines again must recognise them and
    // only remove the journal.
    EXPECT_EQ(idsOf(parsedLogFile()), QStringList({QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs.journal"))));
}

TEST_F(StorageServiceTest, aStorageThatSavedRunsFoldsItsJournalWhenItGoesAway) {
    const QString folder = m_root.path() + QStringLiteral("/data");
    {
        // No fold is asked for here; the destructor does it at the end of the block, because this
        // storage has written a run.
        StorageService writer(folder);
        awaitTask(writer.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("t"))));
    }
    EXPECT_EQ(idsOf(parsedLogFile()), QStringList({QStringLiteral("1")}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs.journal"))));

    // A reader (such as check) never writes, even with a journal left behind.
    writeFile(path(QStringLiteral("logs.journal")), makeLogLines({QStringLiteral("2")}));
    {
        // It sees the folded run and the one in the journal, but has saved nothing itself, so its
        // destructor must leave both files alone.
        StorageService reader(folder);
        EXPECT_EQ(awaitTask(reader.loadLogs()).size(), 2);
    }
    EXPECT_EQ(idsOf(parsedLogFile()), QStringList({QStringLiteral("1")}));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("logs.journal"))));
}

TEST_F(StorageServiceTest, aReadErrorIsNoDamagedFileAndLeavesLogsJsonAsItIs) {
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("1"), QStringLiteral("t"))));
    awaitTask(m_storage.foldLogJournal());
    // logs.json opens but every read of it fails ("is a directory").
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    // The link takes the place of the real file, so the path still exists and only reading it
    // fails. An error of this kind says nothing about the content, so it must not be treated as
    // damage.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("logs.json"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("logs.json"))));

    // A new storage is needed, because the old one may still know the content it wrote itself.
    StorageService restarted(m_root.path() + QStringLiteral("/data"));
    testing::internal::CaptureStderr();
    // Saving still works, since it needs only the journal.
    awaitTask(restarted.saveLog(storedLog(QStringLiteral("2"), QStringLiteral("t"))));
    // The fold and the clearing of one task both have to know the old runs before they can write
    // new ones, so they must fail rather than replace a history they could not read.
    EXPECT_FALSE(failureOf(restarted.foldLogJournal()).isEmpty());
    EXPECT_FALSE(failureOf(restarted.clearLogs(QStringLiteral("t"))).isEmpty());
    EXPECT_TRUE(awaitTask(restarted.loadLogs()).isEmpty());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(restarted.loadFailure(QStringLiteral("logs.json")).has_value());

    EXPECT_TRUE(QFileInfo(path(QStringLiteral("logs.json"))).isSymLink());
    EXPECT_EQ(dataFolder().filter(QStringLiteral("damaged")), QStringList());
    // The run that could not be folded stays in the journal for a later attempt.
    EXPECT_EQ(readFile(path(QStringLiteral("logs.journal"))), makeLogLines({QStringLiteral("2")}));
}

// Loads the logs of the folder and folds a new run into them with little more memory than logs.json takes,
// then ends: 0 when neither worked and logs.json stayed as it was, not kept aside for damage; otherwise 1 when
// it loaded, plus 2 when it folded, plus 4 when logs.json changed or was kept aside, plus 8 when a load with
// memory enough then misses a run.
[[noreturn]] void foldWithTooLittleMemory(const QString& folder) {
    // Runs in a child process of its own, so it may change the process limits freely and reports
    // through the exit code alone.
    const QString logsPath = folder + QStringLiteral("/logs.json");
    const QByteArray before = readFile(logsPath);
    LogStore store(logsPath, folder + QStringLiteral("/logs.journal"),
                   folder + QStringLiteral("/run_summary.json"));
    // Room for the file's mapping, not for the parser's buffers, which are several times its size.
    const rlimit limit{orvale::test::addressSpace() + 2 * rlim_t(before.size()) + 4 * 1024 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    // Under the limit the load is expected to come back empty instead of ending the process.
    const bool loaded = !store.load().isEmpty();
    store.append({storedLog(QStringLiteral("new"), QStringLiteral("t"))});
    bool folded = true;
    try {
        store.fold();
    } catch (const FileReadError&) {
        folded = false;
    }
    // The file must be unchanged and nothing kept aside: lack of memory is a state of the process,
    // not a fault of the file.
    const bool kept = readFile(logsPath) == before && QDir(folder).entryList({QStringLiteral("*damaged*")}).isEmpty();
    // With memory enough, every run is there and the journal folds.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &unlimited);
    // The limit could be lifted because only the soft one had been lowered. 50001 is the 50000
    // runs in the file plus the one appended while memory was short.
    const bool whole = store.load().size() == 50001;
    store.fold();
    // Ends at once, without destructors or exit handlers that could still touch the files or the
    // test run. Folding under the limit and thereby changing logs.json, for example, gives 2 + 4 =
    // 6.
    std::_Exit((loaded ? 1 : 0) + (folded ? 2 : 0) + (kept ? 0 : 4) + (whole ? 0 : 8));
}

TEST_F(StorageServiceTest, tooLittleMemoryToReadTheLogsIsNoDamagedFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
    // The file has to be large, so that the memory needed to parse it clearly exceeds the few
    // megabytes of spare room the limit leaves.
    QByteArray file = "[";
    for (int i = 0; i < 50000; ++i)
        file += (i ? "," : "") +
                QByteArray::fromStdString(storedLog(QString::number(i), QStringLiteral("t")).toJson().dump());
    file += "]";
    writeFile(path(QStringLiteral("logs.json")), file);

    // In a fresh child of its own: no other thread of the tests meets the limit, and no memory freed by earlier
    // tests is there to be reused.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child starts the test program anew and runs this test from the top, so it
    // writes the file into a temporary folder of its own before it reaches the statement below.
    // The old style is put back afterwards for other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(foldWithTooLittleMemory(m_root.path() + QStringLiteral("/data")), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(StorageServiceTest, theCompactListDecodesOutputsWhenARunIsOpened) {
    // Only run 2 belongs to task "b", which lets one clear remove exactly the run that the list is
    // asked to open again later.
    for (const char* id : {"1", "2", "3"})
        awaitTask(m_storage.saveLog(
            storedLog(QString::fromLatin1(id), QString::fromLatin1(id[0] == '2' ? "b" : "a"))));
    awaitTask(m_storage.foldLogJournal());
    awaitTask(m_storage.saveLog(storedLog(QStringLiteral("4"), QStringLiteral("a"))));

    // A new storage has to build its list from the files: three runs from logs.json and run 4 from
    // the journal. Newest first, run 2 is therefore at index 2.
    StorageService cold(m_root.path() + QStringLiteral("/data"));
    const LogList list = awaitTask(cold.loadLogList());
    ASSERT_EQ(list.size(), 4);
    const ExecutionLog expected = storedLog(QStringLiteral("2"), QStringLiteral("b"));
    EXPECT_EQ(list.summary(2).id, u"2");
    EXPECT_EQ(list.summary(2).taskId, u"b");
    EXPECT_EQ(list.summary(2).startedAt, expected.startedAt);
    EXPECT_EQ(list.summary(2).finishedAt, expected.finishedAt);
    EXPECT_EQ(list.summary(2).exitCode, expected.exitCode);
    EXPECT_EQ(list.summary(2).status, expected.status);
    EXPECT_EQ(list.at(2), expected);
    EXPECT_EQ(idsOf(list.ofTask(QStringLiteral("a"))), QStringList({QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1")}));

    // A list handed out earlier still opens its runs after the files were rewritten.
    awaitTask(cold.saveLog(storedLog(QStringLiteral("5"), QStringLiteral("a"))));
    awaitTask(cold.clearLogs(QStringLiteral("b")));
    // Run 2 is no longer in any file the storage reads, so the list must hold on to the text it
    // was made from.
    EXPECT_EQ(list.at(2), expected);
    EXPECT_EQ(idsOf(awaitTask(cold.loadLogs())), QStringList({QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1")}));
}

// Files the text's writer made, without the keys added since, come back byte for byte after a load and a
// save; so do files that carry them.
TEST_F(StorageServiceTest, filesWithAndWithoutTheLaterKeysSurviveALoadAndASaveByteForByte) {
    // The first task leaves the later fields unset and the second sets all three. Saving them
    // together shows that a key written for one task does not spread to its neighbour.
    Task plain = storedTask(QStringLiteral("a"), QStringLiteral("平文"));
    Task marked = storedTask(QStringLiteral("b"), QStringLiteral("印"));
    marked.scheduleType = ScheduleType::cron;
    marked.cronExpression = QStringLiteral("0 9 * * *");
    marked.catchUpMissed = marked.requireAcPower = marked.requireNetwork = true;
    for (const QList<Task>& tasks : {QList<Task>{plain}, QList<Task>{plain, marked}}) {
        Json array = Json::array();
        for (const Task& task : tasks)
            array.push_back(task.toJson());
        const QByteArray file = QByteArray::fromStdString(Json{{"version", 1}, {"tasks", array}}.dump());
        writeFile(path(QStringLiteral("tasks.json")), file);
        // Both steps must be free of side effects: a default filled in by the load and written out
        // by the save would change the bytes.
        awaitTask(m_storage.saveTasks(awaitTask(m_storage.loadTasks())));
        EXPECT_EQ(readFile(path(QStringLiteral("tasks.json"))), file);
    }

    // The run carries the time of a missed start and its neighbour does not, so both forms appear
    // in the same file.
    ExecutionLog caughtUp = storedLog(QStringLiteral("2"), QStringLiteral("b"));
    caughtUp.missedFireTime = DateTime(2025, 1, 31, 9);
    const QByteArray markedRun = QByteArray::fromStdString(caughtUp.toJson().dump());
    const QByteArray unmarked =
        QByteArray::fromStdString(storedLog(QStringLiteral("1"), QStringLiteral("a")).toJson().dump());
    writeFile(path(QStringLiteral("logs.json")), "[" + markedRun + "," + unmarked + "]");
    const QList<ExecutionLog> loaded = awaitTask(m_storage.loadLogs());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(json::dump(loaded[0].toJson()), markedRun);
    EXPECT_EQ(json::dump(loaded[1].toJson()), unmarked);
    const LogList list = awaitTask(m_storage.loadLogList());
    // The optional time is part of the summary, so a list can show it without decoding the whole
    // run.
    EXPECT_EQ(list.summary(0).missedFireTime, caughtUp.missedFireTime);
    EXPECT_FALSE(list.summary(1).missedFireTime);
    EXPECT_EQ(list.at(0), caughtUp);
}

// The engine's record of what it watched: missing or damaged, it reads as empty and the next save replaces
// it.
TEST_F(StorageServiceTest, theWatchStateRoundTripsAndReadsAsEmptyWhenUnusable) {
    // No file exists yet, and that must look the same as a state that never watched anything.
    EXPECT_EQ(awaitTask(m_storage.loadWatchState()), WatchState());
    WatchState state;
    state.lastWatched = DateTime(2030, 5, 1, 9, 12);
    state.missed.insert(QStringLiteral("t1"), DateTime(2030, 5, 1, 9));
    awaitTask(m_storage.saveWatchState(state));
    EXPECT_EQ(readFile(path(QStringLiteral("engine_watch.json"))),
              R"({"lastWatched":"2030-05-01T09:12:00.000","missed":{"t1":"2030-05-01T09:00:00.000"}})");
    EXPECT_EQ(awaitTask(m_storage.loadWatchState()), state);
    // A text cut off in the middle, a root that is no object, and fields of the wrong type. None
    // may fail the load, since the state can be built up again.
    for (const QByteArray& damaged : {QByteArray("{\"lastWatched\":"), QByteArray("[]"),
                                      QByteArray(R"({"lastWatched":"soon","missed":{"t1":3}})")}) {
        writeFile(path(QStringLiteral("engine_watch.json")), damaged);
        EXPECT_EQ(awaitTask(m_storage.loadWatchState()), WatchState()) << damaged.constData();
    }
}

// ---- SSH profiles

TEST_F(StorageServiceTest, profilesRoundTrip) {
    EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
    SshProfile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("本番");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = 2222;
    profile.username = QStringLiteral("me");
    profile.authType = QStringLiteral("privateKey");
    profile.encryptedPrivateKey = QStringLiteral("ENC");
    awaitTask(m_storage.saveSshProfiles({profile}));
    // The profile has a key and no password, and a field without a value is left out of the file,
    // not written as null.
    EXPECT_FALSE(readFile(path(QStringLiteral("ssh_profiles.json"))).contains("encryptedPassword"));
    EXPECT_TRUE(readFile(path(QStringLiteral("ssh_profiles.json"))).startsWith(R"({"version":1,"profiles":[{"id":"p1")"));
    EXPECT_EQ(awaitTask(m_storage.loadSshProfiles()), QList<SshProfile>({profile}));
}

TEST_F(StorageServiceTest, unusableProfileFilesLoadEmptyWithTheConsoleLine) {
    const QString prefix = QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ");
    // When a key is missing, the message names the profile, or uses 不明 if it has no name either.
    // The last two rows check only the prefix, because the detail comes from a type error or from
    // the parser.
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {R"({"version":1})", QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。")},
        {R"({"profiles":{}})", QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。")},
        {R"({"profiles":["x"]})", QStringLiteral("プロファイルデータが不正です。")},
        {R"({"profiles":[{"id":"p","name":"web","host":"h","username":"u","authType":"password"}]})",
         QStringLiteral("プロファイル \"web\" に必須項目 \"port\" が存在しません。")},
        {R"({"profiles":[{"id":"p"}]})", QStringLiteral("プロファイル \"不明\" に必須項目 \"name\" が存在しません。")},
        {R"({"profiles":[{"id":"p","name":"n","host":"h","port":"22","username":"u","authType":null}]})", {}},
        {"nonsense", {}},
    };
    for (const auto& c : cases) {
        writeFile(path(QStringLiteral("ssh_profiles.json")), c.content);
        // This warning goes to standard output, whereas the one for logs goes to standard error.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(out.startsWith(prefix)) << out.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(out, prefix + c.message + u'\n');
        }
        // As with the logs, a load that comes back empty must not touch the file.
        EXPECT_EQ(readFile(path(QStringLiteral("ssh_profiles.json"))), c.content);
    }
}

TEST_F(StorageServiceTest, aDamagedProfileFileIsKeptAsideBeforeASaveReplacesIt) {
    // The profile has an id and a name but nothing else, and "host" is the first missing key to be
    // reported.
    const QByteArray damaged = R"({"profiles":[{"id":"p","name":"web"}]})";
    writeFile(path(QStringLiteral("ssh_profiles.json")), damaged);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_storage.loadFailure(QStringLiteral("ssh_profiles.json")),
              QStringLiteral("プロファイル \"web\" に必須項目 \"host\" が存在しません。"));

    testing::internal::CaptureStderr();
    // The empty list that the failed load returned could easily be saved back. Without the copy,
    // that save would wipe out the stored profiles for good.
    awaitTask(m_storage.saveSshProfiles({}));
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    const QStringList aside = dataFolder().filter(QStringLiteral("ssh_profiles.json.damaged-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(path(aside[0])), damaged);
    EXPECT_TRUE(said.contains(aside[0])) << said.toStdString();
    EXPECT_EQ(said.count(u'\n'), 1);

    // A file that loads is replaced without a copy.
    awaitTask(m_storage.saveSshProfiles({}));
    // Still the single copy from before: the file being replaced this time was written by the
    // storage itself and is readable.
    EXPECT_EQ(dataFolder().filter(QStringLiteral("damaged")).size(), 1);
    EXPECT_TRUE(awaitTask(m_storage.loadSshProfiles()).isEmpty());
    EXPECT_EQ(m_storage.loadFailure(QStringLiteral("ssh_profiles.json")), std::nullopt);
}

} // namespace
