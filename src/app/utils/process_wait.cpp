#include "utils/process_wait.h"

#include <QCoroSignal>

namespace orvale {

QCoro::Task<bool> processStarted(QProcess& process) {
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
    co_return process.error() != QProcess::FailedToStart;
}

QCoro::Task<> processFinished(QProcess& process) {
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
}

} // namespace orvale
