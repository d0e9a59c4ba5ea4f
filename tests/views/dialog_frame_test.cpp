/*
 * Checks the common dialog frame through a delete confirmation with one cancelling and one filled
 * button. The fixture builds the dialog over a shown window and wires the buttons to reject and
 * accept; the tests then open it, click and look at the layout, the answer, the ownership of the
 * content and the painted surface.
 */
#include "fixtures/apply_theme.h"
#include "views/widgets/dialog_frame.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using orvale::colorSchemeFor;
using orvale::DialogFrame;
using orvale::MaterialButton;
using orvale::test::applyTheme;

namespace {

struct DialogFrameTest : ::testing::Test {
    DialogFrameTest()
        : dialog(QStringLiteral("タスクの削除確認"), &window) {
        content = new QLabel(QStringLiteral("タスク「a」を完全に削除しますか？\nこの操作は取り消せません。"));
        dialog.setContent(content);
        cancel = dialog.addAction(QStringLiteral("キャンセル"));
        remove = dialog.addAction(QStringLiteral("削除"), MaterialButton::Variant::Filled);
        // Read from the theme once, at construction; the theme test below looks at the surface and
        // not at this button.
        remove->setColor(orvale::Theme::scheme().error);
        QObject::connect(cancel, &MaterialButton::clicked, &dialog, &DialogFrame::reject);
        QObject::connect(remove, &MaterialButton::clicked, &dialog, &DialogFrame::accept);
        window.resize(800, 600);
        window.show();
    }

    // Must be declared before the dialog, which takes it as parent. Members are destroyed in
    // reverse order, so the dialog goes first and the window does not try to delete a child that
    // is no heap object.
    QWidget window;
    DialogFrame dialog;
    QLabel* content = nullptr;
    MaterialButton* cancel = nullptr;
    MaterialButton* remove = nullptr;
};

TEST_F(DialogFrameTest, opensModalWithTitleContentAndActionsRightAlignedInOrder) {
    dialog.open();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
              QStringLiteral("タスクの削除確認"));
    EXPECT_EQ(dialog.content(), content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(dialog.isAncestorOf(content));
    const QRect cancelArea = cancel->geometry();
    const QRect removeArea = remove->geometry();
    EXPECT_LT(cancelArea.right(), removeArea.left());
    // QRect::right() is left + width - 1, so the + 1 gives the true edge, and 24 pixels of margin
    // remain. In a dialog 360 wide, right() would be 335.
    EXPECT_EQ(removeArea.right() + 1 + 24, dialog.width());
    EXPECT_GT(cancelArea.top(), content->geometry().bottom());
}

TEST_F(DialogFrameTest, anActionWiredToAcceptClosesItWithThatAnswer) {
    // Pointers to members let one loop click either button of this fixture. The same dialog is
    // opened twice, so closing must leave it usable.
    const std::pair<MaterialButton * DialogFrameTest::*, int> cases[] = {
        {&DialogFrameTest::remove, QDialog::Accepted},
        {&DialogFrameTest::cancel, QDialog::Rejected},
    };
    for (const auto& [button, answer] : cases) {
        SCOPED_TRACE(answer);
        // A new spy each round, so the count starts at zero and the one signal belongs to this
        // click.
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QTest::mouseClick(this->*button, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), answer);
    }
}

TEST_F(DialogFrameTest, replacingTheContentDeletesTheOldOne) {
    // A QPointer turns null when its object is destroyed. No events are processed before the
    // check, so the old label must be deleted at once, not later.
    QPointer<QLabel> old = content;
    auto* next = new QLabel(QStringLiteral("次"));
    dialog.setContent(next);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(dialog.content(), next);
}

TEST_F(DialogFrameTest, paintsARoundedSurfaceInTheThemesColour) {
    // A fixed size makes the sampled points meaningful: y = 100 is half of 200.
    dialog.resize(360, 200);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        applyTheme(dark);
        const QImage image = dialog.grab().toImage();
        // Inside, near the left edge halfway down; the corner itself lies outside the rounded shape.
        EXPECT_EQ(image.pixelColor(4, 100), colorSchemeFor(dark).surfaceContainerHigh);
        EXPECT_NE(image.pixelColor(1, 1), colorSchemeFor(dark).surfaceContainerHigh);
    }
    // The loop ends on the light theme; this puts the dark one back.
    applyTheme(true);
}

} // namespace
