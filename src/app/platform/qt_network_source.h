#pragma once

#include "platform/network_source.h"

namespace orvale {

// Qt's view of the network (NetworkManager on Linux, the system's own on macOS), loaded on first use.
// Reaching at least the site counts. With no backend the network counts as reachable, which is said once; a
// backend that cannot tell yet counts the same.
class QtNetworkSource : public NetworkSource {
public:
    bool isReachable() override;

private:
    bool m_loadTried = false;
    bool m_loaded = false;
};

} // namespace orvale
