#pragma once

#include <QColor>
#include <QString>

namespace orvale {

// The fixed faces and run-status colours every screen shares.
class Theme {
public:
    static QColor successColor() { return QColor(0x6E, 0xE7, 0xB7); }
    static QColor failureColor() { return QColor(0xF8, 0x71, 0x71); }
    static QString monospaceFamily() { return QStringLiteral("JetBrains Mono"); }
    static QString badgeFamily() { return QStringLiteral("Inter"); }
};

} // namespace orvale
