#pragma once

#include "login_item.h"
#include "platform/method_channel.h"

#include <memory>

namespace orvale {

// Answers the library's launch_at_startup channel from the platform's login item.
class LaunchAtStartupHandler {
public:
    static QString channelName() { return QStringLiteral("launch_at_startup"); }

    explicit LaunchAtStartupHandler(std::unique_ptr<LoginItem> loginItem);

    // The handler must outlive every call over the channel.
    void install(MethodChannel& channel);

    MethodResult handle(const QString& method, const QVariant& arguments);

private:
    MethodResult setEnabled(const QVariant& arguments);

    std::unique_ptr<LoginItem> m_loginItem;
};

} // namespace orvale
