/*
 * Builds export documents as CSV or indented JSON from three pieces: a start, a text per run and
 * an end. document() joins the pieces in memory, while LogExportFile writes the same pieces to
 * disk, so both give the same text. The file exports choose a path, move the runs into a job and
 * await it on a shared strand.
 */
#include "utils/log_exporter.h"

#include "utils/error.h"
#include "utils/file_strand.h"
#include "utils/json.h"
#include "utils/log_export_file.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>

namespace orvale {

namespace {

const QString kCsvHeader =
    QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n");

// Exports can be large; they are encoded and written off the event loop.
FileStrand& exportStrand() {
    static FileStrand strand;
    return strand;
}

// Quotes a field only when it holds a comma, a line break or a quote, doubling the inner quotes:
// a"b becomes "a""b".
QString csvSafe(const QString& value) {
    const bool needsQuotes =
        value.contains(u',') || value.contains(u'\n') || value.contains(u'\r') || value.contains(u'"');
    if (!needsQuotes)
        return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A run without an exit code gets the word null in that column, while one without a duration gets
// 0.
QString csvLine(const ExecutionLog& log, const QString& taskName) {
    const QStringList fields = {
        log.startedAt.toIsoString(),
        csvSafe(taskName),
        memberName(log.status),
        log.exitCode ? QString::number(*log.exitCode) : QStringLiteral("null"),
        QString::number(log.durationMilliseconds().value_or(0)),
        csvSafe(log.stderr),
        csvSafe(log.stdout),
    };
    return fields.join(u',') + u'\n';
}

QString safeFileName(QString name) {
    // Each listed character becomes an underscore, so a/b:c turns into a_b_c and the name cannot
    // add a folder to the path.
    for (const QChar character : QStringLiteral("\\/:*?\"<>|"))
        name.replace(character, u'_');
    return name;
}

QString extension(ExportFormat format) {
    return format == ExportFormat::csv ? QStringLiteral("csv") : QStringLiteral("json");
}

} // namespace

QString LogExporter::document(ExportFormat format, const QList<ExecutionLog>& logs, const Task& task) {
    QString text = documentStart(format);
    for (qsizetype i = 0; i < logs.size(); ++i)
        text += runText(format, logs[i], task, i == 0);
    return text + documentEnd(format, logs.isEmpty());
}

QString LogExporter::newExportPath(ExportFormat format, const QString& taskName) {
    const QString folder = _exportFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return folder + u'/' + _fileName(format, taskName, QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<QString> LogExporter::exportToFile(ExportFormat format, QList<ExecutionLog> logs, Task task) {
    // The name is read before the task is moved away on the next line.
    const QString path = newExportPath(format, task.name);
    co_return co_await exportTo(path, format, std::move(logs), std::move(task));
}

QCoro::Task<QString> LogExporter::exportTo(QString path, ExportFormat format, QList<ExecutionLog> logs,
                                           Task task) {
    // The job owns its runs, task and path, so it does not depend on the coroutine's parameters
    // while it runs.
    auto job = [format, logs = std::move(logs), task = std::move(task), path] {
        // If a write throws, the file is destroyed without commit(), and QSaveFile then leaves an
        // existing target untouched.
        LogExportFile file(path, format, task);
        for (const ExecutionLog& log : logs)
            file.add(log);
        return file.commit();
    };
    co_return co_await exportStrand().run(std::move(job));
}

QString LogExporter::toCsv(const QList<ExecutionLog>& logs, const Task& task) {
    return document(ExportFormat::csv, logs, task);
}

QString LogExporter::toJson(const QList<ExecutionLog>& logs) {
    // An empty task will do, because the JSON form does not use it.
    return document(ExportFormat::json, logs, {});
}

QString LogExporter::documentStart(ExportFormat format) {
    return format == ExportFormat::csv ? kCsvHeader : QStringLiteral("[");
}

QString LogExporter::runText(ExportFormat format, const ExecutionLog& log, const Task& task, bool first) {
    if (format == ExportFormat::csv)
        return csvLine(log, task.name);
    // The run as it stands inside a whole array dumped with an indent of two.
    const QString array =
        json::text(Json::array({log.toJson()}).dump(2, ' ', false, Json::error_handler_t::replace));
    return (first ? QStringLiteral("\n") : QStringLiteral(",\n")) + array.mid(2).chopped(2);
}

QString LogExporter::documentEnd(ExportFormat format, bool empty) {
    if (format == ExportFormat::csv)
        return {};
    // The line break belongs to the last run, so no runs give [] on one line.
    return empty ? QStringLiteral("]") : QStringLiteral("\n]");
}

QString LogExporter::_exportFolder(const QString& downloads, const QString& documents) {
    return downloads.isEmpty() ? documents : downloads;
}

QString LogExporter::_fileName(ExportFormat format, const QString& taskName, qint64 epochMilliseconds) {
    return QStringLiteral("orvale_log_") + safeFileName(taskName) + u'_' +
           QString::number(epochMilliseconds) + u'.' + extension(format);
}

} // namespace orvale
