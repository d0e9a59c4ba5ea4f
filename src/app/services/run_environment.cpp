#include "services/run_environment.h"

#include "services/encryption_service.h"
#include "services/run_mark.h"
#include "services/run_record.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace orvale {

namespace {

// Names the variable, never its value.
const QString kUndecryptableLine =
    QStringLiteral("環境変数 \"%1\" の値を復号できなかったため、空の値を設定しました\n");

// A folder made or removed meanwhile is in the search path from the next look on.
constexpr auto kFolderLookInterval = std::chrono::minutes(1);

// Every entry of environ: setenv and unsetenv always change an entry's address, so equal addresses mean an
// unchanged environment.
std::vector<const char*> programEnvironment() {
    std::vector<const char*> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.push_back(*entry);
    return entries;
}

bool programEnvironmentIs(const std::vector<const char*>& entries) {
    std::size_t index = 0;
    for (char** entry = environ; *entry; ++entry, ++index)
        if (index == entries.size() || entries[index] != *entry)
            return false;
    return index == entries.size();
}

QString inheritedHome(const QProcessEnvironment& own) {
    if (own.contains(QStringLiteral("HOME")))
        return own.value(QStringLiteral("HOME"));
    return own.value(QStringLiteral("USERPROFILE"));
}

QStringList toolFolders(const QString& home) {
    QStringList folders = {
        QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
        QStringLiteral("/usr/local/bin"),    QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/bin"),          QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),         QStringLiteral("/sbin"),
        QStringLiteral("/opt/local/bin"),    QStringLiteral("/opt/local/sbin"),
    };
    if (!home.isEmpty())
        folders << home + QStringLiteral("/.local/bin") << home + QStringLiteral("/.cargo/bin");
    return folders;
}

QStringList existingFolders(const QStringList& paths) {
    QStringList folders;
    for (const QString& path : paths)
        if (!path.isEmpty() && QFileInfo(path).isDir())
            folders.append(path);
    return folders;
}

QStringList trimmed(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths)
        result.append(path.trimmed());
    return result;
}

// The variables on top of the environment; whether the value in force of each did not decrypt is noted.
void overlay(QProcessEnvironment& environment, const StringMap& variables,
             QMap<QString, bool>& undecryptable) {
    for (const auto& [name, value] : variables) {
        if (name.isEmpty())
            continue;
        const std::optional<QString> decrypted = EncryptionService::tryDecrypt(value);
        environment.insert(name, decrypted.value_or(QString()));
        undecryptable.insert(name, !decrypted);
    }
}

bool hasNamedVariable(const StringMap& variables) {
    return std::any_of(variables.cbegin(), variables.cend(),
                       [](const QPair<QString, QString>& variable) { return !variable.first.isEmpty(); });
}

QList<QByteArray> entriesOf(const QProcessEnvironment& environment) {
    QList<QByteArray> entries;
    for (const QString& entry : environment.toStringList())
        entries.append(entry.toLocal8Bit());
    return entries;
}

} // namespace

QList<QByteArray> RunEnvironment::forRun(const StringMap& globalEnv, const StringMap& taskEnv,
                                         const QStringList& customExecutionPaths, const RunMark& mark,
                                         RunRecord& record) {
    const Shared& common = shared(globalEnv, customExecutionPaths);
    QList<QByteArray> entries;
    QMap<QString, bool> undecryptable = common.undecryptable;
    if (hasNamedVariable(taskEnv)) {
        // The task's own PATH, if it has one, is what the search path ends with.
        QProcessEnvironment variables = common.variables;
        overlay(variables, taskEnv, undecryptable);
        RunMark::removeFrom(variables); // no variable of the task's stands in for the mark
        variables.insert(QStringLiteral("PATH"), searchPath(variables));
        entries = entriesOf(variables);
    } else {
        entries = common.entries;
    }
    entries.append(mark.entry());
    for (auto variable = undecryptable.cbegin(); variable != undecryptable.cend(); ++variable)
        if (variable.value())
            record.append(kUndecryptableLine.arg(variable.key()), true);
    return entries;
}

const RunEnvironment::Shared& RunEnvironment::shared(const StringMap& globalEnv,
                                                     const QStringList& customExecutionPaths) {
    if (isCurrent(globalEnv, customExecutionPaths))
        return *m_shared;
    Shared& made = m_shared.emplace();
    made.programEnvironment = programEnvironment();
    made.globalEnv = globalEnv;
    made.customExecutionPaths = customExecutionPaths;
    made.foldersLooked = std::chrono::steady_clock::now();
    made.customFolders = existingFolders(trimmed(customExecutionPaths));
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    made.toolFolders = existingFolders(toolFolders(inheritedHome(own)));
    made.variables = own;
    // A mark inherited from a run that started this program is not passed on: each run gets its own.
    RunMark::removeFrom(made.variables);
    overlay(made.variables, globalEnv, made.undecryptable);
    QProcessEnvironment withPath = made.variables;
    withPath.insert(QStringLiteral("PATH"), searchPath(made.variables));
    made.entries = entriesOf(withPath);
    return made;
}

bool RunEnvironment::isCurrent(const StringMap& globalEnv, const QStringList& customExecutionPaths) const {
    return m_shared && std::chrono::steady_clock::now() - m_shared->foldersLooked < kFolderLookInterval &&
           m_shared->globalEnv == globalEnv && m_shared->customExecutionPaths == customExecutionPaths &&
           programEnvironmentIs(m_shared->programEnvironment);
}

// Custom folders, then the usual tool folders, then the environment's own PATH, each entry once.
QString RunEnvironment::searchPath(const QProcessEnvironment& variables) const {
    const QString existing = variables.value(QStringLiteral("PATH"));
    QStringList path = m_shared->customFolders + m_shared->toolFolders;
    if (!existing.isEmpty())
        path += existing.split(QLatin1Char(':'));
    path.removeDuplicates();
    return path.join(QLatin1Char(':'));
}

} // namespace orvale
