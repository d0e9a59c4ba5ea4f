/*
 * Makes up run logs from an index alone, so equal counts describe the same runs, and streams them
 * into one JSON array.
 */
#include "sample_data.h"

#include "utils/json.h"

#include <QFile>

namespace orvale::bench {

ExecutionLog sampleLog(int i) {
    ExecutionLog log;
    // Zero-padding to 12 digits keeps ids distinct and equally long: 42 ends in 000000000042.
    log.id = QStringLiteral("7a1c4e2f-0b9d-4c3e-8f21-%1").arg(i, 12, 10, QLatin1Char('0'));
    log.taskId = QStringLiteral("task-%1").arg(i % 40);
    log.startedAt = DateTime(2026, 1, 1, 3, 0, i % 60, 123000);
    log.finishedAt = DateTime(2026, 1, 1, 3, 1, i % 60, 456789);
    // Exit code, stderr and status share this test and must agree: runs 0, 7 and 14 fail.
    log.exitCode = i % 7 == 0 ? 1 : 0;
    log.stdout =
        QStringLiteral("バックアップ完了: %1 files, 42 MB transferred\n").arg(i) + QString(220, u'x');
    log.stderr = i % 7 == 0 ? QStringLiteral("rsync: connection unexpectedly closed") : QString();
    log.status = i % 7 == 0 ? ExecutionStatus::failed : ExecutionStatus::success;
    return log;
}

void writeLogsFile(const QString& folder, int count) {
    QFile file(folder + QStringLiteral("/logs.json"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("[");
    // Count 3 writes runs 2, 1, 0, with no comma after 0; count 0 leaves [].
    for (int i = count - 1; i >= 0; --i) {
        file.write(json::dump(sampleLog(i).toJson()));
        if (i > 0)
            file.write(",");
    }
    file.write("]");
}

} // namespace orvale::bench
