#pragma once

#include <functional>

namespace orvale {

class MethodChannel;

// What the program registers with the library at start: the handler of the launch_at_startup channel.
using RegisterPlugins = std::function<void(MethodChannel& launchAtStartup)>;

} // namespace orvale
