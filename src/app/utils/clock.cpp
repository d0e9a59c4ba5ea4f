/*
 * The default clock takes its time from DateTime::now.
 */
#include "utils/clock.h"

namespace orvale {

DateTime Clock::now() const {
    return DateTime::now();
}

} // namespace orvale
