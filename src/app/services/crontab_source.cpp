/*
 * Fetches crontab text without blocking the caller: a file or standard input is read on a pool
 * thread, the crontab command is awaited as a process. Both paths decode UTF-8 and report failure
 * by throwing Error from the coroutine.
 */
#include "services/crontab_source.h"

#include "utils/error.h"
#include "utils/process_wait.h"

#include <QCoroFuture>
#include <QFile>
#include <QProcess>
#include <QtConcurrent>

#include <cstdio>

namespace orvale {

namespace {

// An empty failure means success, so an empty file is told apart from an unreadable one.
struct FileText {
    QString text;
    QString failure;
};

FileText readFile(const QString& path) {
    QFile file;
    const bool opened = path == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return {{}, file.errorString()};
    return {QString::fromUtf8(file.readAll()), {}};
}

} // namespace

CrontabSource::CrontabSource(QString path)
    : m_path(std::move(path)) {}

QString CrontabSource::name() const {
    if (m_path.isEmpty())
        return QStringLiteral("crontab -l");
    return m_path == u"-" ? QStringLiteral("standard input") : m_path;
}

QCoro::Task<QString> CrontabSource::read() const {
    if (m_path.isEmpty())
        co_return co_await readCrontabCommand();
    const QString path = m_path;
    const FileText file = co_await QtConcurrent::run(readFile, path);
    // name() is called after the coroutine has been suspended, so the CrontabSource must outlive
    // the read.
    if (!file.failure.isEmpty())
        throw Error(QStringLiteral("Cannot read %1: %2").arg(name(), file.failure));
    co_return file.text;
}

QCoro::Task<QString> CrontabSource::readCrontabCommand() const {
    QProcess crontab;
    crontab.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    if (!co_await processStarted(crontab))
        throw Error(QStringLiteral("crontab -l could not be started: ") + crontab.errorString());
    co_await processFinished(crontab);
    // A crash and a non-zero exit both count as failure, and what the command wrote to standard
    // error becomes the message.
    if (crontab.exitStatus() != QProcess::NormalExit || crontab.exitCode() != 0)
        throw Error(QStringLiteral("crontab -l failed: ") +
                    QString::fromUtf8(crontab.readAllStandardError()).trimmed());
    co_return QString::fromUtf8(crontab.readAllStandardOutput());
}

} // namespace orvale
