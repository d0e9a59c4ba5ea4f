#pragma once

#include "models/task.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvale {

// The task a command names: by id first, else by exact name.
std::optional<Task> findTaskByIdOrName(const QList<Task>& tasks, const QString& idOrName);

// The tasks a command names, in its order; every task when it names none. Throws Error for a name no task
// has.
QList<Task> findTasksByIdOrName(const QList<Task>& tasks, const QStringList& idsOrNames);

} // namespace orvale
