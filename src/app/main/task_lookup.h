#pragma once

#include "models/task.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvale {

// The task a command names: by id first, else by exact name.
std::optional<Task> findTaskByIdOrName(const QList<Task>& tasks, const QString& idOrName);

} // namespace orvale
