#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <climits>

namespace orvale {

// A run's time limit in the form a QTimer takes: it counts in int milliseconds, so longer limits are cut to
// the longest it can wait, and a negative one to none.
inline std::chrono::seconds runTimeLimit(qint64 timeoutSeconds) {
    return std::chrono::seconds(std::clamp<qint64>(timeoutSeconds, 0, INT_MAX / 1000));
}

} // namespace orvale
