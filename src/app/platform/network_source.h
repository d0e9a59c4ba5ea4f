#pragma once

namespace orvale {

// Whether the network reaches beyond this machine, for tasks that run only then. A source that cannot tell
// answers true.
class NetworkSource {
public:
    virtual ~NetworkSource() = default;

    virtual bool isReachable() = 0;
};

} // namespace orvale
