#pragma once

#include "models/task_recipe.h"

#include <QList>

namespace orvale {

// Whether the recipe's command needs a program or a path that only macOS has: Xcode and its tools,
// AppleScript, Finder, ~/Library, defaults, casks, open -a, pmset, mdfind, say and the like.
bool needsMacOS(const TaskRecipe& recipe);

// The same recipes, those that run on this system first, each group in its own order.
QList<TaskRecipe> runnableHereFirst(QList<TaskRecipe> recipes);

} // namespace orvale
