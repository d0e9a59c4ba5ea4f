#pragma once

#include <QString>

namespace orvale {

// Where Orvale keeps its files. The generic locations already are the platform's own
// (~/.local/share and ~/.config on Linux, ~/Library/Application Support and ~/Library/Preferences on macOS),
// so one portable definition serves both.
class AppPaths {
public:
    static QString appId();

    // ORVALE_DATA_DIR when set, else <data location>/<app id>.
    static QString dataDirectory();

    // <configuration location>/<app id>: never inside the data folder, which may be pushed to a remote.
    static QString configDirectory();
};

} // namespace orvale
