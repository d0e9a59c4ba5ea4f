/*
 * Sends simulated mouse and key events to a Card and grabs its pixels, checking when clicked is
 * emitted and which theme colours are painted. Signal spies do the counting, and image samples at
 * fixed points do the colour checks. The theme outlives a single test, so the painting test ends
 * by applying the dark one again.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/card.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using orvale::Card;
using orvale::colorSchemeFor;
using orvale::test::applyTheme;

namespace {

TEST(CardTest, clickableCardEmitsOnClickEnterAndSpaceAndAPlainOneDoesNot) {
    Card card;
    card.resize(200, 100);
    card.show();
    QSignalSpy clicked(&card, &Card::clicked);
    QTest::mouseClick(&card, Qt::LeftButton);
    QTest::keyClick(&card, Qt::Key_Space);
    // The spy keeps counting across both halves, so this zero makes the later 3 exactly one click,
    // one Return and one Space.
    EXPECT_EQ(clicked.count(), 0);

    card.setClickable(true);
    QTest::mouseClick(&card, Qt::LeftButton);
    QTest::keyClick(&card, Qt::Key_Return);
    QTest::keyClick(&card, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 3);
}

TEST(CardTest, aButtonInsideTakesItsOwnClick) {
    Card card;
    card.setClickable(true);
    auto* layout = new QVBoxLayout(&card);
    auto* inner = new QPushButton(QStringLiteral("実行"), &card);
    layout->addWidget(inner);
    card.resize(200, 100);
    card.show();
    QSignalSpy cardClicked(&card, &Card::clicked);
    QSignalSpy innerClicked(inner, &QPushButton::clicked);
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_EQ(innerClicked.count(), 1);
    // Qt passes a mouse event the child ignores on to its parent, which would raise this count.
    EXPECT_EQ(cardClicked.count(), 0);
}

TEST(CardTest, paintsTheThemesContainerInsideAnOutlineVariantBorder) {
    Card card;
    card.resize(120, 80);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        const QImage image = card.grab().toImage();
        EXPECT_EQ(image.pixelColor(60, 40), colorSchemeFor(dark).surfaceContainer);
        // On a 120 by 80 card, (60, 40) is the centre and (60, 0) the middle of the top edge,
        // clear of the corners.
        EXPECT_EQ(image.pixelColor(60, 0), colorSchemeFor(dark).outlineVariant);
    }
    card.setBorder(QColor(0xF8, 0x71, 0x71), 2);
    EXPECT_EQ(card.grab().toImage().pixelColor(60, 1), QColor(0xF8, 0x71, 0x71));
    applyTheme(true);
}

} // namespace
