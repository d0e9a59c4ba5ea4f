#include "utils/process_wait.h"

#include "utils/wake_up.h"

#include <QCoroSignal>

namespace orvale {

QCoro::Task<bool> processStarted(QProcess& process) {
    // The start ends in started() or, when it fails, in errorOccurred(); the state tells which.
    WakeUp settled;
    QObject::connect(&process, &QProcess::started, &settled, &WakeUp::post);
    QObject::connect(&process, &QProcess::errorOccurred, &settled, &WakeUp::post);
    while (process.state() == QProcess::Starting)
        co_await settled.wait();
    co_return process.error() != QProcess::FailedToStart;
}

QCoro::Task<> processFinished(QProcess& process) {
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
}

} // namespace orvale
