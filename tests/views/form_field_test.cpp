/*
 * Follows one form field through hint, error, theme switch and back, and checks the text, the
 * colour and what assistive technology is told. Hint and error share a single label, so each step
 * has to show the right one of the two.
 */
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/form_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// The one label behind both hint and error; the tests call it afresh after each change.
QLabel* note(const FormField& field) {
    return field.findChild<QLabel*>(QStringLiteral("formFieldNote"));
}

} // namespace

TEST(FormFieldTest, anErrorTakesTheHintsPlaceInTheErrorColourAndClearingItBringsTheHintBack) {
    Theme::apply(*qApp, colorSchemeFor(true));
    auto* input = new QLineEdit;
    FormField field(QStringLiteral("タスク名 *"), input);
    field.setHint(QStringLiteral("分かりやすい名前"));
    field.show();
    // The field's title is passed on to the input as its accessible name.
    EXPECT_EQ(input->accessibleName(), QStringLiteral("タスク名 *"));
    EXPECT_EQ(note(field)->text(), QStringLiteral("分かりやすい名前"));

    field.setError(QStringLiteral("タスク名を入力してください"));
    EXPECT_EQ(note(field)->text(), QStringLiteral("タスク名を入力してください"));
    EXPECT_EQ(note(field)->palette().color(QPalette::WindowText), Theme::scheme().error);
    EXPECT_EQ(input->accessibleDescription(), QStringLiteral("タスク名を入力してください"));

    // A theme switch repaints the error in the new scheme's colour.
    Theme::apply(*qApp, colorSchemeFor(false));
    // Lets any repaint or palette update queued by the theme switch run before the colour is read.
    QApplication::processEvents();
    EXPECT_EQ(note(field)->palette().color(QPalette::WindowText), colorSchemeFor(false).error);

    // An empty error means no error: the hint had been kept, not overwritten.
    field.setError(QString());
    EXPECT_EQ(note(field)->text(), QStringLiteral("分かりやすい名前"));
    EXPECT_NE(note(field)->palette().color(QPalette::WindowText), Theme::scheme().error);
    field.setHint(QString());
    // With neither hint nor error the label is hidden and not left blank.
    EXPECT_TRUE(note(field)->isHidden());
}
