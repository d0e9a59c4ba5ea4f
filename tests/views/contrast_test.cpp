/*
 * Measures the contrast of the colour schemes themselves, without creating a widget. pairsOf turns
 * a scheme into a list of foreground and background pairs with the least ratio for each, and the
 * first test checks that list for both the dark and the light scheme. The second test covers
 * relations the list cannot express: how far a field stands out from what lies behind it, and how
 * much dimmer a hint is than typed text.
 */
#include "fixtures/contrast_ratio.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <gtest/gtest.h>

#include <vector>

using namespace orvale;

namespace {

// These match the WCAG AA minimums, 4.5 to 1 for normal text and 3 to 1 for large text.
constexpr double kText = 4.5;
constexpr double kLarge = 3.0; // large text and icons

// One requirement: foreground on background must reach at least the ratio in least, with equality
// accepted. The what text serves only to identify the pair in a failure message.
struct Pair {
    const char* what;
    QColor foreground;
    QColor background;
    double least;
};

// Starts with 12 fixed pairs, then adds five for each of the five surfaces, four statuses on four
// surfaces and one status on the command box: 12 + 25 + 16 + 1 = 54. A new colour role in
// ColorScheme is not tested until it is added here.
std::vector<Pair> pairsOf(const ColorScheme& s) {
    std::vector<Pair> pairs = {
        {"onPrimary on primary", s.onPrimary, s.primary, kText},
        {"onPrimaryContainer on primaryContainer", s.onPrimaryContainer, s.primaryContainer, kText},
        {"onSecondary on secondary", s.onSecondary, s.secondary, kText},
        {"onSecondaryContainer on secondaryContainer", s.onSecondaryContainer, s.secondaryContainer, kText},
        {"onTertiary on tertiary", s.onTertiary, s.tertiary, kText},
        {"onTertiaryContainer on tertiaryContainer", s.onTertiaryContainer, s.tertiaryContainer, kText},
        {"onError on error", s.onError, s.error, kText},
        {"onErrorContainer on errorContainer", s.onErrorContainer, s.errorContainer, kText},
        {"onInverseSurface on inverseSurface", s.onInverseSurface, s.inverseSurface, kText},
        {"inversePrimary on inverseSurface", s.inversePrimary, s.inverseSurface, kText},
        {"typed text on a field", s.onSurface, s.field, kText},
        {"hint on a field", s.hint, s.field, kText},
    };
    // Text and accents on every surface a page, card, dialog or field has.
    const std::pair<const char*, QColor> surfaces[] = {
        {"surface", s.surface},
        {"surfaceContainerLow", s.surfaceContainerLow},
        {"surfaceContainer", s.surfaceContainer},
        {"surfaceContainerHigh", s.surfaceContainerHigh},
        {"surfaceContainerHighest", s.surfaceContainerHighest},
    };
    const std::pair<const char*, QColor> texts[] = {
        {"onSurface", s.onSurface},
        {"onSurfaceVariant", s.onSurfaceVariant},
        {"primary", s.primary},
        {"error", s.error},
    };
    for (const auto& [surfaceName, surface] : surfaces) {
        for (const auto& [textName, text] : texts)
            pairs.push_back({textName, text, surface, kText});
        // The outline is a line rather than text, so the lower limit applies.
        pairs.push_back({"outline", s.outline, surface, kLarge});
    }
    // Run statuses where they are drawn: pages, cards and dialogs, and the green of a recipe's command box.
    for (const QColor& surface :
         {s.surface, s.surfaceContainerLow, s.surfaceContainer, s.surfaceContainerHigh})
        for (const auto& [name, status] :
             {std::pair{"success", s.success}, std::pair{"failure", s.failure},
              std::pair{"running", s.running}, std::pair{"attention", s.attention}})
            pairs.push_back({name, status, surface, kText});
    // The status loop leaves out surfaceContainerHighest, so success is the one status held to the
    // text limit there.
    pairs.push_back({"success in a command box", s.success, s.surfaceContainerHighest, kText});
    return pairs;
}

TEST(ContrastTest, everyTextAndIconColourReadsOnItsBackgroundInBothThemes) {
    for (const bool dark : {true, false}) {
        const ColorScheme scheme = colorSchemeFor(dark);
        for (const Pair& pair : pairsOf(scheme)) {
            // The same name recurs on several surfaces, so the trace adds both colour values to
            // tell the pairs apart.
            SCOPED_TRACE(std::string(dark ? "dark: " : "light: ") + pair.what + " " +
                         pair.foreground.name().toStdString() + " on " +
                         pair.background.name().toStdString());
            EXPECT_GE(test::contrastRatio(pair.foreground, pair.background), pair.least);
        }
    }
}

TEST(ContrastTest, fieldsStandOutFromThePageAndHintsAreClearlyDimmerThanTypedText) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        const ColorScheme s = colorSchemeFor(dark);
        // The field against the page and, on the dark theme, where they are alike, the cards it sits on.
        EXPECT_GE(test::contrastRatio(s.field, s.surface), dark ? 1.3 : 1.05);
        if (dark) {
            EXPECT_GE(test::contrastRatio(s.field, s.surfaceContainer), 1.3);
        }
        // Divides one ratio by the other: if the hint reaches 4.5 on the field, typed text must
        // reach at least 6.75.
        EXPECT_GE(test::contrastRatio(s.onSurface, s.field) / test::contrastRatio(s.hint, s.field), 1.5);
    }
}

} // namespace
