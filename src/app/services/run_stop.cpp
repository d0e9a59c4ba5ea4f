/*
 * Stores flag and reason before emitting, so slots can read both.
 */
#include "services/run_stop.h"

namespace orvale {

void RunStop::request(const QString& reason) {
    if (m_requested)
        return;
    m_requested = true;
    m_reason = reason;
    Q_EMIT requested();
}

} // namespace orvale
