#pragma once

#include "models/task_recipe.h"
#include "views/widgets/card.h"

namespace orvale {

class Chip;
class MaterialButton;

// One recipe of the catalogue: icon and name, description, recommended schedule, command, tags and the
// button "このレシピを使う". A click anywhere else on the card asks for its details.
class RecipeCard : public Card {
    Q_OBJECT

public:
    explicit RecipeCard(const TaskRecipe& recipe, QWidget* parent = nullptr);

    const TaskRecipe& recipe() const { return m_recipe; }
    MaterialButton* useButton() const { return m_use; }

    // "推奨: " and the schedule in words; nothing after it for a once recipe.
    static QString recommendedText(const TaskRecipe& recipe);
    // The Material Icons ligature of a recipe's rounded icon name.
    static QString iconLigature(const QString& icon);
    // The recipe's icon on a square tinted in the primary colour.
    static QWidget* iconTile(const TaskRecipe& recipe, int size, QWidget* parent);
    // The "macOS" mark of a recipe whose command needs macOS; null for one that runs anywhere.
    static Chip* macOSMark(const TaskRecipe& recipe, QWidget* parent);

signals:
    void useRequested(const orvale::TaskRecipe& recipe);
    void detailsRequested(const orvale::TaskRecipe& recipe);

private:
    TaskRecipe m_recipe;
    MaterialButton* m_use;
};

} // namespace orvale
