/*
 * Checks a Chip in its two roles: a plain label that ignores input, and a filter that toggles and
 * reports its new state through clicked. Further tests compare size hints before and after
 * checking, and read the painted label colour back from a grabbed image. The colour test switches
 * the shared theme to light and applies dark again at the end.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/chip.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using orvale::Chip;
using orvale::Theme;
using orvale::test::applyTheme;

namespace {

TEST(ChipTest, plainChipIgnoresClicksAndTakesNoFocus) {
    Chip chip(QStringLiteral("SLACK"), QStringLiteral("notifications"));
    chip.show();
    QSignalSpy clicked(&chip, &Chip::clicked);
    QTest::mouseClick(&chip, Qt::LeftButton);
    chip.setChecked(true);
    // A chip that was not made checkable stays unchecked even when set from code.
    EXPECT_FALSE(chip.isChecked());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
}

TEST(ChipTest, filterChipTogglesOnClickAndSpaceButNotWhenSet) {
    Chip chip(QStringLiteral("バックアップ"));
    chip.setCheckable(true);
    chip.show();
    QSignalSpy clicked(&chip, &Chip::clicked);

    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_TRUE(chip.isChecked());
    QTest::keyClick(&chip, Qt::Key_Space);
    EXPECT_FALSE(chip.isChecked());
    chip.setChecked(true);

    // Three state changes give two signals: the click reports true, Space reports false, and
    // setChecked is silent. The assertion stops the test before at(1) could run past a shorter
    // list.
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    EXPECT_FALSE(clicked.at(1).at(0).toBool());
}

TEST(ChipTest, checkedFilterChipMakesRoomForItsCheckMark) {
    Chip chip(QStringLiteral("git"));
    chip.setCheckable(true);
    const int unchecked = chip.sizeHint().width();
    chip.setChecked(true);
    EXPECT_GT(chip.sizeHint().width(), unchecked);
    chip.setCompact(true);
    EXPECT_EQ(chip.sizeHint().height(), 24);
}

TEST(ChipTest, tintColoursTheLabelInsteadOfTheThemeRole) {
    applyTheme(false);
    Chip chip(QStringLiteral("■■■■■■■■"));
    chip.resize(chip.sizeHint());
    // Counts the grabbed pixels by colour and skips notInk, which must therefore be the exact
    // painted background. The solid block characters of the label give large areas of pure ink, so
    // blended edge shades stay in the minority. With no other colour present the result would be
    // black.
    const auto inkOf = [&chip](const QColor& notInk) {
        // The most frequent colour other than the background: the label's ink.
        const QImage image = chip.grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        std::pair<QRgb, int> best{0, 0};
        for (const auto& entry : counts)
            if (entry.second > best.second && entry.first != notInk.rgb())
                best = entry;
        return QColor::fromRgb(best.first);
    };
    const QColor background = chip.grab().toImage().pixelColor(chip.width() / 2, 2);
    EXPECT_EQ(inkOf(background), Theme::scheme().onSurfaceVariant);
    const QColor tint(0x3B, 0x82, 0xF6);
    chip.setColor(tint);
    // The background is sampled again after tinting, because inkOf has to exclude the colour
    // painted now, not the earlier one.
    const QColor tintedBackground = chip.grab().toImage().pixelColor(chip.width() / 2, 2);
    EXPECT_EQ(inkOf(tintedBackground), tint);
    applyTheme(true);
}

} // namespace
