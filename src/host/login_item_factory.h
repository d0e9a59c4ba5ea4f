#pragma once

#include "login_item.h"

#include <memory>

namespace orvale {

// The login item of the platform this program is built for; the only place that asks which platform it is.
std::unique_ptr<LoginItem> createLoginItem();

} // namespace orvale
