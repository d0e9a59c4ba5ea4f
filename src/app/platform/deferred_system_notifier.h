#pragma once

#include "platform/system_notifier.h"

#include <memory>

namespace orvale {

// The D-Bus notifier, made from the library of features when the first notice is shown; a library that
// cannot be loaded fails the notice with the reason.
class DeferredSystemNotifier : public SystemNotifier {
public:
    QCoro::Task<> show(QString title, QString body, Kind kind) override;

private:
    std::unique_ptr<SystemNotifier> m_notifier;
};

} // namespace orvale
