#pragma once

#include "launch_agent_plist.h"

namespace orvale {

// The main application's ServiceManagement login item (macOS 13 and later); the LaunchAgent property list
// on earlier systems and whenever registering fails.
class ServiceManagementLoginItem : public LoginItem {
public:
    ServiceManagementLoginItem();

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    LaunchAgentPlist m_fallback;
};

} // namespace orvale
