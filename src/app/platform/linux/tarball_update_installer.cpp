/*
 * Replaces an installed program with the contents of a signed tar.gz and can start the new
 * version. install drives the steps in a fixed order: find the prefix, leave package-managed
 * installs alone, verify the signature, check the member names, unpack into a staging folder,
 * check what was unpacked, and only then move the files into the prefix. Every failure is thrown
 * as an exception. Up to the move the prefix is untouched; from there Replacement keeps the old
 * files until the end, so a failure puts them back.
 */
#include "platform/linux/tarball_update_installer.h"

#include "platform/app_paths.h"
#include "platform/feature_library.h"
#include "platform/features.h"
#include "platform/program_run.h"
#include "platform/update_relaunch.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvale {

namespace {

// Both sizes count raw bytes: the key is measured after Base64 decoding, the signature as the
// content of its file.
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kSignatureSize = 64;

// Meaningful only right after a failed system call, since later calls may overwrite errno.
QString osError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The reason the signature does not hold, or nothing when it does.
QString ed25519Failure(const Features* features, const QString& packagePath, const QByteArray& publicKey) {
    // Runs on a worker thread, so failures come back as text for verifySignature to throw. The
    // signature is expected beside the package under the same name plus ".sig".
    QFile package(packagePath);
    QFile signature(packagePath + QStringLiteral(".sig"));
    if (!signature.open(QIODevice::ReadOnly))
        return QStringLiteral("署名ファイルがありません");
    const QByteArray signatureBytes = signature.readAll();
    if (signatureBytes.size() != kSignatureSize)
        return QStringLiteral("署名ファイルの形式が不正です");
    if (!package.open(QIODevice::ReadOnly))
        return QStringLiteral("パッケージを読めません: ") + package.errorString();
    const QByteArray data = package.readAll();
    // Three outcomes: no value means the key could not be used, false means the signature does not
    // match, and true gives the empty string that the caller takes as success.
    const std::optional<bool> verified = features->verifyEd25519(publicKey, data, signatureBytes);
    if (!verified)
        return QStringLiteral("公開鍵を使えません");
    return *verified ? QString() : QStringLiteral("署名が一致しません");
}

// A member name of the archive that stays inside the folder it is unpacked into.
bool staysInside(const QString& name) {
    if (name.startsWith(u'/'))
        return false;
    // Whole parts are compared, so "lib/..name" passes while "lib/../../x" is refused. "a/../b" is
    // refused as well, although it would end up inside.
    const QStringList parts = name.split(u'/');
    return !parts.contains(QStringLiteral(".."));
}

// Lists the archive without unpacking it, so a bad name stops the update before tar writes
// anything.
QCoro::Task<> checkMemberNames(QString packagePath) {
    const QStringList list = programArguments({QStringLiteral("-tzf"), packagePath});
    const ProgramRun listing = co_await runProgram(QStringLiteral("tar"), list);
    if (!listing.succeeded())
        throw Error(QStringLiteral("パッケージを展開できません: ") + listing.errorText());
    for (const QString& name : QString::fromUtf8(listing.out).split(u'\n', Qt::SkipEmptyParts))
        if (!staysInside(name))
            throw Error(QStringLiteral("パッケージに展開先の外を指すパスが含まれています: ") + name);
}

// Every unpacked entry is a folder, a file, or a link that points inside the staging folder.
QStringList unpackedEntries(const QString& staging) {
    // The trailing slash keeps a sibling such as "/opt/stage2" from passing as inside
    // "/opt/stage", and makes mid() below yield "bin/orvale" without a leading slash.
    const QString root = QDir::cleanPath(staging) + u'/';
    QStringList entries;
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString relative = entry.filePath().mid(root.size());
        // Links are tested first because isFile and isDir follow them. symLinkTarget gives an
        // absolute path and cleanPath resolves its ".." parts, so the prefix comparison sees where
        // the link points. The iterator does not descend into linked folders; such a link is
        // installed as a single entry.
        if (entry.isSymLink()) {
            const QString target = QDir::cleanPath(entry.symLinkTarget());
            if (!target.startsWith(root))
                throw Error(QStringLiteral("パッケージに展開先の外を指すリンクが含まれています: ") +
                            relative);
            entries.append(relative);
        } else if (entry.isFile()) {
            entries.append(relative);
        } else if (!entry.isDir()) {
            throw Error(QStringLiteral("パッケージに通常のファイルでないものが含まれています: ") + relative);
        }
    }
    return entries;
}

// Files put in place so far, and what they replaced, so a failure can put the old ones back.
class Replacement {
public:
    Replacement(QString prefix, QString staging, QString backup)
        : m_prefix(std::move(prefix))
        , m_staging(std::move(staging))
        , m_backup(std::move(backup)) {}

    void replace(const QString& relative) {
        const QString target = m_prefix + u'/' + relative;
        const QFileInfo existing(target);
        // A link to a folder may be replaced, because rename replaces the link itself; a real
        // folder may not.
        if (existing.isDir() && !existing.isSymLink())
            throw Error(QStringLiteral("フォルダをファイルで置き換えられません: ") + target);
        if (!QDir().mkpath(existing.absolutePath()))
            throw Error(QStringLiteral("フォルダを作成できません: ") + existing.absolutePath());
        // exists() follows links and is false for a dangling one, which still has to be backed up.
        const bool existed = existing.exists() || existing.isSymLink();
        // The count of finished replacements names the backup ("0", "1", ...), so equal file names
        // from different folders don't collide and no subfolders are needed.
        const QString backup = m_backup + u'/' + QString::number(m_done.size());
        // A second name for the old file keeps it while the new one takes its name in one step.
        if (existed &&
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(backup).constData()) != 0)
            throw Error(QStringLiteral("元のファイルを退避できません: ") + target + QStringLiteral(": ") +
                        osError());
        if (::rename(QFile::encodeName(m_staging + u'/' + relative).constData(),
                     QFile::encodeName(target).constData()) != 0)
            throw Error(QStringLiteral("ファイルを置き換えられません: ") + target + QStringLiteral(": ") +
                        osError());
        // Recorded only after the rename worked: when a step above throws, this target still has
        // its old content and needs no rollback.
        m_done.append({target, existed ? backup : QString()});
    }

    // Newest first, every replaced file gets its old content back and every new one goes.
    void rollBack() {
        for (auto it = m_done.crbegin(); it != m_done.crend(); ++it) {
            if (it->second.isEmpty())
                QFile::remove(it->first);
            else
                ::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
        }
    }

private:
    QString m_prefix;
    QString m_staging;
    QString m_backup;
    QList<QPair<QString, QString>> m_done; // target, its backup (empty when it was new)
};

// Relative to both the prefix and the staging folder; install uses it for each.
QString programName() {
    return QStringLiteral("bin/orvale");
}

} // namespace

TarballUpdateInstaller::Options TarballUpdateInstaller::currentProgram() {
    Options options;
    options.executablePath = QCoreApplication::applicationFilePath();
    // The first argument is the program itself, which the relaunch gets separately.
    options.arguments = QCoreApplication::arguments().mid(1);
    return options;
}

TarballUpdateInstaller::TarballUpdateInstaller(Options options)
    : m_options(std::move(options)) {}

std::optional<QString> TarballUpdateInstaller::installPrefix() const {
    // The canonical path resolves links, so a start through a link elsewhere still finds the real
    // prefix; it is empty when the file doesn't exist. "/opt/orvale/bin/orvale" gives
    // "/opt/orvale".
    const QFileInfo program(QFileInfo(m_options.executablePath).canonicalFilePath());
    const QDir bin = program.dir();
    if (program.fileName().isEmpty() || bin.dirName() != u"bin")
        return std::nullopt;
    const QString prefix = QFileInfo(bin.absolutePath()).absolutePath();
    const QString entry =
        prefix + QStringLiteral("/share/applications/") + AppPaths::appId() + QStringLiteral(".desktop");
    // A folder named bin alone proves no installation; the desktop entry under the same prefix
    // must exist too.
    if (!QFileInfo::exists(entry))
        return std::nullopt;
    return prefix;
}

std::optional<QString> TarballUpdateInstaller::updatesManagedElsewhere() const {
    QFile list(m_options.packageLists + QStringLiteral("/orvale.list"));
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString program = QFileInfo(m_options.executablePath).canonicalFilePath();
    // The list holds one path per line, and only a whole line equal to the program's path counts.
    // A copy unpacked elsewhere can therefore update itself even while the Debian package is
    // installed.
    const QStringList files = QString::fromUtf8(list.readAll()).split(u'\n');
    if (!files.contains(program))
        return std::nullopt;
    return QStringLiteral("このアプリはパッケージマネージャーでインストールされています。アップデートは "
                          "apt などのパッケージマネージャーで行ってください。");
}

QCoro::Task<> TarballUpdateInstaller::verifySignature(QString packagePath) const {
    const QByteArray key = QByteArray::fromBase64(m_options.publicKey.trimmed());
    if (m_options.publicKey.trimmed().isEmpty())
        throw Error(QStringLiteral(
            "公開鍵 (ORVALE_UPDATE_PUBLIC_KEY) が設定されていないため、アップデートを適用できません。"));
    // fromBase64 skips invalid characters by default instead of failing, so a damaged key shows up
    // here as a wrong length.
    if (key.size() != kKeySize)
        throw Error(
            QStringLiteral("公開鍵 (ORVALE_UPDATE_PUBLIC_KEY) が 32 バイトの Base64 ではありません。"));
    // The whole package is read and hashed: off the event loop, with the library loaded before.
    const Features* features = &FeatureLibrary::features();
    const QString failure = co_await QtConcurrent::run(ed25519Failure, features, packagePath, key);
    if (!failure.isEmpty())
        throw Error(QStringLiteral("パッケージの署名を確認できませんでした: ") + failure);
}

QCoro::Task<> TarballUpdateInstaller::install(QString packagePath) {
    const std::optional<QString> prefix = installPrefix();
    if (!prefix)
        throw Error(
            QStringLiteral("インストールされたプログラムではないため更新できません (") +
            m_options.executablePath +
            QStringLiteral(")。cmake --install などでインストールしたプログラムから更新してください。"));
    if (const std::optional<QString> managed = updatesManagedElsewhere())
        throw Error(*managed);
    co_await verifySignature(packagePath);
    co_await checkMemberNames(packagePath);

    // For "/opt/orvale" the folders become "/opt/.orvale-update-XXXXXX" and
    // "/opt/.orvale-previous-XXXXXX". They sit beside the prefix because rename and link work only
    // within one filesystem. Both are deleted when install ends, with whatever is left in them.
    const QString beside =
        QFileInfo(*prefix).absolutePath() + u'/' + QStringLiteral(".") + QFileInfo(*prefix).fileName();
    QTemporaryDir staging(beside + QStringLiteral("-update-XXXXXX"));
    QTemporaryDir backup(beside + QStringLiteral("-previous-XXXXXX"));
    if (!staging.isValid() || !backup.isValid())
        throw Error(QStringLiteral("作業フォルダを作成できません: ") + staging.errorString());
    // Without --no-same-owner, tar run as root would give the files the owners recorded in the
    // archive.
    const QStringList extract = programArguments({QStringLiteral("-xzf"), packagePath, QStringLiteral("-C"),
                                                  staging.path(), QStringLiteral("--no-same-owner")});
    const ProgramRun unpacked = co_await runProgram(QStringLiteral("tar"), extract);
    if (!unpacked.succeeded())
        throw Error(QStringLiteral("パッケージを展開できません: ") + unpacked.errorText());
    // The list is complete before the first replacement, since replacing moves files out of the
    // folder being walked.
    const QStringList entries = unpackedEntries(staging.path());
    if (!QFileInfo(staging.filePath(programName())).isFile())
        throw Error(QStringLiteral("パッケージに ") + programName() + QStringLiteral(" がありません。"));

    Replacement replacement(*prefix, staging.path(), backup.path());
    try {
        // Only entries of the package are touched; files of the old version that the package lacks
        // stay in place.
        for (const QString& entry : entries)
            replacement.replace(entry);
        if (startsNewVersion())
            UpdateRelaunch::start(*prefix + u'/' + programName(), m_options.arguments);
    } catch (...) {
        // Has to run here, while the backup folder still exists: rethrowing leaves install and
        // deletes it.
        replacement.rollBack();
        throw;
    }
}

} // namespace orvale
