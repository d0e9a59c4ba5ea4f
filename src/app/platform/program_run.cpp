#include "platform/program_run.h"

#include "utils/process_wait.h"

#include <QProcess>

namespace orvale {

QString ProgramRun::errorText() const {
    return QString::fromUtf8(err).trimmed();
}

QStringList programArguments(std::initializer_list<QString> list) {
    return QStringList(list);
}

QCoro::Task<ProgramRun> runProgram(QString program, QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    ProgramRun run;
    if (!co_await processStarted(process)) {
        run.err = (program + QStringLiteral(": ") + process.errorString()).toUtf8();
        co_return run;
    }
    co_await processFinished(process);
    run.started = true;
    // A program that crashed has no exit code of its own; -1 keeps it from counting as succeeded.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    co_return run;
}

} // namespace orvale
