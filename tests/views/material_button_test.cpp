/*
 * Checks the button's clicks, size hint and painted colours by rendering it and reading single
 * pixels. Expected colours come from the colour scheme of the theme that applyTheme has just set,
 * so the theme must be applied before a button is grabbed. The theme outlives a test, and those
 * that change it end by setting the dark one again.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/material_button.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using orvale::colorSchemeFor;
using orvale::MaterialButton;
using orvale::Theme;
using orvale::test::applyTheme;
using orvale::test::blend;
using Variant = MaterialButton::Variant;

namespace {

// The colour in the middle of the left rounded end: the container, clear of label and icon.
QColor containerOf(MaterialButton& button) {
    // grab() renders the button without it being shown. At half height a rounded end reaches
    // furthest left, so x = 8 already lies inside the container.
    return button.grab().toImage().pixelColor(8, button.height() / 2);
}

TEST(MaterialButtonTest, clickAndSpaceEmitClickedUnlessDisabled) {
    MaterialButton button(QStringLiteral("保存"));
    button.show();
    QSignalSpy clicked(&button, &MaterialButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // One mouse click and one press of Space make 2; the click after setEnabled(false) must add
    // nothing.
    EXPECT_EQ(clicked.count(), 2);
}

TEST(MaterialButtonTest, isFortyHighFullyRoundedAndWiderWithAnIcon) {
    MaterialButton button(QStringLiteral("新規タスク"));
    const QSize plain = button.sizeHint();
    EXPECT_EQ(plain.height(), 40);
    button.setIconName(QStringLiteral("add"));
    EXPECT_GT(button.sizeHint().width(), plain.width());
    button.resize(button.sizeHint());
    // Fully rounded: the corner pixel is not the container.
    const QImage image = button.grab().toImage();
    EXPECT_NE(image.pixelColor(0, 0), Theme::scheme().primary);
    // One pixel below the top edge at mid-width is inside the container, while the corner tested
    // above is cut away by the rounding.
    EXPECT_EQ(image.pixelColor(button.width() / 2, 1), Theme::scheme().primary);
    // With no text and no icon the hint is a square of the button's height, 40 by 40.
    EXPECT_EQ(MaterialButton(QString(), Variant::Text).sizeHint(), QSize(40, 40));
}

TEST(MaterialButtonTest, containerFollowsVariantThemeAndColourOverride) {
    const QColor red(0xF8, 0x71, 0x71);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        const auto s = colorSchemeFor(dark);
        struct Case {
            Variant variant;
            // An empty initialiser gives an invalid QColor, and passing that to setColor must
            // leave the variant's own colour in place.
            QColor override;
            QColor container;
        };
        const Case cases[] = {
            {Variant::Filled, {}, s.primary},
            {Variant::Tonal, {}, s.secondaryContainer},
            {Variant::Filled, red, red},
            // Text and outlined buttons have no container: the window shows through.
            {Variant::Text, {}, s.surface},
            {Variant::Outlined, {}, s.surface},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.variant));
            MaterialButton button(QStringLiteral("削除"), c.variant);
            button.setColor(c.override);
            button.resize(button.sizeHint());
            // The button is made after applyTheme and sized to its hint, so the sampled pixel
            // belongs to this theme and to a button of normal size.
            EXPECT_EQ(containerOf(button), c.container);
        }
    }
    applyTheme(true);
}

TEST(MaterialButtonTest, disabledFilledButtonIsFaintOnSurface) {
    applyTheme(false);
    const auto s = colorSchemeFor(false);
    MaterialButton button(QStringLiteral("保存"));
    button.resize(button.sizeHint());
    button.setEnabled(false);
    // The disabled container is expected as onSurface at 12% over the surface colour.
    const QColor expected = blend(s.onSurface, 0.12, s.surface);
    const QColor disabled = containerOf(button);
    // Painting with transparency rounds each channel, so a difference of up to 2 is accepted.
    EXPECT_LE(std::abs(disabled.red() - expected.red()), 2);
    EXPECT_LE(std::abs(disabled.green() - expected.green()), 2);
    EXPECT_LE(std::abs(disabled.blue() - expected.blue()), 2);
    applyTheme(true);
}

} // namespace
