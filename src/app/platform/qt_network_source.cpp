/*
 * Loads Qt's network backend at the first question and turns its state into a yes or no.
 */
#include "platform/qt_network_source.h"

#include "utils/console.h"

#include <QNetworkInformation>

namespace orvale {

bool QtNetworkSource::isReachable() {
    if (!m_loadTried) {
        // Set before the load, so a failed load is neither repeated nor reported again.
        m_loadTried = true;
        m_loaded = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
        if (!m_loaded)
            printErr(QStringLiteral("ネットワークの接続状態を取得できないため、ネットワーク接続時のみ実行の条"
                                    "件は満たされているものとして扱います。"));
    }
    if (!m_loaded)
        return true;
    using Reachability = QNetworkInformation::Reachability;
    const Reachability reachability = QNetworkInformation::instance()->reachability();
    // Only Disconnected and Local answer false.
    return reachability == Reachability::Unknown || reachability == Reachability::Site ||
           reachability == Reachability::Online;
}

} // namespace orvale
