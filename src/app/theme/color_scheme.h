#pragma once

#include <QColor>

namespace orvale {

// The Material 3 colour roles of one brightness.
struct ColorScheme {
    static constexpr QRgb seedColor = 0xFF6EE7B7;

    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor inversePrimary;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor surfaceTint;
    // The keyboard focus ring, clear against every surface and beside the surface-coloured gap that keeps
    // it clear on filled controls too.
    QColor focusRing;
    // Run outcomes as text and icons on the surfaces: the bright status colours on the dark theme, deeper
    // ones that read on white on the light theme.
    QColor success;
    QColor failure;
    QColor running;
    // What asks for the person's attention, as an update waiting to be installed.
    QColor attention;
    // Input fields: a background that stands out from the page and the cards, and a hint clearly dimmer than
    // typed text that still reads.
    QColor field;
    QColor hint;
};

// The scheme generated from the seed colour, with the app's own surfaces.
ColorScheme colorSchemeFor(bool dark);

} // namespace orvale
