/*
 * Turns a task's runs into CSV or JSON text and writes it to disk in the background. Data flows
 * from exportToFile(), which picks the folder and name, to exportTo(), whose job builds the text
 * and saves it on one strand shared by all exports. The coroutine goes on only when that job has
 * ended, so the path it returns names a finished file. The formatting functions share nothing but
 * the constant header.
 */
#include "utils/log_exporter.h"

#include "utils/error.h"
#include "utils/file_strand.h"
#include "utils/json.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace orvale {

namespace {

const QString kCsvHeader =
    QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n");

// Exports can be large; they are encoded and written off the event loop.
FileStrand& exportStrand() {
    // Made at the first export and kept until the program ends.
    static FileStrand strand;
    return strand;
}

QString csvSafe(const QString& value) {
    // Quotes are added only when needed: a,b becomes "a,b" and a "b" becomes "a ""b""", while
    // plain text passes unchanged.
    const bool needsQuotes =
        value.contains(u',') || value.contains(u'\n') || value.contains(u'\r') || value.contains(u'"');
    if (!needsQuotes)
        return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString csvLine(const ExecutionLog& log, const QString& taskName) {
    // The order must match kCsvHeader. A run without an exit code writes null, and one without a
    // duration writes 0.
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
    // Each of these characters becomes one underscore, so a/b:c gives a_b_c.
    for (const QChar character : QStringLiteral("\\/:*?\"<>|"))
        name.replace(character, u'_');
    return name;
}

QString extension(ExportFormat format) {
    return format == ExportFormat::csv ? QStringLiteral("csv") : QStringLiteral("json");
}

// Replaces a file of the same name only once the whole document is on disk.
void writeDocument(const QString& path, const QByteArray& document) {
    // A fresh account may not have its Downloads folder yet.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(file.errorString());
    // A failed write is remembered by QSaveFile and makes commit() return false, so the check
    // below covers it too.
    file.write(document);
    if (!file.commit())
        throw Error(file.errorString());
}

} // namespace

QCoro::Task<QString> LogExporter::exportToFile(ExportFormat format, QList<ExecutionLog> logs, Task task) {
    const QString folder = _exportFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString path = folder + u'/' + _fileName(format, task.name, QDateTime::currentMSecsSinceEpoch());
    co_return co_await exportTo(path, format, std::move(logs), std::move(task));
}

QCoro::Task<QString> LogExporter::exportTo(QString path, ExportFormat format, QList<ExecutionLog> logs,
                                           Task task) {
    // The job takes over the logs and the task but gets a copy of path, which is needed again
    // after the await.
    auto job = [format, logs = std::move(logs), task = std::move(task), path] {
        const QString document = format == ExportFormat::csv ? toCsv(logs, task) : toJson(logs);
        writeDocument(path, document.toUtf8());
    };
    co_await exportStrand().run(std::move(job));
    co_return QFileInfo(path).absoluteFilePath();
}

QString LogExporter::toCsv(const QList<ExecutionLog>& logs, const Task& task) {
    QString document = kCsvHeader;
    for (const ExecutionLog& log : logs)
        document += csvLine(log, task.name);
    return document;
}

QString LogExporter::toJson(const QList<ExecutionLog>& logs) {
    Json array = Json::array();
    for (const ExecutionLog& log : logs)
        array.push_back(log.toJson());
    // Invalid UTF-8 is replaced here instead of making dump() throw.
    return json::text(array.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString LogExporter::_exportFolder(const QString& downloads, const QString& documents) {
    return downloads.isEmpty() ? documents : downloads;
}

QString LogExporter::_fileName(ExportFormat format, const QString& taskName, qint64 epochMilliseconds) {
    return QStringLiteral("orvale_log_") + safeFileName(taskName) + u'_' +
           QString::number(epochMilliseconds) + u'.' + extension(format);
}

} // namespace orvale
