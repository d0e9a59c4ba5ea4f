/*
 * Gives fontconfig a configuration, built in memory, that knows a short list of font files instead
 * of the whole system's. One method names the files, another adds the fallbacks that are present,
 * and install() checks a list, has the XML written for it and makes the result current. Outside
 * Linux install() only reports which files are missing.
 */
#include "theme/kit_fonts.h"

#include <QFileInfo>

#if defined(Q_OS_LINUX)
#include <fontconfig/fontconfig.h>
#endif

namespace orvale {

namespace {

// Paths go into XML text, where a folder named "a&b" has to be written as "a&amp;b" or the parse
// fails.
QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

QStringList KitFonts::files() {
    return {
        QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
        QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"),
        QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Regular.otf"),
        QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Medium.otf"),
        QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Bold.otf"),
        QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"),
    };
}

QStringList KitFonts::withFallbacks() {
    QStringList chosen = files();
    // Added only when present, because install() gives up on the whole list for a single missing
    // file.
    for (const char* fallback : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"})
        if (QFileInfo(QString::fromLatin1(fallback)).isFile())
            chosen.append(QString::fromLatin1(fallback));
    return chosen;
}

// Each file's folder is read through the system's cache of it; what else lies in those folders is rejected.
QByteArray KitFonts::configuration(const QStringList& files) {
    // Each folder once, in the order first met: the ten paths of files() give five folders.
    QStringList folders;
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                     "<fontconfig>\n";
    for (const QString& folder : folders)
        xml += "  <dir>" + xmlEscaped(folder) + "</dir>\n";
    // Without ignore_missing a system that lacks this folder would fail the parse. The second
    // cache folder lies in the user's own cache, for when the system's cannot be written.
    xml += "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
           "  <cachedir>/var/cache/fontconfig</cachedir>\n"
           "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
           "  <selectfont>\n    <rejectfont>\n";
    // Rejects everything in the folders, the wanted files included; the accept patterns below
    // bring those back, as fontconfig lets an accept win over a reject.
    for (const QString& folder : folders)
        xml += "      <glob>" + xmlEscaped(folder) + "/*</glob>\n";
    xml += "    </rejectfont>\n    <acceptfont>\n";
    for (const QString& file : files)
        xml += "      <glob>" + xmlEscaped(file) + "</glob>\n";
    xml += "    </acceptfont>\n  </selectfont>\n</fontconfig>\n";
    return xml;
}

QStringList KitFonts::install(const QStringList& files) {
    QStringList missing;
    for (const QString& file : files)
        if (!QFileInfo(file).isFile())
            missing.append(file);
    if (!missing.isEmpty())
        return missing;
#if defined(Q_OS_LINUX)
    // Starts empty, so the system's font folders are not in it.
    FcConfig* config = FcConfigCreate();
    const QByteArray xml = configuration(files);
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        // The configuration in use stays as it was. The list returned is empty here too: it tells
        // of missing files, not of whether fontconfig took the configuration.
        FcConfigDestroy(config);
        return missing;
    }
    // The current configuration holds its own reference now.
    FcConfigDestroy(config);
#endif
    return missing;
}

} // namespace orvale
