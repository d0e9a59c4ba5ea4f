/*
 * Holds the colour scheme in use and turns it, with the app's fonts, into what Qt widgets draw
 * with. apply() stores the scheme and sets style, palette and font on the application; the colour
 * getters read the stored scheme at each call, so they follow the latest apply(). Fonts fall back
 * to the system's when a face is not installed, and icons are drawn as text in the icon font and
 * kept in Qt's pixmap cache.
 */
#include "theme/theme.h"

#include "theme/color_scheme.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStyleFactory>

namespace orvale {

namespace {

const QString kIconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
const QString kIconFamily = QStringLiteral("Material Icons");

// Takes the family name from the loaded file itself. When the file cannot be loaded, an installed
// copy of the family serves; with neither, the name is empty.
QString loadIconFamily() {
    const int id = QFontDatabase::addApplicationFont(kIconFontFile);
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            return families.first();
    }
    return QFontDatabase::hasFamily(kIconFamily) ? kIconFamily : QString();
}

// Asking fontconfig whether a family is installed costs a substitution each time; the screens ask for the
// same three faces thousands of times.
bool faceInstalled(const QString& family) {
    // Answers last as long as the process, so a font installed later goes unnoticed. The table has
    // no lock: call this from one thread.
    static QHash<QString, bool> known;
    const auto found = known.constFind(family);
    if (found != known.cend())
        return *found;
    return known[family] = QFontDatabase::hasFamily(family);
}

ColorScheme& currentScheme() {
    // Dark until the first apply().
    static ColorScheme scheme = colorSchemeFor(true);
    return scheme;
}

QPalette paletteFrom(const ColorScheme& s) {
    QPalette palette;
    // Without a group, setColor() sets the active, inactive and disabled colours together, so the
    // disabled ones at the end have to come last or they would be overwritten.
    palette.setColor(QPalette::Window, s.surface);
    palette.setColor(QPalette::WindowText, s.onSurface);
    palette.setColor(QPalette::Base, s.field);
    palette.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    palette.setColor(QPalette::Text, s.onSurface);
    palette.setColor(QPalette::PlaceholderText, s.hint);
    palette.setColor(QPalette::Button, s.surfaceContainerHigh);
    palette.setColor(QPalette::ButtonText, s.onSurface);
    palette.setColor(QPalette::BrightText, s.error);
    palette.setColor(QPalette::Highlight, s.primary);
    palette.setColor(QPalette::HighlightedText, s.onPrimary);
    palette.setColor(QPalette::Link, s.primary);
    palette.setColor(QPalette::LinkVisited, s.tertiary);
    palette.setColor(QPalette::ToolTipBase, s.inverseSurface);
    palette.setColor(QPalette::ToolTipText, s.onInverseSurface);
    palette.setColor(QPalette::Light, s.surfaceBright);
    palette.setColor(QPalette::Midlight, s.outlineVariant);
    palette.setColor(QPalette::Mid, s.outline);
    palette.setColor(QPalette::Dark, s.surfaceDim);
    palette.setColor(QPalette::Shadow, s.shadow);
    // Material's disabled content: the on-surface colour at 38 %.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Theme::withOpacity(s.onSurface, 0.38));
    return palette;
}

} // namespace

QColor Theme::successColor() {
    return scheme().success;
}

QColor Theme::failureColor() {
    return scheme().failure;
}

// Scales the alpha the colour already has: half transparent at 0.38 gives 0.19.
QColor Theme::withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QFont Theme::faceOrDefault(const QString& family, QFontDatabase::SystemFont kind) {
    if (!faceInstalled(family))
        return QFontDatabase::systemFont(kind);
    // The face changes but the size stays that of the system font of the same kind, so the user's
    // text size is kept.
    QFont font(family);
    font.setPointSizeF(QFontDatabase::systemFont(kind).pointSizeF());
    return font;
}

QFont Theme::uiFont() {
    return faceOrDefault(uiFamily(), QFontDatabase::GeneralFont);
}

QFont Theme::sized(QFont font, double points, bool bold) {
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont Theme::monospaceFont() {
    return faceOrDefault(monospaceFamily(), QFontDatabase::FixedFont);
}

QFont Theme::badgeFont() {
    return faceOrDefault(badgeFamily(), QFontDatabase::GeneralFont);
}

QString Theme::iconFamily() {
    // Loaded once, at the first call, which needs the application object to exist as Qt's font
    // database does.
    static const QString family = loadIconFamily();
    return family;
}

QFont Theme::iconFont(int pixelSize) {
    QFont font(iconFamily());
    // Sized in pixels, not points, so that the glyph matches the square pixmap icon() draws it in.
    font.setPixelSize(pixelSize);
    return font;
}

// Drawn once per name, size and colour: every card of a list shows the same few icons.
QPixmap Theme::icon(const QString& name, int pixelSize, const QColor& color) {
    // The colour is part of the key, alpha included, so a change of theme finds or draws other
    // entries and nothing has to be cleared.
    const QString key = QStringLiteral("icon:%1:%2:%3").arg(name).arg(pixelSize).arg(color.rgba());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixelSize, pixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    // The name is drawn as plain text: the icon font's ligatures turn a word such as "home" into
    // one glyph.
    painter.drawText(pixmap.rect(), Qt::AlignCenter, name);
    // The painter has to let go of the pixmap before it is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The reference stays valid for the whole run, but apply() changes the scheme behind it; copy it
// to keep the old colours.
const ColorScheme& Theme::scheme() {
    return currentScheme();
}

void Theme::apply(QApplication& app, const ColorScheme& scheme) {
    currentScheme() = scheme;
    // Fusion draws from the palette on every platform; native styles may ignore it.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Set after the style, because a change of style can put the application's palette back to its
    // default.
    app.setPalette(paletteFrom(scheme));
    app.setFont(uiFont());
}

} // namespace orvale
