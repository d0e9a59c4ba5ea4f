/*
 * Checks a recipe page that opens over a window, filters its cards and hands back the chosen
 * recipe as the result of a coroutine. The fixture starts the opening and keeps the pending task;
 * a test then clicks or types, and resolved() waits for the value. The page must be finished
 * before its result is waited for, or the wait would not end. Expected names are worked out from
 * the preset list with the screen's ordering, so comparisons cover the order as well as the
 * contents.
 */
#include "views/recipe_list_screen.h"

#include "data/preset_recipes.h"
#include "data/recipe_platform.h"
#include "views/dialogs/recipe_detail_dialog.h"
#include "views/widgets/chip.h"
#include "views/widgets/material_button.h"
#include "views/widgets/recipe_card.h"

#include "fixtures/shown_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace orvale;

namespace {

// Throws when there is no such recipe, so a renamed preset fails the test at once and does not go
// on with an empty recipe.
const TaskRecipe& recipeNamed(const QString& name) {
    for (const TaskRecipe& recipe : presetRecipesMacOS())
        if (recipe.name == name)
            return recipe;
    throw std::runtime_error("no such recipe");
}

// The page opened over a window, as the task list opens it; the result arrives when the page closes.
class RecipeListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(1100, 800);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        // A QCoro task starts running when it is called and goes on to its first suspension, so
        // the page is already a child of the window on the next line. The task is kept because it
        // will deliver the result.
        m_opening =
            std::make_unique<QCoro::Task<std::optional<TaskRecipe>>>(RecipeListScreen::open(&m_window));
        m_screen = m_window.findChild<RecipeListScreen*>();
        ASSERT_NE(m_screen, nullptr);
    }
    void TearDown() override {
        // A page still open is closed without a choice first, which lets the wait below come to an
        // end.
        if (m_screen && m_screen->isVisible())
            m_screen->finish(std::nullopt);
        if (m_opening)
            resolved();
    }

    // Waits for the page's result; each opening is waited for once.
    std::optional<TaskRecipe> resolved() {
        // Moving the task out leaves m_opening null, which is how TearDown knows that the result
        // was already taken.
        const std::unique_ptr<QCoro::Task<std::optional<TaskRecipe>>> opening = std::move(m_opening);
        // Runs an event loop until the coroutine ends, so clicks and closings still pending are
        // handled meanwhile.
        return QCoro::waitFor(std::move(*opening));
    }
    void type(const QString& text) {
        auto* field = m_screen->findChild<QLineEdit*>(QStringLiteral("recipeSearch"));
        // Makes each call replace the earlier search and not add to it.
        field->clear();
        // Keys for ASCII; Japanese arrives as an input method commits it, all at once.
        if (QString::fromLatin1(text.toLatin1()) == text)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }
    void clickChip(const char* key) {
        // Chips are found by object name, which is "category_" followed by the category key.
        QTest::mouseClick(m_screen->findChild<Chip*>(QStringLiteral("category_") + QLatin1String(key)),
                          Qt::LeftButton);
    }
    QStringList shownNames() const {
        QStringList names;
        for (const TaskRecipe& recipe : m_screen->visibleRecipes())
            names.append(recipe.name);
        return names;
    }
    // In the screen's order: what runs on this system first.
    static QStringList namesWhere(const std::function<bool(const TaskRecipe&)>& keep) {
        // Takes the presets in runnableHereFirst order, because the lists are compared position by
        // position.
        QStringList names;
        for (const TaskRecipe& recipe : runnableHereFirst(presetRecipesMacOS()))
            if (keep(recipe))
                names.append(recipe.name);
        return names;
    }

    QWidget m_window;
    // Holds the pending opening, and is null once resolved() has taken it.
    std::unique_ptr<QCoro::Task<std::optional<TaskRecipe>>> m_opening;
    QPointer<RecipeListScreen> m_screen; // the page deletes itself once it closes
};

TEST_F(RecipeListScreenTest, theSearchIgnoresCaseButNotSpaces) {
    EXPECT_EQ(m_screen->geometry(), m_window.rect());
    EXPECT_EQ(shownNames().size(), presetRecipesMacOS().size());
    // Name, description and command are joined by line breaks, so a search word cannot match
    // across the end of one and the start of the next.
    const auto lowered = [](const TaskRecipe& r) {
        return (r.name + u'\n' + r.description + u'\n' + r.command).toLower();
    };
    type(QStringLiteral("DOCKER"));
    const QStringList docker =
        namesWhere([&](const TaskRecipe& r) { return lowered(r).contains(u"docker"); });
    EXPECT_FALSE(docker.isEmpty());
    EXPECT_EQ(shownNames(), docker);
    // If the leading space were trimmed, the result would equal the one for "docker". The smaller
    // count checked below shows that the space takes part in the search.
    type(QStringLiteral(" docker"));
    EXPECT_EQ(shownNames(), namesWhere([&](const TaskRecipe& r) { return lowered(r).contains(u" docker"); }));
    EXPECT_LT(shownNames().size(), docker.size());

    type(QStringLiteral("見つからないはずの言葉"));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_TRUE(m_screen->findChild<QLabel*>(QStringLiteral("noRecipes"))->isVisible());
    // The field's clear button empties the search and brings the whole grid back.
    auto* field = m_screen->findChild<QLineEdit*>(QStringLiteral("recipeSearch"));
    QToolButton* clear = nullptr;
    // The field may hold more than one tool button; the clear button is taken to be the visible
    // one furthest to the right.
    for (QToolButton* button : field->findChildren<QToolButton*>())
        if (button->isVisible() && (!clear || button->x() > clear->x()))
            clear = button;
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shownNames().size(), presetRecipesMacOS().size());
    EXPECT_FALSE(m_screen->findChild<QLabel*>(QStringLiteral("noRecipes"))->isVisible());
}

TEST_F(RecipeListScreenTest, categoryChipsCombineAndHideTheUnlabelledKeys) {
    // The pattern is anchored at the start, so it counts just the chips whose names begin with the
    // category prefix.
    EXPECT_EQ(m_screen->findChildren<Chip*>(QRegularExpression(QStringLiteral("^category_"))).size(), 7);
    clickChip("developer");
    clickChip("backup");
    // Two selected chips widen the result: a recipe is kept if it belongs to either category.
    EXPECT_EQ(shownNames(), namesWhere([](const TaskRecipe& r) {
                  return r.category == u"developer" || r.category == u"backup";
              }));
    for (const TaskRecipe& recipe : m_screen->visibleRecipes())
        EXPECT_NE(recipe.category, QStringLiteral("cloud"));
    // A second click takes a chip out again, and with none selected the full list is back.
    clickChip("developer");
    clickChip("backup");
    EXPECT_EQ(shownNames().size(), presetRecipesMacOS().size());
    // value(0) gives an empty string if no recipe has this category, and the check would then
    // fail, as it should.
    EXPECT_TRUE(shownNames().contains(
        namesWhere([](const TaskRecipe& r) { return r.category == u"logs"; }).value(0)));
}

TEST_F(RecipeListScreenTest, cardsAndTheDialogShowTheScheduleInWords) {
    // Finds the card by its recipe's name and gives null if there is none; the callers below use
    // the result unchecked.
    const auto cardOf = [this](const QString& name) {
        for (RecipeCard* card : m_screen->findChildren<RecipeCard*>())
            if (card->recipe().name == name)
                return card;
        return static_cast<RecipeCard*>(nullptr);
    };
    const TaskRecipe& docker = recipeNamed(QStringLiteral("Docker未使用リソースの掃除"));
    // The label is a fixed prefix followed by the cron expression as it stands; "0 2 * * 0" means
    // 02:00 on Sundays.
    EXPECT_EQ(cardOf(docker.name)->findChild<QLabel*>(QStringLiteral("recommended"))->text(),
              QStringLiteral("推奨: 0 2 * * 0"));
    const QString onceName =
        namesWhere([](const TaskRecipe& r) { return r.scheduleType == ScheduleType::once; }).value(0);
    // A recipe that runs once has no such expression, so nothing follows the prefix.
    EXPECT_EQ(cardOf(onceName)->findChild<QLabel*>(QStringLiteral("recommended"))->text(),
              QStringLiteral("推奨: "));

    const QString cloudName = namesWhere([](const TaskRecipe& r) { return r.category == u"cloud"; }).value(0);
    // The click goes to the card itself and not to its use button, so it opens the dialog and does
    // not choose the recipe.
    QTest::mouseClick(cardOf(cloudName), Qt::LeftButton, {}, QPoint(20, 120));
    RecipeDetailDialog* dialog = orvale::test::shownDialog<RecipeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("category"))->text(), QStringLiteral("cloud"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("command"))->text(), recipeNamed(cloudName).command);
    QTest::mouseClick(dialog->findChild<MaterialButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(m_screen->isVisible()); // the dialog's close button only closes the dialog
}

TEST_F(RecipeListScreenTest, usingARecipeFromTheDialogClosesBothAndHandsItBack) {
    // The fourth preset, so the list must hold at least four.
    const TaskRecipe& wanted = presetRecipesMacOS()[3];
    RecipeDetailDialog* dialog = nullptr;
    for (RecipeCard* card : m_screen->findChildren<RecipeCard*>())
        if (card->recipe() == wanted)
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 120));
    dialog = orvale::test::shownDialog<RecipeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<MaterialButton*>(QStringLiteral("useRecipeButton")), Qt::LeftButton);
    // One press in the dialog has to close the page too, or this wait would not return.
    const std::optional<TaskRecipe> used = resolved();
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, wanted);
    // The page is deleted a little after it delivers its result. Once it is gone, m_screen is null
    // and TearDown has nothing left to close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window.findChild<RecipeListScreen*>() == nullptr; }));
}

TEST_F(RecipeListScreenTest, theBackButtonReturnsNothingAndACardButtonItsRecipe) {
    QTest::mouseClick(m_screen->findChild<MaterialButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    // Going back delivers an empty optional. It also uses up the first opening, so a second one
    // can be started below.
    EXPECT_FALSE(resolved());

    m_opening = std::make_unique<QCoro::Task<std::optional<TaskRecipe>>>(RecipeListScreen::open(&m_window));
    QTest::qWait(0);
    m_screen = nullptr;
    // The first page may still be a child of the window while it waits to be deleted, so the
    // visible page is chosen and not the first one found.
    for (RecipeListScreen* screen : m_window.findChildren<RecipeListScreen*>())
        if (screen->isVisible())
            m_screen = screen;
    ASSERT_NE(m_screen, nullptr);
    RecipeCard* card = m_screen->findChildren<RecipeCard*>().value(5);
    // Copied before the click, because the page closes and takes its cards with it.
    const TaskRecipe wanted = card->recipe();
    // The card's own button chooses the recipe directly, with no dialog in between.
    QTest::mouseClick(card->useButton(), Qt::LeftButton);
    const std::optional<TaskRecipe> used = resolved();
    ASSERT_TRUE(used);
    EXPECT_EQ(*used, wanted);
}

} // namespace
