#include "views/dialogs/recipe_detail_dialog.h"

#include "data/preset_recipes.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/widgets/chip.h"
#include "views/widgets/divider.h"
#include "views/widgets/material_button.h"
#include "views/widgets/recipe_card.h"
#include "views/widgets/scroll_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMaxHeight = 640;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Theme::uiFont();
    font.setPixelSize(12);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

RecipeDetailDialog::RecipeDetailDialog(const TaskRecipe& recipe, std::function<void()> useAction,
                                       QWidget* parent)
    : DialogFrame(recipe.name, parent)
    , m_useAction(std::move(useAction)) {
    setObjectName(QStringLiteral("recipeDetailDialog"));
    setMaximumSize(kMaxWidth, kMaxHeight);
    // The header below shows the name with the recipe's icon and the close button.
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle")))
        title->hide();
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader(recipe));
    column->addWidget(new Divider(content));
    auto* scroll = new QScrollArea(content);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScrollContent(scroll, buildSections(recipe));
    column->addWidget(scroll, 1);
    auto* use =
        new MaterialButton(QStringLiteral("このレシピを使う"), MaterialButton::Variant::Filled, content);
    use->setObjectName(QStringLiteral("useRecipeButton"));
    use->setIconName(QStringLiteral("add_task"));
    use->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(use, &QAbstractButton::clicked, this, [this] {
        const std::function<void()> action = m_useAction;
        accept();
        if (action)
            action();
    });
    column->addWidget(use);
    setContent(content);
    resize(kMaxWidth, std::min(kMaxHeight, sizeHint().height()));
    use->setFocus();
}

QWidget* RecipeDetailDialog::buildHeader(const TaskRecipe& recipe) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(RecipeCard::iconTile(recipe, 40, header));
    auto* name = new QLabel(recipe.name, header);
    name->setObjectName(QStringLiteral("recipeName"));
    QFont bold = Theme::uiFont();
    bold.setPixelSize(18);
    bold.setBold(true);
    name->setFont(bold);
    name->setWordWrap(true);
    row->addWidget(name, 1);
    if (Chip* mark = RecipeCard::macOSMark(recipe, header))
        row->addWidget(mark, 0, Qt::AlignTop);
    auto* close = new MaterialButton({}, MaterialButton::Variant::Text, header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIconName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("閉じる"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

QWidget* RecipeDetailDialog::buildSections(const TaskRecipe& recipe) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);
    const auto section = [&](const QString& title, QWidget* content) {
        column->addSpacing(6);
        column->addWidget(heading(title, body));
        column->addWidget(content);
    };
    auto* category = selectable(recipeCategoryLabel(recipe.category).value_or(recipe.category), body);
    category->setObjectName(QStringLiteral("category"));
    section(QStringLiteral("カテゴリ"), category);
    auto* description = selectable(recipe.description, body);
    description->setObjectName(QStringLiteral("description"));
    section(QStringLiteral("説明"), description);

    auto* schedule = new QWidget(body);
    auto* scheduleRow = new QHBoxLayout(schedule);
    scheduleRow->setContentsMargins(0, 0, 0, 0);
    auto* clock = new QLabel(schedule);
    clock->setPixmap(Theme::icon(QStringLiteral("schedule"), 16, Theme::scheme().onSurfaceVariant));
    scheduleRow->addWidget(clock);
    auto* scheduleText = selectable(RecipeCard::recommendedText(recipe).mid(4), schedule);
    scheduleText->setObjectName(QStringLiteral("schedule"));
    scheduleRow->addWidget(scheduleText, 1);
    section(QStringLiteral("推奨スケジュール"), schedule);

    auto* command = selectable(recipe.command, body);
    command->setObjectName(QStringLiteral("command"));
    command->setFont(Theme::monospaceFont());
    command->setMargin(10);
    command->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; color: %2; }")
                               .arg(Theme::scheme().outlineVariant.name(), Theme::successColor().name()));
    section(QStringLiteral("コマンド"), command);

    if (!recipe.tags.isEmpty()) {
        auto* tags = new QWidget(body);
        tags->setObjectName(QStringLiteral("tags"));
        auto* tagRow = new QHBoxLayout(tags);
        tagRow->setContentsMargins(0, 0, 0, 0);
        tagRow->setSpacing(6);
        for (const QString& tag : recipe.tags)
            tagRow->addWidget(new Chip(tag, {}, tags));
        tagRow->addStretch(1);
        section(QStringLiteral("タグ"), tags);
    }
    column->addStretch(1);
    return body;
}

RecipeDetailDialog* RecipeDetailDialog::show(QWidget* parent, const TaskRecipe& recipe,
                                             std::function<void()> useAction) {
    auto* dialog = new RecipeDetailDialog(recipe, std::move(useAction), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace orvale
