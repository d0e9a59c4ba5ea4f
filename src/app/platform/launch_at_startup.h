#pragma once

#include "platform/method_channel.h"

#include <QCoroTask>

namespace orvale {

// The library's side of launch at login: every call goes over the launch_at_startup channel, which the
// program answers. A change is only sent when the current state differs.
class LaunchAtStartup {
public:
    LaunchAtStartup();

    // The program installs its handler here at start.
    MethodChannel& channel() { return m_channel; }

    // Fail with the channel's error message, or when the program answers nothing.
    QCoro::Task<bool> isEnabled();
    QCoro::Task<> enable();
    QCoro::Task<> disable();

private:
    QCoro::Task<> setEnabled(bool enabled);

    MethodChannel m_channel;
};

} // namespace orvale
