#pragma once

#include "models/task_recipe.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

namespace orvale {

// The built-in recipes for macOS, in the order the screens show them; built on first use.
const QList<TaskRecipe>& presetRecipesMacOS();

// The labelled categories as (key, label), in the order the category filters show them.
const QList<QPair<QString, QString>>& recipeCategoryLabels();

// Whether the recipe page shows a recipe: in one of the selected categories (any when none is selected), and
// with the search text, lowered, inside its lowered name, description or command (any when it is empty).
bool recipeMatches(const TaskRecipe& recipe, const QSet<QString>& selectedCategories, const QString& searchText);

// The label of a category key; "cloud" and "logs" have none and are shown as the key itself.
std::optional<QString> recipeCategoryLabel(const QString& key);

} // namespace orvale
