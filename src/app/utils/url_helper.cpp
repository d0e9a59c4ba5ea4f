/*
 * Opens folders and addresses through the same desktop opener program, run as a child process.
 * openFolder() and openUrl() differ only in the target and the failure text; the shared coroutine
 * waits for the start, then for the end, and takes a normal exit with code 0 as success.
 */
#include "utils/url_helper.h"

#include "platform/platform_factory.h"
#include "utils/console.h"
#include "utils/process_wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace orvale {

namespace {

// Hands the target to the desktop's opener; false, after one line on standard output, when that fails.
QCoro::Task<bool> openOnDesktop(QString target, QString failureLine) {
    QProcess process;
    process.setProgram(folderOpenerProgram());
    process.setArguments({target});
    process.start();
    if (!co_await processStarted(process)) {
        printOut(failureLine + process.errorString());
        co_return false;
    }
    co_await processFinished(process);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        printOut(failureLine + folderOpenerProgram() + QStringLiteral(" が終了コード ") +
                 QString::number(process.exitCode()) + QStringLiteral(" で終了しました"));
        co_return false;
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> openFolder(QString path) {
    // The file /a/b.txt opens /a, and a path that does not exist falls back to its parent too.
    const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    co_return co_await openOnDesktop(folder, QStringLiteral("フォルダ起動中にエラーが発生しました: "));
}

QCoro::Task<bool> openUrl(QString url) {
    co_return co_await openOnDesktop(url, QStringLiteral("ページ起動中にエラーが発生しました: "));
}

} // namespace orvale
