/*
 * Drives the environment variables panel and its add dialog as a user would, by clicking and
 * filling in the fields. The panel starts with one encrypted variable; the tests add to it, are
 * refused, or delete from it, and then compare the stored pairs, the names shown and the change
 * signal. Names are trimmed and checked, while values are kept as typed and stored encrypted. The
 * encryption key is shared by the whole process and has to be set before the first value is
 * encrypted.
 */
#include "services/encryption_service.h"
#include "views/dialogs/environment_variable_dialog.h"
#include "views/widgets/environment_variables_panel.h"
#include "views/widgets/form_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

class EnvironmentVariablesPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        // The panel takes values already encrypted, so the key must be in place by this line.
        m_panel.setVariables({{QStringLiteral("API_KEY"), EncryptionService::encrypt(QStringLiteral("old"))}});
        // Shown, because isVisible() on a child is false as long as its parent is hidden.
        m_panel.show();
    }

    // The dialog is looked up as a child of the panel; null means the click opened none.
    EnvironmentVariableDialog* openDialog() {
        QTest::mouseClick(m_panel.findChild<QAbstractButton*>(QStringLiteral("environmentVariableAddButton")),
                          Qt::LeftButton);
        return m_panel.findChild<EnvironmentVariableDialog*>();
    }

    // Types into the dialog, presses "追加", and returns the two fields' errors.
    static std::pair<QString, QString> submit(EnvironmentVariableDialog* dialog, const QString& name,
                                              const QString& value) {
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableName"));
        auto* valueEdit = dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableValue"));
        nameEdit->setText(name);
        valueEdit->setText(value);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("environmentVariableAdd")),
                          Qt::LeftButton);
        // Relies on the name field coming before the value field among the dialog's children.
        // After an accepted entry the dialog has closed, so its object must still exist here for
        // the errors to be read.
        const auto fields = dialog->findChildren<FormField*>();
        return {fields[0]->error(), fields[1]->error()};
    }

    // In the order findChildren gives, which the tests compare with the order of the variables.
    QStringList shownNames() const {
        QStringList names;
        for (auto* label : m_panel.findChildren<QLabel*>(QStringLiteral("environmentVariableRowName")))
            names.append(label->text());
        return names;
    }

    // This text is also what the dialog gives the name field as its accessible name.
    EnvironmentVariablesPanel m_panel{QStringLiteral("変数名 (例: MY_API_KEY)")};
};

TEST_F(EnvironmentVariablesPanelTest, theDialogRefusesEachBadEntryWithItsMessage) {
    EnvironmentVariableDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableName"))->accessibleName(),
              QStringLiteral("変数名 (例: MY_API_KEY)"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("environmentVariableValue"))->echoMode(),
              QLineEdit::Password);
    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char16_t* nameError;
        const char16_t* valueError;
    };
    // Both fields are checked in one go, so the first case yields two messages. A name of blanks
    // counts as empty. A leading digit, a hyphen and letters outside ASCII are refused with the
    // same message. " API_KEY " is trimmed before the comparison, so it clashes with the variable
    // from SetUp.
    const Case cases[] = {
        {u"", u"", u"変数名を入力してください。", u"値を入力してください。"},
        {u"   ", u"x", u"変数名を入力してください。", u""},
        {u"1ST", u"x", u"変数名は英数字とアンダースコアのみ使用できます。", u""},
        {u"MY-KEY", u"x", u"変数名は英数字とアンダースコアのみ使用できます。", u""},
        {u"変数", u"x", u"変数名は英数字とアンダースコアのみ使用できます。", u""},
        {u" API_KEY ", u"x", u"この変数名は既に存在します。", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        const auto [nameError, valueError] = submit(dialog, QString::fromUtf16(c.name), QString::fromUtf16(c.value));
        EXPECT_EQ(nameError, QString::fromUtf16(c.nameError));
        EXPECT_EQ(valueError, QString::fromUtf16(c.valueError));
        // A refusal keeps the dialog open, which is why one dialog serves every case in the loop.
        EXPECT_TRUE(dialog->isVisible());
    }
    dialog->reject();
    QApplication::processEvents();
    // Neither the refusals nor the rejection may have changed the panel.
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("API_KEY")});
}

TEST_F(EnvironmentVariablesPanelTest, anAddedValueIsStoredEncryptedAsTypedAndNeverShown) {
    // Attached after SetUp has filled the panel, so only the change made by this test is counted.
    QSignalSpy changed(&m_panel, &EnvironmentVariablesPanel::variablesChanged);
    const QString storedBefore = m_panel.variables().first().second;
    // Blanks around both entries show the difference: the name loses them, the value keeps them,
    // since they may be part of a secret.
    const auto errors = submit(openDialog(), QStringLiteral("  _TOKEN2 "), QStringLiteral("  s3cret "));
    EXPECT_EQ(errors, std::make_pair(QString(), QString()));
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(m_panel.variables().size(), 2);
    EXPECT_EQ(m_panel.variables()[0].second, storedBefore); // untouched, byte for byte
    EXPECT_EQ(m_panel.variables()[1].first, QStringLiteral("_TOKEN2"));
    // Compared with the untrimmed text, then decrypted to the same text, so both the encryption
    // and the blanks are covered.
    EXPECT_NE(m_panel.variables()[1].second, QStringLiteral("  s3cret "));
    EXPECT_EQ(EncryptionService::decrypt(m_panel.variables()[1].second), QStringLiteral("  s3cret "));
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("API_KEY"), QStringLiteral("_TOKEN2")}));
    // Goes through all labels in the panel, not just the rows, so the plain value cannot turn up
    // elsewhere.
    for (auto* label : m_panel.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("s3cret")));
}

TEST_F(EnvironmentVariablesPanelTest, deletingARowRemovesItsVariableAndAnEmptyPanelSaysSo) {
    auto* empty = m_panel.findChild<QLabel*>(QStringLiteral("environmentVariablesEmpty"));
    EXPECT_FALSE(empty->isVisible());
    QSignalSpy changed(&m_panel, &EnvironmentVariablesPanel::variablesChanged);
    // With a single row there is a single delete button, so findChild can only find the one of
    // API_KEY.
    QTest::mouseClick(m_panel.findChild<QAbstractButton*>(QStringLiteral("environmentVariableDelete")),
                      Qt::LeftButton);
    // Pending events run before the rows are examined, so removal may finish after the click
    // itself.
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(m_panel.variables().isEmpty());
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("登録されている環境変数はありません。"));
}

} // namespace
