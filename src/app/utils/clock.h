#pragma once

#include "utils/date_time.h"

namespace orvale {

// The current local time, behind a seam so tests can stand in a clock of their own.
class Clock {
public:
    virtual ~Clock() = default;

    virtual DateTime now() const;
};

} // namespace orvale
