#include "main/crontab_import_command.h"

#include "providers/task_provider.h"
#include "services/crontab_import.h"
#include "services/storage_service.h"
#include "utils/console.h"
#include "utils/error.h"
#include "utils/process_wait.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

namespace orvale {

namespace {

// A task is the same job when it runs the same command on the same schedule.
QString matchKey(const QString& expression, const QString& command) {
    return expression + u'\n' + command;
}

QString row(int number, const QString& verdict, const QString& name, const QString& expression,
            const QString& reason) {
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(QString::number(number), verdict, name, expression, reason);
}

QString tasksCounted(qsizetype count) {
    return count == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(count);
}

} // namespace

CrontabImportCommand::CrontabImportCommand(QString source)
    : m_source(std::move(source)) {}

QString CrontabImportCommand::sourceName() const {
    if (m_source.isEmpty())
        return QStringLiteral("crontab -l");
    return m_source == u"-" ? QStringLiteral("standard input") : m_source;
}

QCoro::Task<QString> CrontabImportCommand::readCrontab() const {
    if (!m_source.isEmpty()) {
        QFile file;
        const bool opened = m_source == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                             : (file.setFileName(m_source), file.open(QIODevice::ReadOnly));
        if (!opened)
            throw Error(QStringLiteral("Cannot read %1: %2").arg(sourceName(), file.errorString()));
        co_return QString::fromUtf8(file.readAll());
    }
    QProcess crontab;
    crontab.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    if (!co_await processStarted(crontab))
        throw Error(QStringLiteral("crontab -l could not be started: ") + crontab.errorString());
    co_await processFinished(crontab);
    if (crontab.exitStatus() != QProcess::NormalExit || crontab.exitCode() != 0)
        throw Error(QStringLiteral("crontab -l failed: ") +
                    QString::fromUtf8(crontab.readAllStandardError()).trimmed());
    co_return QString::fromUtf8(crontab.readAllStandardOutput());
}

QCoro::Task<int> CrontabImportCommand::run(StorageService& storage, TaskProvider* provider) {
    const QString text = co_await readCrontab();
    // A folder whose tasks do not load is not written over.
    const QList<Task> stored = co_await storage.loadTasks();
    QSet<QString> present;
    for (const Task& task : stored)
        present.insert(matchKey(task.cronExpression.value_or(QString()), task.command));

    const QList<CrontabImport::Line> lines =
        CrontabImport::translate(text, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    QList<Task> added;
    bool refused = false;
    const DateTime now = DateTime::now();
    printOut(QStringLiteral("line\tverdict\tname\texpression\treason"));
    for (const CrontabImport::Line& line : lines) {
        const QString verdict = CrontabImport::verdictText(line.verdict);
        refused = refused || line.verdict == CrontabImport::Verdict::refused;
        if (line.jobs.isEmpty())
            printOut(row(line.number, verdict, line.name, QString(), line.reason));
        for (const CrontabImport::Job& job : line.jobs) {
            const bool there = present.contains(matchKey(job.expression, job.command));
            printOut(row(line.number, there ? QStringLiteral("already present") : verdict, job.name,
                         job.expression, line.reason));
            if (there)
                continue;
            present.insert(matchKey(job.expression, job.command));
            added.append(CrontabImport::toTask(job, QUuid::createUuid().toString(QUuid::WithoutBraces), now));
        }
    }

    if (!provider) {
        printOut(QStringLiteral("%1 from %2 to add; nothing was stored (--apply stores them).")
                     .arg(tasksCounted(added.size()), sourceName()));
    } else if (!added.isEmpty()) {
        co_await provider->loadInitialData();
        const QString description =
            QStringLiteral("%1 から %2 件のタスクを取り込み").arg(sourceName()).arg(added.size());
        co_await provider->createTasks(added, description);
        printOut(QStringLiteral("Added %1 from %2.").arg(tasksCounted(added.size()), sourceName()));
    } else {
        printOut(QStringLiteral("Nothing to add from %1.").arg(sourceName()));
    }
    co_return refused ? 1 : 0;
}

} // namespace orvale
