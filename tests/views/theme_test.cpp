/*
 * Tests the colour code in layers: first the Hct conversions against fixed numbers, then the
 * schemes from colorSchemeFor(), measured through those conversions and through a separate
 * contrast formula, and last what reaches Qt as fonts, an icon image and the application palette.
 * A fault in Hct can therefore show up as failures in the scheme tests too, so read the Hct
 * results first. Colours that pass through 8-bit channels are mostly compared with a tolerance,
 * because rounding shifts hue, chroma and tone a little. The theme tests need a running
 * QApplication and the expected font families available to Qt.
 */
#include "theme/color_scheme.h"
#include "theme/hct.h"
#include "theme/theme.h"
#include "theme/tonal_palette.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using orvale::ColorScheme;
using orvale::colorSchemeFor;
using orvale::Hct;
using orvale::Theme;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must live in the namespace of
// QColor; the macros open that namespace when Qt is built with one and expand to nothing
// otherwise. Alpha is printed as well, since two colours can differ in that alone.
QT_BEGIN_NAMESPACE
static void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name(QColor::HexArgb).toStdString();
}
QT_END_NAMESPACE

namespace {

// WCAG relative luminance and contrast, written out here so the scheme is checked against a second formula.
double channelLuminance(int channel) {
    const double c = channel / 255.0;
    // The curve is linear near black: channel 10 gives 0.0392 and is divided by 12.92, while
    // channel 11 gives 0.0431 and takes the power branch.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channelLuminance(color.red()) + 0.7152 * channelLuminance(color.green()) +
           0.0722 * channelLuminance(color.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the larger luminance on top makes the argument order irrelevant. The result runs
    // from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Hue is an angle, so the shorter way round counts: 359 and 1 differ by 358, which becomes
// min(358, 2) = 2. Without this, hues on either side of zero would look far apart.
double hueDistance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

TEST(HctTest, toneIsCielabLightness) {
    const std::pair<QRgb, double> cases[] = {
        {0xFFFFFFFF, 100.0},     {0xFF000000, 0.0},       {0xFF777777, 50.034439},
        {0xFFFF0000, 53.232882}, {0xFF6EE7B7, 83.906235},
    };
    for (const auto& [rgb, lstar] : cases) {
        SCOPED_TRACE(QColor::fromRgba(rgb).name().toStdString());
        EXPECT_NEAR(Hct::lstarFromColor(QColor::fromRgba(rgb)), lstar, 1e-4);
        EXPECT_NEAR(Hct::fromColor(QColor::fromRgba(rgb)).tone(), lstar, 1e-4);
    }
}

TEST(HctTest, lstarAndLuminanceRoundTripAndGreysComeBackFromTheirTone) {
    // A step of 0.5 is exact in binary, so the loop really reaches 100.0 and tests both ends of
    // the range.
    for (double lstar = 0.0; lstar <= 100.0; lstar += 0.5)
        EXPECT_NEAR(Hct::lstarFromY(Hct::yFromLstar(lstar)), lstar, 1e-9);
    // With zero chroma the hue of 150 must have no effect, and each of the 256 greys has to return
    // exactly, without the one-step allowance that the chromatic colours get below.
    for (int level = 0; level < 256; ++level) {
        const QColor grey(level, level, level);
        EXPECT_EQ(Hct::toColor(150.0, 0.0, Hct::lstarFromColor(grey)), grey);
    }
}

TEST(HctTest, hueAndChromaMatchPublishedCam16Values) {
    struct Case {
        QRgb rgb;
        double hue;
        double chroma;
    };
    // White is listed with chroma 2.869 rather than zero, so code that looks for neutral colours
    // can't test for a chroma of exactly 0.
    const Case cases[] = {
        {0xFFFF0000, 27.408, 113.357},
        {0xFF00FF00, 142.139, 108.410},
        {0xFF0000FF, 282.788, 87.230},
        {0xFFFFFFFF, 209.492, 2.869},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QColor::fromRgba(c.rgb).name().toStdString());
        const Hct hct = Hct::fromColor(QColor::fromRgba(c.rgb));
        EXPECT_NEAR(hct.hue(), c.hue, 0.01);
        EXPECT_NEAR(hct.chroma(), c.chroma, 0.01);
    }
}

TEST(HctTest, coloursInGamutComeBackFromTheirHct) {
    const QRgb cases[] = {0xFF6EE7B7, 0xFFF87171, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                          0xFF123456, 0xFF808000, 0xFFFEDCBA, 0xFF0E0E10, 0xFF7F00FF};
    for (const QRgb rgb : cases) {
        const QColor color = QColor::fromRgba(rgb);
        SCOPED_TRACE(color.name().toStdString());
        const Hct hct = Hct::fromColor(color);
        const QColor back = Hct::toColor(hct.hue(), hct.chroma(), hct.tone());
        EXPECT_LE(std::abs(back.red() - color.red()), 1);
        EXPECT_LE(std::abs(back.green() - color.green()), 1);
        EXPECT_LE(std::abs(back.blue() - color.blue()), 1);
    }
}

TEST(HctTest, chromaOutOfGamutIsReducedKeepingHueAndTone) {
    const std::pair<double, double> cases[] = {{30.0, 50.0}, {150.0, 20.0}, {160.0, 90.0}, {280.0, 70.0}};
    for (const auto& [hue, tone] : cases) {
        SCOPED_TRACE(hue);
        // A chroma of 200 lies well beyond even pure red, at about 113, so toColor() has to reduce
        // it for each case. The lower bound of 10 matters because a plain grey would also have the
        // right tone.
        const Hct got = Hct::fromColor(Hct::toColor(hue, 200.0, tone));
        EXPECT_NEAR(got.tone(), tone, 0.5);
        EXPECT_LT(hueDistance(got.hue(), hue), 2.0);
        EXPECT_LT(got.chroma(), 200.0);
        EXPECT_GT(got.chroma(), 10.0);
    }
}

TEST(ColorSchemeTest, primaryIsTheSeedHueAtTone80WhenDarkAnd40WhenLight) {
    const Hct seed = Hct::fromColor(QColor::fromRgba(ColorScheme::seedColor));
    const std::pair<bool, double> cases[] = {{true, 80.0}, {false, 40.0}};
    for (const auto& [dark, tone] : cases) {
        SCOPED_TRACE(dark);
        const ColorScheme scheme = colorSchemeFor(dark);
        const Hct primary = Hct::fromColor(scheme.primary);
        EXPECT_NEAR(primary.tone(), tone, 0.5);
        EXPECT_LT(hueDistance(primary.hue(), seed.hue()), 2.0);
        // The checks above leave chroma open; this exact comparison fixes it at 36 and ties the
        // scheme to the palette built from the seed hue.
        EXPECT_EQ(scheme.primary, orvale::TonalPalette(seed.hue(), 36.0).tone(tone));
        EXPECT_EQ(scheme.dark, dark);
    }
}

TEST(ColorSchemeTest, contentOnItsRoleIsReadable) {
    for (const bool dark : {true, false}) {
        const ColorScheme s = colorSchemeFor(dark);
        const std::pair<QColor, QColor> pairs[] = {
            {s.primary, s.onPrimary},     {s.primaryContainer, s.onPrimaryContainer},
            {s.secondary, s.onSecondary}, {s.tertiary, s.onTertiary},
            {s.error, s.onError},         {s.errorContainer, s.onErrorContainer},
            {s.surface, s.onSurface},     {s.surfaceContainerHigh, s.onSurfaceVariant},
        };
        for (const auto& [background, content] : pairs) {
            SCOPED_TRACE(dark);
            SCOPED_TRACE(background.name().toStdString() + " / " + content.name().toStdString());
            // 4.5 is the WCAG AA minimum for normal-size text. It must hold for each pair in both
            // modes, so a changed tone in either role can break it.
            EXPECT_GE(contrast(background, content), 4.5);
        }
    }
}

TEST(ColorSchemeTest, surfacesAreTheAppsOwn) {
    struct Case {
        bool dark;
        QRgb surface, container, low, lowest;
    };
    const Case cases[] = {
        {true, 0xFF0E0E10, 0xFF1A1A1F, 0xFF131317, 0xFF0E0E10},
        {false, 0xFFF3F4F6, 0xFFFFFFFF, 0xFFF9FAFB, 0xFF0E0E10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dark);
        const ColorScheme s = colorSchemeFor(c.dark);
        // Surfaces are compared exactly with literal values, so deriving them from the seed colour
        // would fail here as soon as a channel moved by one.
        EXPECT_EQ(s.surface, QColor::fromRgba(c.surface));
        EXPECT_EQ(s.surfaceContainer, QColor::fromRgba(c.container));
        EXPECT_EQ(s.surfaceContainerLow, QColor::fromRgba(c.low));
        EXPECT_EQ(s.surfaceContainerLowest, QColor::fromRgba(c.lowest));
    }
}

TEST(ThemeTest, facesAreTheNamedOnesOrThePlatformDefaultOfTheSameKind) {
    // QFontInfo reports the font Qt actually matched, whereas QFont::family() would just repeat
    // the requested name even if the font were missing.
    EXPECT_EQ(QFontInfo(Theme::uiFont()).family(), QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(QFontInfo(Theme::monospaceFont()).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(QFontInfo(Theme::badgeFont()).family(), QStringLiteral("Inter"));
    for (const auto kind : {QFontDatabase::FixedFont, QFontDatabase::GeneralFont}) {
        // Here the family of the QFont itself is compared, which shows that the unknown name was
        // replaced and not left for Qt to substitute when drawing.
        const QFont missing = Theme::faceOrDefault(QStringLiteral("No Such Face Anywhere"), kind);
        EXPECT_EQ(missing.family(), QFontDatabase::systemFont(kind).family());
    }
}

TEST(ThemeTest, iconLigatureDrawsOneGlyph) {
    ASSERT_FALSE(Theme::iconFamily().isEmpty());
    constexpr int size = 48;
    const QFontMetrics metrics(Theme::iconFont(size));
    // Without the ligature the name would be laid out as seventeen letters.
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("cleaning_services")), size + size / 4);
    const QImage image = Theme::icon(QStringLiteral("cleaning_services"), size, Qt::black).toImage();
    // Counts pixels that are more than half opaque. The threshold is 48 * 48 / 20 = 115 in integer
    // division, enough to tell a drawn glyph from an empty image.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(inked, size * size / 20);
}

TEST(ThemeTest, applyGivesTheApplicationTheSchemesColours) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        const ColorScheme scheme = colorSchemeFor(dark);
        // The palette belongs to the whole process and isn't restored, so the second pass also
        // proves that a scheme replaces the one before it, and later tests start with the light
        // palette.
        Theme::apply(*app, scheme);
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), scheme.surface);
        EXPECT_EQ(palette.color(QPalette::WindowText), scheme.onSurface);
        EXPECT_EQ(palette.color(QPalette::Highlight), scheme.primary);
        EXPECT_EQ(palette.color(QPalette::HighlightedText), scheme.onPrimary);
    }
}

} // namespace
