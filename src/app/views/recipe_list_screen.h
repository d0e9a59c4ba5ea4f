#pragma once

#include "models/task_recipe.h"
#include "views/widgets/overlay_page.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace orvale {

class Chip;
class RecipeCard;

// The whole recipe catalogue as a grid of cards over the main window, with a search and category filters.
// Using a recipe, from a card or from its detail dialog, closes the page and hands the recipe back.
class RecipeListScreen : public OverlayPage {
    Q_OBJECT

public:
    explicit RecipeListScreen(QWidget* window);

    // Lays the page over the whole window and resolves with the recipe used, or nothing when the person went
    // back.
    static QCoro::Task<std::optional<TaskRecipe>> open(QWidget* window);

    // The recipes shown, in catalogue order.
    QList<TaskRecipe> visibleRecipes() const;
    // Closes the page with the recipe to hand back, or nothing.
    void finish(std::optional<TaskRecipe> recipe);

signals:
    void finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildChips();
    void applyFilter();

    QLineEdit* m_search;
    QSet<QString> m_selected;
    QList<Chip*> m_chips;
    QWidget* m_grid;
    QList<RecipeCard*> m_cards;
    QLabel* m_nothing;
    QScrollArea* m_scroll;
    std::optional<TaskRecipe> m_result;
};

} // namespace orvale
