#include "platform/process_alive.h"

#include <cerrno>
#include <signal.h>

namespace orvale {

bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace orvale
