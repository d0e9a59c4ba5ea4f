#pragma once

#include "models/execution_log.h"
#include "models/task.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace orvale {

enum class ExportFormat { csv, json };

// Writes a task's runs to a CSV or JSON file, in the Downloads folder unless told another file.
class LogExporter {
public:
    // Returns the full path of the new file; fails with the file's own error when it cannot be written.
    static QCoro::Task<QString> exportToFile(ExportFormat format, QList<ExecutionLog> logs, Task task);
    // The same into the given file; a file already there is replaced only once the new one is complete.
    static QCoro::Task<QString> exportTo(QString path, ExportFormat format, QList<ExecutionLog> logs,
                                         Task task);

    // A path in the export folder for a new export of the task.
    static QString newExportPath(ExportFormat format, const QString& taskName);

    static QString toCsv(const QList<ExecutionLog>& logs, const Task& task);
    static QString toJson(const QList<ExecutionLog>& logs);
    // The pieces of those documents, for writing one run at a time: the start, each run's text (first: the
    // document's first run), the end (empty: no run was written).
    static QString documentStart(ExportFormat format);
    static QString runText(ExportFormat format, const ExecutionLog& log, const Task& task, bool first);
    static QString documentEnd(ExportFormat format, bool empty);

    // Downloads as the platform reports it, or documents when it reports none.
    static QString _exportFolder(const QString& downloads, const QString& documents);
    // "orvale_log_" + the name made safe for a file + "_" + milliseconds since the epoch + the extension.
    static QString _fileName(ExportFormat format, const QString& taskName, qint64 epochMilliseconds);

private:
    static QString document(ExportFormat format, const QList<ExecutionLog>& logs, const Task& task);
};

} // namespace orvale
