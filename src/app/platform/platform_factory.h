#pragma once

#include "platform/system_notifier.h"

#include <memory>

namespace orvale {

// The platform's implementation of each facility; the only place that asks which platform this is.
std::unique_ptr<SystemNotifier> createSystemNotifier();

} // namespace orvale
