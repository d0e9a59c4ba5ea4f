#pragma once

#include "services/crontab_source.h"

#include <QCoroTask>

namespace orvale {

class StorageService;
class TaskProvider;

// `orvale import crontab`: reads a crontab, prints what each line becomes, and with a state holder stores the
// tasks that are not there yet as one change. The exit code is 1 when any line was refused.
class CrontabImportCommand {
public:
    explicit CrontabImportCommand(CrontabSource source);

    // provider: none for a dry run; else the state holder of the folder's one writer, which stores the tasks.
    QCoro::Task<int> run(StorageService& storage, TaskProvider* provider);

private:
    CrontabSource m_source;
};

} // namespace orvale
