/*
 * Answers whether the network is reachable through a source created on the first call and kept for
 * later ones.
 */
#include "platform/deferred_network_source.h"

#include "platform/feature_library.h"
#include "platform/features.h"
#include "utils/console.h"
#include "utils/error.h"

namespace orvale {

bool DeferredNetworkSource::isReachable() {
    if (!m_source) {
        try {
            m_source = FeatureLibrary::features().createQtNetworkSource();
        } catch (const std::exception& error) {
            // The source stays unset, so the next call tries again.
            printErr(errorText(error));
            return true;
        }
    }
    return m_source->isReachable();
}

} // namespace orvale
