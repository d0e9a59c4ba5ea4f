#pragma once

#include "models/task_recipe.h"
#include "views/widgets/dialog_frame.h"

#include <functional>

namespace orvale {

// One recipe in full: category, description, recommended schedule, the whole command and the tags, and the
// button "このレシピを使う", which closes the dialog and then runs the use action it was given.
class RecipeDetailDialog : public DialogFrame {
    Q_OBJECT

public:
    RecipeDetailDialog(const TaskRecipe& recipe, std::function<void()> useAction, QWidget* parent = nullptr);

    // Opens the dialog over parent without waiting; it deletes itself when closed.
    static RecipeDetailDialog* show(QWidget* parent, const TaskRecipe& recipe,
                                    std::function<void()> useAction);

private:
    QWidget* buildHeader(const TaskRecipe& recipe);
    QWidget* buildSections(const TaskRecipe& recipe);

    std::function<void()> m_useAction;
};

} // namespace orvale
