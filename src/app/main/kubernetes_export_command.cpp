/*
 * Loads the chosen tasks and the settings, has them translated to YAML in one step, and writes the
 * result to a single file. The report comes after the write, so its counts, notes and refusals
 * describe a file that is already in place. The exit code depends on the refusals alone.
 */
#include "main/kubernetes_export_command.h"

#include "main/task_lookup.h"
#include "services/durable_file.h"
#include "services/kubernetes_export.h"
#include "services/storage_service.h"
#include "utils/console.h"

#include <QFileInfo>
#include <QTimeZone>

namespace orvale {

KubernetesExportCommand::KubernetesExportCommand(QString file, QString image, QStringList tasks)
    : m_file(std::move(file))
    , m_image(std::move(image))
    , m_tasks(std::move(tasks)) {}

QCoro::Task<int> KubernetesExportCommand::run(StorageService& storage) {
    const QList<Task> tasks = findTasksByIdOrName(co_await storage.loadTasks(), m_tasks);
    const Settings settings = co_await storage.loadSettings();
    const KubernetesExport::Result result = KubernetesExport::translate(
        tasks, settings, m_image.isEmpty() ? KubernetesExport::defaultImage() : m_image,
        QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    // A relative name is resolved against the current working directory, and the report shows the
    // full path.
    const QString path =
        QFileInfo(m_file.isEmpty() ? QStringLiteral("orvale-cronjobs.yaml") : m_file).absoluteFilePath();
    // The Secrets are only base64: the file is private (0600) like the data folder.
    const QByteArray yaml = result.yaml.toUtf8();
    // The file is written even when some tasks were refused; an exit code of 1 therefore doesn't
    // mean that there is no file.
    durable::replace(path, {yaml});
    printOut(QStringLiteral("%1: %2 CronJobs, %3 Secrets (the environment in base64; mode 0600)")
                 .arg(path)
                 .arg(result.cronJobs)
                 .arg(result.secrets));
    for (const QString& note : result.notes)
        printOut(QStringLiteral("  note: ") + note);
    for (const QString& refusal : result.refused)
        printOut(QStringLiteral("  not exported: ") + refusal);
    co_return result.refused.isEmpty() ? 0 : 1;
}

} // namespace orvale
