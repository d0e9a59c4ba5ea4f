/*
 * Raises the soft limit on a copy and takes the copy over only once setrlimit accepts it, so the
 * result is the limit really in force.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <climits>

namespace orvale {

qint64 raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        } else {
#ifdef OPEN_MAX
            // macOS refuses an unlimited soft limit; OPEN_MAX is the most it takes.
            raised.rlim_cur = OPEN_MAX;
            if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                limit = raised;
#endif
        }
    }
    // On Linux an unlimited value would turn into -1 in a qint64, so INT_MAX stands for it.
    return limit.rlim_cur == RLIM_INFINITY ? qint64(INT_MAX) : qint64(limit.rlim_cur);
}

} // namespace orvale
