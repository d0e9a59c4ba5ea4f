#include "platform/macos/disk_image_update_installer.h"

#include "platform/program_run.h"
#include "platform/update_relaunch.h"
#include "utils/error.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <exception>

namespace orvale {

namespace {

const QString kBundleMarker = QStringLiteral("/Contents/MacOS/");

QString mountPointIn(const QByteArray& output) {
    for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
        // Takes the rest of the line, not one word, since a volume name may hold spaces: a row
        // ending in "/Volumes/Orvale 1" gives exactly that path.
        const qsizetype at = line.indexOf(QStringLiteral("/Volumes/"));
        if (at >= 0)
            return line.mid(at).trimmed();
    }
    return QStringLiteral("/Volumes/Orvale");
}

// The signing team that codesign reports for a bundle, or nothing when it has none.
const QRegularExpression kTeam(QStringLiteral("^TeamIdentifier=(.+)$"), QRegularExpression::MultilineOption);

QCoro::Task<QString> signingTeam(QString bundle) {
    const QStringList display =
        programArguments({QStringLiteral("--display"), QStringLiteral("--verbose=2"), bundle});
    const ProgramRun details = co_await runProgram(QStringLiteral("codesign"), display);
    const QRegularExpressionMatch match = kTeam.match(QString::fromUtf8(details.err + details.out));
    if (!details.succeeded() || !match.hasMatch() || match.captured(1).trimmed() == u"not set")
        co_return QString();
    co_return match.captured(1).trimmed();
}

QCoro::Task<> verifySignature(QString source, QString bundle) {
    const QStringList verify = programArguments(
        {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), source});
    const ProgramRun verified = co_await runProgram(QStringLiteral("codesign"), verify);
    if (!verified.succeeded())
        throw Error(QStringLiteral("コード署名の検証に失敗しました (codesign --verify): ") +
                    verified.errorText());
    const QString sourceTeam = co_await signingTeam(source);
    const QString runningTeam = co_await signingTeam(bundle);
    if (sourceTeam.isEmpty() || sourceTeam != runningTeam)
        throw Error(QStringLiteral("コード署名の検証に失敗しました (署名チームが一致しません: ") +
                    sourceTeam + QStringLiteral(" / ") + runningTeam + QStringLiteral(")"));
}

} // namespace

DiskImageUpdateInstaller::DiskImageUpdateInstaller(QString executablePath)
    : m_executablePath(std::move(executablePath)) {}

QCoro::Task<> DiskImageUpdateInstaller::install(QString packagePath) {
    co_await _applyMacOS(packagePath);
}

QCoro::Task<> DiskImageUpdateInstaller::_applyMacOS(QString imagePath) {
    const QString exe = QFileInfo(m_executablePath).absoluteFilePath();
    const qsizetype marker = exe.indexOf(kBundleMarker);
    if (marker < 0)
        throw Error(QStringLiteral("macOSアプリケーションの実行ディレクトリ構造が不正です。"));
    const QString bundle = exe.left(marker);

    const QStringList attach = programArguments(
        {QStringLiteral("attach"), QStringLiteral("-nobrowse"), QStringLiteral("-readonly"), imagePath});
    const ProgramRun attached = co_await runProgram(QStringLiteral("hdiutil"), attach);
    if (!attached.succeeded())
        throw Error(QStringLiteral("DMGのマウントに失敗しました: ") + attached.errorText());
    const QString mountPoint = mountPointIn(attached.out);
    const QStringList detach = programArguments({QStringLiteral("detach"), mountPoint});
    // Detached in every case; on a failure before the copy the running bundle stays as it was.
    std::exception_ptr failure;
    try {
        co_await copyVerified(mountPoint + QStringLiteral("/Orvale.app"), bundle);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await runProgram(QStringLiteral("hdiutil"), detach);
    if (failure)
        std::rethrow_exception(failure);
    if (startsNewVersion())
        UpdateRelaunch::start(QStringLiteral("open"), {QStringLiteral("-n"), bundle});
}

QCoro::Task<> DiskImageUpdateInstaller::copyVerified(QString source, QString bundle) {
    if (!QFileInfo(source).isDir())
        throw Error(QStringLiteral("マウントされたボリュームに Orvale.app が見つかりません。"));
    co_await verifySignature(source, bundle);
    const QStringList copy = programArguments({source, bundle});
    const ProgramRun copied = co_await runProgram(QStringLiteral("ditto"), copy);
    if (!copied.succeeded())
        throw Error(QStringLiteral("アプリケーションの置換に失敗しました: ") + copied.errorText());
}

} // namespace orvale
