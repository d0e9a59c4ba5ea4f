/*
 * Streams one export document into a QSaveFile: begin() writes the start, add() one run at a time,
 * and commit() the end before the file takes its final name. The run count tells which run is
 * first and whether the document is empty.
 */
#include "utils/log_export_file.h"

#include "utils/error.h"

#include <QDir>
#include <QFileInfo>

namespace orvale {

LogExportFile::LogExportFile(const QString& path, ExportFormat format, Task task)
    : m_file(path)
    , m_format(format)
    , m_task(std::move(task)) {
    // A fresh account may not have its Downloads folder yet.
    QDir().mkpath(QFileInfo(path).path());
    if (!m_file.open(QIODevice::WriteOnly))
        throw Error(m_file.errorString());
    begin();
}

void LogExportFile::begin() {
    // Cutting back to zero length drops runs already written, so a restarted document keeps none
    // of them.
    if (!m_file.seek(0) || !m_file.resize(0))
        throw Error(m_file.errorString());
    m_runs = 0;
    write(LogExporter::documentStart(m_format));
}

void LogExportFile::add(const ExecutionLog& log) {
    write(LogExporter::runText(m_format, log, m_task, m_runs++ == 0));
}

QString LogExportFile::commit() {
    write(LogExporter::documentEnd(m_format, m_runs == 0));
    if (!m_file.commit())
        throw Error(m_file.errorString());
    return QFileInfo(m_file.fileName()).absoluteFilePath();
}

void LogExportFile::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (m_file.write(bytes) != bytes.size())
        throw Error(m_file.errorString());
}

} // namespace orvale
