/*
 * Answers whether the machine is on mains power through a source created on first use and then
 * kept.
 */
#include "platform/deferred_power_source.h"

#include "platform/feature_library.h"
#include "platform/features.h"
#include "utils/console.h"
#include "utils/error.h"

namespace orvale {

QCoro::Task<bool> DeferredPowerSource::onMainsPower() {
    if (!m_source) {
        try {
            m_source = FeatureLibrary::features().createUPowerPowerSource();
        } catch (const std::exception& error) {
            // Only creation is caught here; a failed query reaches the caller.
            printErr(errorText(error));
            co_return true;
        }
    }
    co_return co_await m_source->onMainsPower();
}

} // namespace orvale
