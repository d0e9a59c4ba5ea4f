#include "platform/update_relaunch.h"

#include "platform/process_alive.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

namespace orvale {

namespace {

constexpr int kWaitLimitMs = 60'000;
constexpr int kPollMs = 50;

} // namespace

void UpdateRelaunch::start(const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable(), QString::number(QCoreApplication::applicationPid()));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::currentPath());
    process.setProcessEnvironment(environment);
    if (!process.startDetached())
        throw Error(QStringLiteral("新しいバージョンを起動できませんでした: ") + process.errorString());
}

void UpdateRelaunch::waitForPredecessor() {
    const QString name = variable();
    bool ok = false;
    const qint64 pid = qEnvironmentVariable(name.toLatin1().constData()).toLongLong(&ok);
    // Removed at once, so programs started later do not inherit it.
    qunsetenv(name.toLatin1().constData());
    if (!ok || pid <= 0)
        return;
    const QDeadlineTimer deadline(kWaitLimitMs);
    while (processAlive(pid) && !deadline.hasExpired())
        QThread::msleep(kPollMs);
}

} // namespace orvale
