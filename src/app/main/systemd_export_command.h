#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace orvale {

class StorageService;

// `orvale export systemd`: writes each chosen task as a systemd user service and timer, its environment in a
// private file beside them, and reports what was written and what the units cannot say. Read-only on the
// data folder.
class SystemdExportCommand {
public:
    // directory: where the units go (empty: the user's systemd folder); tasks: ids or names, none for all.
    SystemdExportCommand(QString directory, QStringList tasks);

    QCoro::Task<int> run(StorageService& storage);

private:
    QString m_directory;
    QStringList m_tasks;
};

} // namespace orvale
