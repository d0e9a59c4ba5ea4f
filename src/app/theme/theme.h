#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPixmap>
#include <QString>

class QApplication;

namespace orvale {

struct ColorScheme;

// The faces, icons and run-status colours every screen shares, and the look applied to the application.
class Theme {
public:
    static QColor successColor();
    static QColor failureColor();
    // The dot that tells an update is available.
    static QColor accentRed() { return QColor(0xFF, 0x52, 0x52); }
    static QString uiFamily() { return QStringLiteral("Noto Sans CJK JP"); }
    static QString monospaceFamily() { return QStringLiteral("JetBrains Mono"); }
    static QString badgeFamily() { return QStringLiteral("Inter"); }

    // The colour with its opacity scaled, e.g. a role at Material's 38 % for disabled content.
    static QColor withOpacity(QColor color, double opacity);

    // The named face, or the platform's default of the same kind when it is not installed.
    static QFont faceOrDefault(const QString& family, QFontDatabase::SystemFont kind);
    static QFont uiFont();
    static QFont monospaceFont();
    static QFont badgeFont();
    // The font at that size in points, bold or not.
    static QFont sized(QFont font, double points, bool bold = false);

    // Empty when the Material Icons font cannot be found.
    static QString iconFamily();
    static QFont iconFont(int pixelSize);
    // The icon drawn from its ligature name, e.g. "cleaning_services".
    static QPixmap icon(const QString& name, int pixelSize, const QColor& color);

    // Sets style, palette and font; widgets that paint Material roles read them from scheme() and repaint on
    // the palette change this sends.
    static void apply(QApplication& app, const ColorScheme& scheme);
    // The scheme last applied; the dark one before any.
    static const ColorScheme& scheme();
};

} // namespace orvale
