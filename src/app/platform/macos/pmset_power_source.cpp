#include "platform/macos/pmset_power_source.h"

#include "platform/program_run.h"

namespace orvale {

QCoro::Task<bool> PmsetPowerSource::onMainsPower() {
    // Named first: GCC 12 mishandles a braced temporary inside a co_await expression.
    const QStringList arguments{QStringLiteral("-g"), QStringLiteral("batt")};
    const ProgramRun run = co_await runProgram(QStringLiteral("pmset"), arguments);
    co_return !run.succeeded() || mainsFromReport(run.out);
}

bool PmsetPowerSource::mainsFromReport(const QByteArray& report) {
    return !report.left(report.indexOf('\n')).contains("'Battery Power'");
}

} // namespace orvale
