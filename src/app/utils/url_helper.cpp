#include "utils/url_helper.h"

#include "platform/platform_factory.h"
#include "utils/console.h"
#include "utils/process_wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace orvale {

QCoro::Task<> openFolder(QString path) {
    const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    QProcess process;
    process.setProgram(folderOpenerProgram());
    process.setArguments({folder});
    process.start();
    if (!co_await processStarted(process)) {
        printOut(QStringLiteral("フォルダ起動中にエラーが発生しました: ") + process.errorString());
        co_return;
    }
    co_await processFinished(process);
}

} // namespace orvale
