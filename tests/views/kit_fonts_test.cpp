/*
 * Checks the fontconfig setup generated for the application's own fonts: which files it makes
 * known, whether a requested face and glyph is really found, and what happens when a file is
 * missing. Most of the work runs on private configurations built in memory, so the fonts of the
 * test process stay as they were. Tests that need the real font files skip themselves where these
 * are not installed. Fontconfig is a C library, so patterns, sets and configurations made here are
 * released by hand or by a deleter.
 */
#include "theme/kit_fonts.h"

#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <memory>

using orvale::KitFonts;

namespace {

struct FcConfigRelease {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using KitFontConfig = std::unique_ptr<FcConfig, FcConfigRelease>;

// Returns a configuration of its own, which is not made the current one; callers have to pass it
// to each fontconfig call, as a null configuration would mean the current one. Failures are
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
KitFontConfig kitFontConfig() {
    KitFontConfig config(FcConfigCreate());
    const QByteArray xml = KitFonts::configuration(KitFonts::files());
    EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config.get(),
                                               reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue));
    // Parsing only records which fonts are wanted. This call scans them, and without it nothing
    // could be listed or matched.
    EXPECT_TRUE(FcConfigBuildFonts(config.get()));
    return config;
}

bool kitFilesInstalled() {
    for (const QString& file : KitFonts::files())
        if (!QFileInfo(file).isFile())
            return false;
    return true;
}

} // namespace

TEST(KitFontsTest, theConfigurationKnowsExactlyTheKitsFiles) {
    if (!kitFilesInstalled())
        GTEST_SKIP() << "the font packages are not installed";
    const KitFontConfig config = kitFontConfig();
    // An empty pattern matches every font, so the list holds all that the configuration knows.
    FcPattern* any = FcPatternCreate();
    FcObjectSet* fileOnly = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(config.get(), any, fileOnly);
    // A file with several faces is listed once for each face, so the paths are gathered in a set.
    QSet<QString> known;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        // The returned string belongs to the pattern; the QString copy outlives the font set
        // destroyed below.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            known.insert(QString::fromUtf8(reinterpret_cast<const char*>(file)));
    }
    FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fileOnly);
    FcPatternDestroy(any);
    const QStringList files = KitFonts::files();
    EXPECT_EQ(known, QSet<QString>(files.cbegin(), files.cend()));
}

// What the screens draw: Japanese and Chinese text, Latin in every face, emoji in run output, and the icons'
// ligature letters. Each must come from the face asked for, not from a fallback.
TEST(KitFontsTest, eachFaceIsFoundAndHasTheGlyphsItDraws) {
    if (!kitFilesInstalled())
        GTEST_SKIP() << "the font packages are not installed";
    const KitFontConfig config = kitFontConfig();
    struct Case {
        const char* family;
        int weight;
        char32_t character;
    };
    const Case cases[] = {
        {"Noto Sans CJK JP", FC_WEIGHT_REGULAR, U'あ'},
        {"Noto Sans CJK JP", FC_WEIGHT_BOLD, U'漢'},
        {"Noto Sans CJK JP", FC_WEIGHT_REGULAR, U'A'},
        {"Noto Sans CJK SC", FC_WEIGHT_REGULAR, U'这'},
        {"Inter", FC_WEIGHT_MEDIUM, U'8'},
        {"Inter", FC_WEIGHT_BOLD, U'g'},
        {"JetBrains Mono", FC_WEIGHT_REGULAR, U'{'},
        {"JetBrains Mono", FC_WEIGHT_BOLD, U'~'},
        {"Noto Color Emoji", FC_WEIGHT_REGULAR, U'😀'},
        {"Material Icons", FC_WEIGHT_REGULAR, U'_'},
        {"Material Icons", FC_WEIGHT_REGULAR, U'z'},
    };
    for (const Case& c : cases) {
        FcPattern* wanted = FcPatternCreate();
        FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(c.family));
        FcPatternAddInteger(wanted, FC_WEIGHT, c.weight);
        // The configuration's rules come first, then the defaults for what is still unset.
        // FcFontMatch expects both steps to be done.
        FcConfigSubstitute(config.get(), wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        // A match returns the nearest font even when the family is unknown, so only comparing
        // family and weight shows that the wanted face was found.
        FcPattern* found = FcFontMatch(config.get(), wanted, &result);
        ASSERT_NE(found, nullptr) << c.family;
        FcChar8* family = nullptr;
        FcPatternGetString(found, FC_FAMILY, 0, &family);
        EXPECT_STREQ(reinterpret_cast<const char*>(family), c.family);
        // Starts at a value no case asks for, so a font without a weight fails the comparison.
        int weight = -1;
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        EXPECT_EQ(weight, c.weight) << c.family;
        FcCharSet* characters = nullptr;
        FcPatternGetCharSet(found, FC_CHARSET, 0, &characters);
        // The character set is owned by the found pattern and has to be read before that is
        // destroyed.
        EXPECT_TRUE(characters && FcCharSetHasChar(characters, c.character))
            << c.family << " U+" << std::hex << unsigned(c.character);
        FcPatternDestroy(found);
        FcPatternDestroy(wanted);
    }
}

// Scripts the kit's faces lack still reach a face that has them, where the system has DejaVu Sans.
TEST(KitFontsTest, textInScriptsTheKitLacksFallsBackToTheSystemsDejaVu) {
    const QStringList files = KitFonts::withFallbacks();
    // An unchanged number of files means that no fallback font was added.
    if (!kitFilesInstalled() || files.size() == KitFonts::files().size())
        GTEST_SKIP() << "the font packages or DejaVu Sans are not installed";
    KitFontConfig config(FcConfigCreate());
    const QByteArray xml = KitFonts::configuration(files);
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.constData()),
                                               FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config.get()));
    for (const char32_t character : {U'ب', U'ש', U'Ա', U'ა'}) {
        FcPattern* wanted = FcPatternCreate();
        FcCharSet* needed = FcCharSetCreate();
        FcCharSetAddChar(needed, character);
        // Asks for Inter, which lacks these letters, together with the one character needed.
        FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("Inter"));
        FcPatternAddCharSet(wanted, FC_CHARSET, needed);
        FcConfigSubstitute(config.get(), wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        // Untrimmed, so fonts that add no new characters stay in the list too. The loop accepts
        // the character from any of them; its place in the order is not judged.
        FcFontSet* sorted = FcFontSort(config.get(), wanted, FcFalse, nullptr, &result);
        bool covered = false;
        for (int i = 0; sorted && i < sorted->nfont && !covered; ++i) {
            FcCharSet* characters = nullptr;
            covered = FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch &&
                      FcCharSetHasChar(characters, character);
        }
        EXPECT_TRUE(covered) << "U+" << std::hex << unsigned(character);
        if (sorted)
            FcFontSetDestroy(sorted);
        FcCharSetDestroy(needed);
        FcPatternDestroy(wanted);
    }
}

TEST(KitFontsTest, aMissingFileLeavesTheSystemsFonts) {
    // The comparison below is by pointer: a refused install has to leave the very same
    // configuration current.
    FcConfig* before = FcConfigGetCurrent();
    const QString missing = QStringLiteral("/nonexistent/fonts/Missing-Regular.ttf");
    const QStringList files = KitFonts::files() + QStringList{missing};
    EXPECT_EQ(KitFonts::install(files), QStringList{missing});
    EXPECT_EQ(FcConfigGetCurrent(), before);
}
