/*
 * Shows notices through a notifier created on first use and kept; after a failed creation, the
 * next notice tries again.
 */
#include "platform/deferred_system_notifier.h"

#include "platform/feature_library.h"
#include "platform/features.h"

namespace orvale {

QCoro::Task<> DeferredSystemNotifier::show(QString title, QString body, Kind kind) {
    if (!m_notifier)
        m_notifier = FeatureLibrary::features().createDbusSystemNotifier();
    co_await m_notifier->show(std::move(title), std::move(body), kind);
}

} // namespace orvale
