#pragma once

#include "platform/system_notifier.h"

namespace orvale {

// `osascript -e 'display notification ...'`, the one notification path that needs no signed bundle.
class OsascriptSystemNotifier : public SystemNotifier {
public:
    QCoro::Task<> show(QString title, QString body, Kind kind) override;
};

} // namespace orvale
