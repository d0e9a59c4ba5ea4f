#pragma once

#include <QtGlobal>

namespace orvale {

// Whether a process of this id exists, also when it belongs to another user.
bool processAlive(qint64 pid);

} // namespace orvale
