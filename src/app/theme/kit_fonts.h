#pragma once

#include <QByteArray>
#include <QStringList>

namespace orvale {

// The faces the screens draw with, known to fontconfig from their files alone: with every font of the system
// known, each face lookup and each fallback sorts all of them, and a start spends much of its time there.
class KitFonts {
public:
    // The Debian packages' files of Noto Sans CJK, Inter, JetBrains Mono, Material Icons and Noto Color
    // Emoji, in the weights the screens use.
    static QStringList files();
    // files() and those of the system's DejaVu Sans that are there: the kit's faces lack Arabic, Hebrew,
    // Armenian and Georgian, which task names and run output may hold, and DejaVu is Debian's fallback face.
    static QStringList withFallbacks();
    // A fontconfig configuration that knows only these files and keeps the system's rules (hinting,
    // antialiasing, aliases) and its font caches.
    static QByteArray configuration(const QStringList& files);
    // Before the application object: makes that configuration fontconfig's own. When one of the files is
    // missing nothing changes, the system's fonts stay and the faces fall back as they would without the
    // kit; returns the missing files.
    static QStringList install(const QStringList& files);
};

} // namespace orvale
