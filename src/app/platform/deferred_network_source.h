#pragma once

#include "platform/network_source.h"

#include <memory>

namespace orvale {

// Qt's view of the network, made from the library of features when a task first asks; without the library
// nobody can tell, which is said, and the network counts as reachable.
class DeferredNetworkSource : public NetworkSource {
public:
    bool isReachable() override;

private:
    std::unique_ptr<NetworkSource> m_source;
};

} // namespace orvale
