#pragma once

#include <QString>
#include <functional>

namespace orvale {

// The fallback when the system notification cannot be shown: a notice of the application's own (the tray's
// message). A notice with the same id replaces the earlier one.
class LocalNotifier {
public:
    virtual ~LocalNotifier() = default;

    virtual void prepare(const QString& applicationName) = 0;

    // onClick may be empty: the notice then does nothing when clicked.
    virtual void showNotice(const QString& id, const QString& title, const QString& body,
                            std::function<void()> onClick) = 0;
};

} // namespace orvale
