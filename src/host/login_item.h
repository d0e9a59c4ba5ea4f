#pragma once

namespace orvale {

// Where the platform keeps the "start this program at login" registration.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Never fails: a failure is printed or ignored, and the caller asks isEnabled() again to know.
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace orvale
