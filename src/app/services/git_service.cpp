#include "services/git_service.h"

#include "utils/async_semaphore.h"
#include "utils/console.h"
#include "utils/error.h"
#include "utils/process_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace orvale {

namespace {

const QString kOrigin = QStringLiteral("origin");
const QString kDefaultBranch = QStringLiteral("main");
// Never committed: the run logs and their journal, files of writes in progress or kept aside as damaged, the
// lock of the running engine, a key that should never be in the folder at all, a broken repository moved
// aside, and the derived files: the engine's record of what it watched and the run summary.
const QByteArrayList kIgnoredLines = {
    "logs.json",   "*.tmp",          "*.tmp.*",       "logs.journal",      "*.damaged-*",
    "orvale.lock", "encryption.key", ".git.broken-*", "engine_watch.json", "run_summary.json"};

// The author of Orvale's own commits where git knows no identity of the person.
const QString kFallbackName = QStringLiteral("user.name=Orvale");
const QString kFallbackEmail = QStringLiteral("user.email=orvale@localhost");

struct GitOutput {
    bool started = false;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;

    bool succeeded() const { return started && exitCode == 0; }
};

// git must never wait for a person: no terminal prompt and no askpass program, neither git's nor ssh's.
QProcessEnvironment gitEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.remove(QStringLiteral("GIT_ASKPASS"));
    environment.remove(QStringLiteral("SSH_ASKPASS"));
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("never"));
    return environment;
}

// An empty core.askPass also silences one set in the person's configuration.
QStringList withoutAskPass(const QStringList& arguments) {
    return QStringList{QStringLiteral("-c"), QStringLiteral("core.askPass=")} + arguments;
}

// Runs git to its end; an empty working directory means the program's own.
QCoro::Task<GitOutput> runGit(QStringList arguments, QString workingDirectory) {
    QProcess process;
    process.setProgram(QStringLiteral("git"));
    process.setArguments(withoutAskPass(arguments));
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(gitEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own: without a controlling terminal ssh cannot prompt either.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    GitOutput output;
    if (!co_await processStarted(process))
        co_return output;
    co_await processFinished(process);
    output.started = true;
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    output.standardError = QString::fromUtf8(process.readAllStandardError());
    co_return output;
}

// Split at \r\n, \r or \n.
QStringList lines(const QString& text) {
    QStringList found;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        found.append(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    found.append(text.sliced(start));
    return found;
}

// git would read such a URL as an option.
bool looksLikeOption(const QString& url) {
    return url.startsWith(u'-');
}

// The -c options naming Orvale as the author for what git has no identity of its own; EMAIL is git's own
// fallback for the address.
QCoro::Task<QStringList> fallbackIdentity(QString repoPath) {
    const QStringList query = {QStringLiteral("config"), QStringLiteral("--get-regexp"),
                               QStringLiteral("^user\\.(name|email)$")};
    const GitOutput configured = co_await runGit(query, repoPath);
    QStringList keys;
    for (const QString& line : lines(configured.standardOutput))
        keys.append(line.section(u' ', 0, 0));
    QStringList options;
    if (!keys.contains(QStringLiteral("user.name")))
        options << QStringLiteral("-c") << kFallbackName;
    if (!keys.contains(QStringLiteral("user.email")) && qEnvironmentVariableIsEmpty("EMAIL"))
        options << QStringLiteral("-c") << kFallbackEmail;
    co_return options;
}

QCoro::Task<> commit(QString message, QString repoPath) {
    QStringList arguments = co_await fallbackIdentity(repoPath);
    arguments << QStringLiteral("commit") << QStringLiteral("-m") << message;
    co_await runGit(arguments, repoPath);
}

// Adds the lines the folder needs that the file lacks, keeping what a person wrote there.
void ensureGitignore(const QString& repoPath) {
    QFile file(repoPath + QStringLiteral("/.gitignore"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    file.close();
    const QByteArrayList present = text.split('\n');
    QByteArray missing;
    for (const QByteArray& line : kIgnoredLines)
        if (!present.contains(line))
            missing += line + '\n';
    if (missing.isEmpty())
        return;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text + missing);
}

enum class RepositoryState {
    missing,
    broken, // not a repository git can work with: an empty or half-written .git left by a crash or a full
            // disk
    unborn, // a repository without a commit
    working,
};

// Asked of the folder's own .git only: git must not look further up for a repository of a parent folder.
QCoro::Task<RepositoryState> repositoryState(QString repoPath) {
    const QString gitDir = repoPath + QStringLiteral("/.git");
    const QFileInfo info(gitDir);
    if (!info.exists() && !info.isSymLink())
        co_return RepositoryState::missing;
    const QString useGitDir = QStringLiteral("--git-dir=") + gitDir;
    const QStringList probe = {useGitDir, QStringLiteral("rev-parse"), QStringLiteral("--git-dir")};
    if (!info.isDir() || !(co_await runGit(probe, repoPath)).succeeded())
        co_return RepositoryState::broken;
    const QStringList commit = {useGitDir, QStringLiteral("rev-parse"), QStringLiteral("-q"),
                                QStringLiteral("--verify"), QStringLiteral("HEAD^{commit}")};
    if ((co_await runGit(commit, repoPath)).succeeded())
        co_return RepositoryState::working;
    // A branch that names a commit that is not there is damage; a branch not made yet is a new repository.
    const QStringList head = {useGitDir, QStringLiteral("rev-parse"), QStringLiteral("-q"),
                              QStringLiteral("--verify"), QStringLiteral("HEAD")};
    co_return (co_await runGit(head, repoPath)).succeeded() ? RepositoryState::broken
                                                            : RepositoryState::unborn;
}

QString moveAside(const QString& repoPath) {
    const QString aside = QStringLiteral(".git.broken-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QDir(repoPath).rename(QStringLiteral(".git"), aside))
        throw Error(QStringLiteral("壊れたGitリポジトリを移動できません: ") + repoPath +
                    QStringLiteral("/.git"));
    return aside;
}

// The repository holds every version of every task: private to its owner like the rest of the folder.
QCoro::Task<> createRepository(QString repoPath) {
    const QStringList init = {QStringLiteral("init")};
    co_await runGit(init, repoPath);
    QFile::setPermissions(repoPath + QStringLiteral("/.git"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One queue per repository: two git runs that write the index at once fail on its lock.
std::shared_ptr<AsyncSemaphore> indexQueueOf(const QString& repoPath) {
    static QHash<QString, std::weak_ptr<AsyncSemaphore>> queues;
    const QString key = QDir(repoPath).absolutePath();
    std::shared_ptr<AsyncSemaphore> queue = queues.value(key).lock();
    if (!queue) {
        queue = std::make_shared<AsyncSemaphore>(1);
        queues.insert(key, queue);
    }
    return queue;
}

// Lines of "hash|author|date|subject"; the subject keeps any bar of its own.
QList<GitHistoryItem> parseHistory(const QString& log) {
    QList<GitHistoryItem> items;
    for (const QString& line : lines(log)) {
        const QStringList parts = line.split(u'|');
        if (parts.size() < 4)
            continue;
        items.append({parts[0], parts[1], parts[2], parts.mid(3).join(u'|')});
    }
    return items;
}

// Runs a push to its end with nobody waiting for it, so it catches everything itself.
QCoro::Task<> reportPush(QStringList arguments, QString repoPath, GitService::SyncErrorCallback onSyncError) {
    try {
        const GitOutput push = co_await runGit(arguments, repoPath);
        if (push.succeeded())
            co_return;
        const QString error = push.standardError.trimmed();
        printOut(QStringLiteral("Git push failed: ") + error);
        if (onSyncError)
            onSyncError(QStringLiteral("リモートリポジトリへの同期に失敗しました: ") + error);
    } catch (const std::exception& error) {
        printOut(QStringLiteral("Git push failed: ") + errorText(error));
    }
}

// Pushes until no push is owed any more; the queue outlives the service if it must.
QCoro::Task<> pushUntilCurrent(std::shared_ptr<GitService::PushQueue> queue, QStringList arguments, QString repoPath,
                               GitService::SyncErrorCallback onSyncError) {
    do {
        queue->owed = false;
        co_await reportPush(arguments, repoPath, onSyncError);
    } while (queue->owed);
    queue->running = false;
}

} // namespace

GitService::GitService(QString repoPath)
    : m_repoPath(std::move(repoPath))
    , m_indexQueue(indexQueueOf(m_repoPath)) {}

QCoro::Task<bool> GitService::checkGitAvailability() {
    const QStringList version = {QStringLiteral("--version")};
    m_isAvailable = (co_await runGit(version, QString())).succeeded();
    co_return m_isAvailable;
}

QCoro::Task<> GitService::initRepository() {
    if (!m_isAvailable)
        co_return;
    QDir().mkpath(m_repoPath);
    const auto turn = co_await m_indexQueue->acquire();
    const RepositoryState state = co_await repositoryState(m_repoPath);
    if (state == RepositoryState::broken) {
        const QString aside = moveAside(m_repoPath);
        printErr(QStringLiteral(
                     "Gitリポジトリ %1/.git が壊れていたため %2 に移し、現在のファイルで作り直しました。")
                     .arg(m_repoPath, aside));
    } else if (state == RepositoryState::unborn) {
        printErr(QStringLiteral("Gitリポジトリ %1/.git "
                                "にコミットがなかったため、現在のファイルで最初のコミットを作りました。")
                     .arg(m_repoPath));
    }
    if (state == RepositoryState::missing || state == RepositoryState::broken)
        co_await createRepository(m_repoPath);
    // Also for a repository that exists: a start cut short after `git init` left it without the file.
    ensureGitignore(m_repoPath);
    if (state == RepositoryState::working)
        co_return;
    // A new folder's first commit holds the ignore file; a repaired one's, the files it holds now.
    const QString firstFiles =
        state == RepositoryState::missing ? QStringLiteral(".gitignore") : QStringLiteral(".");
    const QStringList add = {QStringLiteral("add"), QStringLiteral("--"), firstFiles};
    co_await runGit(add, m_repoPath);
    co_await commit(QStringLiteral("Initial commit"), m_repoPath);
}

QCoro::Task<> GitService::commitChanges(QString description) {
    if (!m_isAvailable)
        co_return;
    const auto turn = co_await m_indexQueue->acquire();
    co_await commitStaged(description);
}

QCoro::Task<> GitService::commitStaged(QString description) {
    const QStringList addAll = {QStringLiteral("add"), QStringLiteral("--"), QStringLiteral(".")};
    co_await runGit(addAll, m_repoPath);
    const QStringList stagedCheck = {QStringLiteral("diff"), QStringLiteral("--cached"),
                                     QStringLiteral("--quiet")};
    if ((co_await runGit(stagedCheck, m_repoPath)).succeeded())
        co_return; // nothing staged
    co_await commit(QStringLiteral("Auto-commit: ") + description, m_repoPath);
}

QCoro::Task<> GitService::setRemote(QString url) {
    if (!m_isAvailable)
        co_return;
    if (looksLikeOption(url)) {
        printErr(QStringLiteral("Git remote refused: its URL begins with \"-\""));
        co_return;
    }
    const QStringList listRemotes = {QStringLiteral("remote")};
    const GitOutput remotes = co_await runGit(listRemotes, m_repoPath);
    const bool hasOrigin = lines(remotes.standardOutput).contains(kOrigin);
    QStringList arguments;
    arguments << QStringLiteral("remote") << (hasOrigin ? QStringLiteral("set-url") : QStringLiteral("add"))
              << QStringLiteral("--") << kOrigin << url;
    co_await runGit(arguments, m_repoPath);
}

QCoro::Task<> GitService::pushChanges() {
    if (!m_isAvailable)
        co_return;
    const QStringList showBranch = {QStringLiteral("branch"), QStringLiteral("--show-current")};
    QString branch = (co_await runGit(showBranch, m_repoPath)).standardOutput.trimmed();
    if (branch.isEmpty())
        branch = kDefaultBranch; // a detached head
    QStringList push;
    push << QStringLiteral("push") << QStringLiteral("-u") << QStringLiteral("--") << kOrigin << branch;
    if (m_pushes->running) {
        m_pushes->owed = true;
        co_return;
    }
    m_pushes->running = true;
    pushUntilCurrent(m_pushes, push, m_repoPath, onSyncError); // not awaited: the push may take long
}

QCoro::Task<QList<GitHistoryItem>> GitService::getHistory(QString filePath) {
    if (!m_isAvailable)
        co_return QList<GitHistoryItem>();
    QStringList arguments;
    arguments << QStringLiteral("log") << QStringLiteral("--follow")
              << QStringLiteral("--pretty=format:%H|%an|%ad|%s") << QStringLiteral("--date=iso")
              << QStringLiteral("--") << filePath;
    const GitOutput log = co_await runGit(arguments, m_repoPath);
    if (!log.succeeded())
        co_return QList<GitHistoryItem>();
    co_return parseHistory(log.standardOutput);
}

QCoro::Task<QSet<QString>> GitService::filesWithHistory(QString folder) {
    QSet<QString> files;
    if (!m_isAvailable)
        co_return files;
    QStringList arguments;
    arguments << QStringLiteral("log") << QStringLiteral("--format=") << QStringLiteral("--name-only")
              << QStringLiteral("--") << folder;
    const GitOutput log = co_await runGit(arguments, m_repoPath);
    if (!log.succeeded())
        co_return files;
    for (const QString& line : lines(log.standardOutput))
        if (!line.isEmpty())
            files.insert(line);
    co_return files;
}

QString GitService::headCommit() const {
    const QString gitDir = m_repoPath + QStringLiteral("/.git/");
    const auto read = [&gitDir](const QString& name) {
        QFile file(gitDir + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    const QString head = read(QStringLiteral("HEAD"));
    if (!head.startsWith(QStringLiteral("ref: ")))
        return head; // a detached head names its commit
    const QString ref = head.mid(5);
    if (const QString loose = read(ref); !loose.isEmpty())
        return loose;
    for (const QString& line : lines(read(QStringLiteral("packed-refs"))))
        if (line.endsWith(u' ' + ref))
            return line.section(u' ', 0, 0);
    return QString();
}

QCoro::Task<> GitService::rollbackToCommit(QString filePath, QString commitHash) {
    if (!m_isAvailable)
        co_return;
    if (commitHash.startsWith(u'-')) // it would be read as an option
        throw Error(QStringLiteral("指定されたコミット状態への復元に失敗しました: ") + commitHash);
    QStringList arguments;
    arguments << QStringLiteral("checkout") << commitHash << QStringLiteral("--") << filePath;
    const auto turn = co_await m_indexQueue->acquire();
    const GitOutput checkout = co_await runGit(arguments, m_repoPath);
    if (!checkout.succeeded())
        throw Error(QStringLiteral("指定されたコミット状態への復元に失敗しました: ") +
                    checkout.standardError);
    co_await commitStaged(QStringLiteral("Rollback ") + filePath + QStringLiteral(" to ") + commitHash);
}

QCoro::Task<bool> GitService::testConnection(QString url) {
    if (!m_isAvailable || looksLikeOption(url))
        co_return false;
    QStringList arguments;
    arguments << QStringLiteral("ls-remote") << QStringLiteral("--") << url;
    co_return (co_await runGit(arguments, QString())).succeeded();
}

} // namespace orvale
