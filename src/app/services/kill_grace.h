#pragma once

#include <chrono>

namespace orvale {

// How long a command may ignore SIGTERM at the end of its run before it is killed.
inline constexpr std::chrono::seconds kKillGrace{5};

} // namespace orvale
