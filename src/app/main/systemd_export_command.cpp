/*
 * Turns stored tasks into pairs of systemd unit files. The run picks the tasks, settles the target
 * folder, then translates and writes one task at a time, so what it prints follows the order of
 * the files on disk. A task that cannot be translated is skipped and makes the exit code 1; a
 * failed write throws and ends the run, leaving the files already written in place.
 */
#include "main/systemd_export_command.h"

#include "main/task_lookup.h"
#include "services/durable_file.h"
#include "services/export_name.h"
#include "services/storage_service.h"
#include "services/systemd_export.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvale {

namespace {

// QSaveFile writes to a temporary file and renames it on commit, so a failure at any of the three
// steps leaves an existing unit as it was.
void writeUnit(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

SystemdExportCommand::SystemdExportCommand(QString directory, QStringList tasks)
    : m_directory(std::move(directory))
    , m_tasks(std::move(tasks)) {}

QCoro::Task<int> SystemdExportCommand::run(StorageService& storage) {
    const QList<Task> tasks = findTasksByIdOrName(co_await storage.loadTasks(), m_tasks);
    const Settings settings = co_await storage.loadSettings();
    // The path is made absolute because the .env path built from it is handed to the translation,
    // and a service does not start in the folder this command ran in.
    const QString directory =
        QDir(m_directory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                         QStringLiteral("/systemd/user")
                                   : m_directory)
            .absolutePath();
    if (!QDir().mkpath(directory))
        throw Error(QStringLiteral("Cannot make the folder ") + directory);
    int exitCode = 0;
    QStringList timers;
    for (const Task& task : tasks) {
        const QString base = directory + u'/' + exportName(task);
        SystemdExport::Units units;
        // Only the translation is inside the try: a refusal concerns this one task, while an error
        // from writing goes to the caller.
        try {
            units = SystemdExport::translate(task, settings, base + QStringLiteral(".env"));
        } catch (const Error& refusal) {
            printOut(QStringLiteral("%1: not exported: %2").arg(task.name, refusal.message()));
            exitCode = 1;
            continue;
        }
        writeUnit(base + QStringLiteral(".service"), units.service);
        writeUnit(base + QStringLiteral(".timer"), units.timer);
        printOut(QStringLiteral("%1: %2.service, %2.timer").arg(task.name, base));
        if (!units.environment.isEmpty()) {
            // The secrets in clear: a private file (0600) from its first byte.
            const QByteArray environment = units.environment.toUtf8();
            durable::replace(base + QStringLiteral(".env"), {environment});
            printOut(QStringLiteral("  %1.env holds the task's environment, secrets in clear (mode 0600)")
                         .arg(base));
        }
        for (const QString& note : units.notes)
            printOut(QStringLiteral("  note: ") + note);
        // Reached only by tasks whose units were written, so the closing hint names no skipped
        // timer and is left out when all were refused.
        timers << units.baseName + QStringLiteral(".timer");
    }
    if (!timers.isEmpty())
        printOut(QStringLiteral(
                     "Start them with: systemctl --user daemon-reload && systemctl --user enable --now ") +
                 timers.join(u' '));
    co_return exitCode;
}

} // namespace orvale
