#pragma once

#include <QtGlobal>

namespace orvale {

// Raises the soft limit of open file descriptors as far as the hard limit allows and gives the limit then in
// force. Many runs at once each hold pipes; the default soft limit (1024 on Linux, 256 on macOS) runs out.
qint64 raiseDescriptorLimit();

} // namespace orvale
