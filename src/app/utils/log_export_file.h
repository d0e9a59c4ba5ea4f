#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/log_exporter.h"

#include <QSaveFile>
#include <QString>

namespace orvale {

// An export of a task's runs written a run at a time, so that memory does not grow with their number: into a
// new file beside the target, which replaces a file already there only once commit() says it is complete.
// Used by one thread at a time.
class LogExportFile {
public:
    // Fails with the file's own error when it cannot be made.
    LogExportFile(const QString& path, ExportFormat format, Task task);

    // Starts the document (again, when the runs are read anew).
    void begin();
    void add(const ExecutionLog& log);
    // Ends the document and puts it in place; returns its full path.
    QString commit();

private:
    void write(const QString& text);

    QSaveFile m_file;
    ExportFormat m_format;
    Task m_task;
    qsizetype m_runs = 0;
};

} // namespace orvale
