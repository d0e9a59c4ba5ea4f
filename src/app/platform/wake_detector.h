#pragma once

#include <QtGlobal>

namespace orvale {

// Tells how long the computer slept. Each check answers the whole seconds of sleep since the check before
// (since construction for the first).
class WakeDetector {
public:
    virtual ~WakeDetector() = default;

    virtual qint64 check() = 0;
};

} // namespace orvale
