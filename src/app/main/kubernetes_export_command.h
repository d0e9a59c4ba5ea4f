#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace orvale {

class StorageService;

// `orvale export kubernetes`: writes the chosen cron tasks as CronJobs with their Secrets to one private YAML
// file and reports what was refused and what a CronJob does differently. Read-only on the data folder.
class KubernetesExportCommand {
public:
    // file: where the YAML goes (empty: orvale-cronjobs.yaml here); image: the container image (empty: the
    // default); tasks: ids or names, none for every task.
    KubernetesExportCommand(QString file, QString image, QStringList tasks);

    QCoro::Task<int> run(StorageService& storage);

private:
    QString m_file;
    QString m_image;
    QStringList m_tasks;
};

} // namespace orvale
