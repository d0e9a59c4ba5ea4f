/*
 * Builds the two colour schemes of the app, dark and light, from one seed colour. The seed's hue
 * is spread over six tonal palettes, each role then takes a tone from one of them by brightness,
 * and a last step replaces some surfaces with fixed colours and fills the roles that the palettes
 * leave unset. That last step reads generated colours, so it has to run after the generation.
 */
#include "theme/color_scheme.h"

#include "theme/hct.h"
#include "theme/tonal_palette.h"

#include <cmath>

namespace orvale {

namespace {

// The key palettes of the tonal-spot variant: a calm primary, muted secondary, tertiary a sixth of the
// wheel away, near-grey neutrals.
struct KeyPalettes {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;
};

KeyPalettes keyPalettesFrom(const QColor& seed) {
    // Only the seed's hue counts: its chroma and tone are dropped, since each palette below brings
    // its own chroma.
    const double hue = Hct::fromColor(seed).hue();
    // The remainder keeps the tertiary hue on the wheel: a hue of 330 gives 390, which becomes 30.
    // The error palette has a fixed hue, so errors stay the same colour whatever the seed.
    return {
        TonalPalette(hue, 36.0), TonalPalette(hue, 16.0), TonalPalette(std::fmod(hue + 60.0, 360.0), 24.0),
        TonalPalette(hue, 6.0),  TonalPalette(hue, 8.0),  TonalPalette(25.0, 84.0)};
}

// The tones of the accent roles: {role, on role, container, on container}.
struct AccentTones {
    double role, onRole, container, onContainer;
};

// Leaves field, success, failure, running and attention as invalid colours; overrideSurfaces()
// sets them.
ColorScheme generatedScheme(const KeyPalettes& p, bool dark) {
    // Tones run from 0, black, to 100, white, so the distance between two of them is their
    // contrast: a role and what is drawn on it lie 60 apart in both themes, 80 against 20 and 40
    // against 100.
    const AccentTones accent = dark ? AccentTones{80, 20, 30, 90} : AccentTones{40, 100, 90, 10};
    const auto pick = [dark](double darkTone, double lightTone) { return dark ? darkTone : lightTone; };
    ColorScheme s;
    s.dark = dark;
    s.primary = p.primary.tone(accent.role);
    s.onPrimary = p.primary.tone(accent.onRole);
    s.primaryContainer = p.primary.tone(accent.container);
    s.onPrimaryContainer = p.primary.tone(accent.onContainer);
    // The accent tone of the opposite theme, for use on inverseSurface.
    s.inversePrimary = p.primary.tone(pick(40, 80));
    s.secondary = p.secondary.tone(accent.role);
    s.onSecondary = p.secondary.tone(accent.onRole);
    s.secondaryContainer = p.secondary.tone(accent.container);
    s.onSecondaryContainer = p.secondary.tone(accent.onContainer);
    s.tertiary = p.tertiary.tone(accent.role);
    s.onTertiary = p.tertiary.tone(accent.onRole);
    s.tertiaryContainer = p.tertiary.tone(accent.container);
    s.onTertiaryContainer = p.tertiary.tone(accent.onContainer);
    s.error = p.error.tone(accent.role);
    s.onError = p.error.tone(accent.onRole);
    s.errorContainer = p.error.tone(accent.container);
    s.onErrorContainer = p.error.tone(accent.onContainer);
    s.surface = p.neutral.tone(pick(6, 98));
    s.onSurface = p.neutral.tone(pick(90, 10));
    s.surfaceDim = p.neutral.tone(pick(6, 87));
    s.surfaceBright = p.neutral.tone(pick(24, 98));
    s.surfaceContainerLowest = p.neutral.tone(pick(4, 100));
    s.surfaceContainerLow = p.neutral.tone(pick(10, 96));
    s.surfaceContainer = p.neutral.tone(pick(12, 94));
    s.surfaceContainerHigh = p.neutral.tone(pick(17, 92));
    s.surfaceContainerHighest = p.neutral.tone(pick(22, 90));
    s.surfaceVariant = p.neutralVariant.tone(pick(30, 90));
    s.onSurfaceVariant = p.neutralVariant.tone(pick(80, 30));
    s.inverseSurface = p.neutral.tone(pick(90, 20));
    s.onInverseSurface = p.neutral.tone(pick(20, 95));
    s.outline = p.neutralVariant.tone(pick(60, 50));
    s.outlineVariant = p.neutralVariant.tone(pick(30, 80));
    s.shadow = p.neutral.tone(0);
    s.scrim = p.neutral.tone(0);
    // Copies the colour set above, so primary has to be assigned first.
    s.surfaceTint = s.primary;
    s.focusRing = p.primary.tone(pick(90, 30));
    s.hint = p.neutralVariant.tone(pick(68, 45));
    return s;
}

// The app's own surfaces replace the generated ones.
void overrideSurfaces(ColorScheme& s) {
    s.surface = QColor::fromRgba(s.dark ? 0xFF0E0E10 : 0xFFF3F4F6);
    s.surfaceContainer = QColor::fromRgba(s.dark ? 0xFF1A1A1F : 0xFFFFFFFF);
    s.surfaceContainerLow = QColor::fromRgba(s.dark ? 0xFF131317 : 0xFFF9FAFB);
    s.surfaceContainerLowest = QColor::fromRgba(0xFF0E0E10);
    // The light field takes the white assigned just above; placed before that line it would get
    // the generated tone 94. The dark one keeps the generated tone 22.
    s.field = s.dark ? s.surfaceContainerHighest : s.surfaceContainer;
    s.success = QColor::fromRgba(s.dark ? 0xFF6EE7B7 : 0xFF065F46);
    s.failure = QColor::fromRgba(s.dark ? 0xFFF87171 : 0xFFB91C1C);
    s.running = QColor::fromRgba(s.dark ? 0xFF60A5FA : 0xFF1D4ED8);
    s.attention = QColor::fromRgba(s.dark ? 0xFFFFAB40 : 0xFF9A3412);
}

} // namespace

ColorScheme colorSchemeFor(bool dark) {
    // The seed is fixed, so each scheme is generated once: the colour science is a noticeable part of a
    // start.
    const auto generated = [](bool forDark) {
        ColorScheme scheme =
            generatedScheme(keyPalettesFrom(QColor::fromRgba(ColorScheme::seedColor)), forDark);
        overrideSurfaces(scheme);
        return scheme;
    };
    if (dark) {
        // Built at the first call that asks for this brightness, so a run that never shows the
        // other theme never pays for it.
        static const ColorScheme darkScheme = generated(true);
        return darkScheme;
    }
    static const ColorScheme lightScheme = generated(false);
    return lightScheme;
}

} // namespace orvale
