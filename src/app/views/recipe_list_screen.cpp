/*
 * Runs a full-page recipe picker that its caller awaits. open() creates the page, waits for its
 * finished signal and returns the chosen recipe, or nothing when the user goes back. The cards are
 * built once, in the constructor; search text and category chips merely hide or show them through
 * applyFilter(), after which the grid closes the gaps. Each way out that the page offers passes
 * through finish(), which stores the result before it signals.
 */
#include "views/recipe_list_screen.h"

#include "data/preset_recipes.h"
#include "data/recipe_platform.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/dialogs/recipe_detail_dialog.h"
#include "views/widgets/chip.h"
#include "views/widgets/material_button.h"
#include "views/widgets/recipe_card.h"
#include "views/widgets/scroll_content.h"
#include "views/widgets/window_drag_handle.h"
#include "views/window_controls.h"

#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kCardHeight = 310;
constexpr int kCardMaxWidth = 320;
constexpr int kGap = 16;

// The page's title strip, in the colour of the window's title bar.
class HeaderStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::scheme().surfaceContainer);
    }
};

// The visible cards, as many to a row as fit at most 320 wide, each row filled edge to edge.
class RecipeGrid : public QWidget {
public:
    using QWidget::QWidget;

    // Also called with the same cards after a filter change, to place them anew.
    void setCards(QList<RecipeCard*> cards) {
        m_cards = std::move(cards);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    void relayout() {
        // Divides rounding up, which gives the fewest columns that keep a card at 320 or narrower.
        // A width of 1100 gives (1100 - 32 + 16 + 335) / 336 = 4 columns, each (1100 - 32 - 48) /
        // 4 = 255 wide. max() keeps the divisor below from being zero in a very narrow grid.
        const int columns =
            std::max(1, (width() - 2 * kGap + kGap + kCardMaxWidth + kGap - 1) / (kCardMaxWidth + kGap));
        const int cardWidth = std::min(kCardMaxWidth, (width() - 2 * kGap - (columns - 1) * kGap) / columns);
        int shown = 0;
        for (RecipeCard* card : std::as_const(m_cards)) {
            // isHidden() tells of a card hidden by the filter. isVisible() would not do: it is
            // also false for each card while the page itself is not on screen yet.
            if (card->isHidden())
                continue;
            // Counts shown cards alone, so hidden ones leave no hole. With 4 columns, the sixth
            // shown card (shown = 5) lands in row 1, column 1.
            const int row = shown / columns;
            const int column = shown % columns;
            card->setGeometry(kGap + column * (cardWidth + kGap), kGap + row * (kCardHeight + kGap),
                              cardWidth, kCardHeight);
            ++shown;
        }
        // Rounds up as well: 9 cards in 4 columns take 3 rows, and the grid then needs 16 + 3 *
        // 326 = 994 in height.
        const int rows = (shown + columns - 1) / columns;
        setMinimumHeight(rows == 0 ? 0 : kGap + rows * (kCardHeight + kGap));
    }

    QList<RecipeCard*> m_cards;
};

} // namespace

RecipeListScreen::RecipeListScreen(QWidget* window)
    : OverlayPage(window) {
    setObjectName(QStringLiteral("recipeListScreen"));
    setAccessibleName(QStringLiteral("自動化レシピ一覧"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(24, 4, 24, 0);
    controls->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("recipeSearch"));
    m_search->setPlaceholderText(QStringLiteral("レシピ名、説明、コマンドを検索..."));
    m_search->setAccessibleName(QStringLiteral("レシピを検索"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    m_search->addAction(QIcon(Theme::icon(QStringLiteral("search"), 18, Theme::scheme().onSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &RecipeListScreen::applyFilter);
    controls->addWidget(m_search);
    controls->addWidget(buildChips());
    column->addLayout(controls);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("recipeGrid"));
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new RecipeGrid;
    m_grid = grid;
    QList<RecipeCard*> cards;
    // The first page shows what runs on this system; the rest follows in the catalogue's order.
    for (const TaskRecipe& recipe : runnableHereFirst(presetRecipesMacOS())) {
        auto* card = new RecipeCard(recipe, grid);
        connect(card, &RecipeCard::useRequested, this, [this](const TaskRecipe& used) { finish(used); });
        connect(card, &RecipeCard::detailsRequested, this, [this](const TaskRecipe& shown) {
            QPointer<RecipeListScreen> self(this);
            // The callback may run after this page is gone, hence the guarded pointer; shown is
            // copied, since the signal's reference need not last that long.
            RecipeDetailDialog::show(this, shown, [self, shown] {
                if (self)
                    self->finish(shown);
            });
        });
        cards.append(card);
    }
    // Keeps all the cards in catalogue order, hidden ones too; applyFilter() and visibleRecipes()
    // walk this list.
    m_cards = cards;
    grid->setCards(cards);
    setScrollContent(m_scroll, grid);
    column->addWidget(m_scroll, 1);
    m_nothing = new QLabel(QStringLiteral("該当するレシピがありません。"), this);
    m_nothing->setObjectName(QStringLiteral("noRecipes"));
    m_nothing->setAlignment(Qt::AlignCenter);
    m_nothing->hide();
    column->addWidget(m_nothing, 1);
}

QWidget* RecipeListScreen::buildHeader() {
    auto* header = new HeaderStrip(this);
    new WindowDragHandle(header);
    header->setObjectName(QStringLiteral("recipeHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(8);
    // The window's own buttons, which the page covers with the title bar.
    row->addWidget(new WindowControls(header));
    auto* back = new MaterialButton({}, MaterialButton::Variant::Text, header);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIconName(QStringLiteral("arrow_back"));
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(QStringLiteral("戻る"));
    back->setFixedSize(36, 36);
    // An empty result means that the user left without choosing.
    connect(back, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    row->addWidget(back);
    auto* apps = new QLabel(header);
    apps->setPixmap(Theme::icon(QStringLiteral("apps"), 18, Theme::scheme().primary));
    // Lets a press on the icon reach the strip beneath, as for the title below.
    apps->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(apps);
    auto* title = new QLabel(QStringLiteral("自動化レシピ一覧"), header);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont bold = Theme::uiFont();
    bold.setPixelSize(14);
    bold.setBold(true);
    title->setFont(bold);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title);
    row->addStretch(1);
    return header;
}

QWidget* RecipeListScreen::buildChips() {
    auto* strip = new QScrollArea(this);
    strip->setObjectName(QStringLiteral("categoryChips"));
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(40);
    auto* chips = new QWidget;
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QList<TaskRecipe>& recipes = presetRecipesMacOS();
    for (const auto& [key, label] : recipeCategoryLabels()) {
        // A category without a recipe gets no chip, as picking it could show nothing of its own.
        const bool used = std::any_of(recipes.cbegin(), recipes.cend(),
                                      [&key](const TaskRecipe& recipe) { return recipe.category == key; });
        if (!used)
            continue;
        auto* chip = new Chip(label, {}, chips);
        chip->setObjectName(QStringLiteral("category_") + key);
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        // Several chips can be checked at once. checked is the state after the click, and
        // m_selected has to be updated before applyFilter() reads it.
        connect(chip, &Chip::clicked, this, [this, chip, key](bool checked) {
            if (checked)
                m_selected.insert(key);
            else
                m_selected.remove(key);
            chip->setIconName(checked ? QStringLiteral("check") : QString());
            QFont font = chip->font();
            font.setBold(checked);
            chip->setFont(font);
            applyFilter();
        });
        m_chips.append(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    setScrollContent(strip, chips);
    return strip;
}

// Decides for each card from the chips and the search text, then shows either the grid or the
// notice.
void RecipeListScreen::applyFilter() {
    const QString text = m_search->text();
    bool any = false;
    for (RecipeCard* card : std::as_const(m_cards)) {
        const bool shown = recipeMatches(card->recipe(), m_selected, text);
        card->setHidden(!shown);
        any = any || shown;
    }
    // Comes after the loop, because the grid's layout reads the hidden flags set there. The cast
    // holds since the constructor stores a RecipeGrid in m_grid.
    static_cast<RecipeGrid*>(m_grid)->setCards(m_cards);
    m_scroll->setVisible(any);
    m_nothing->setVisible(!any);
}

QList<TaskRecipe> RecipeListScreen::visibleRecipes() const {
    QList<TaskRecipe> shown;
    for (const RecipeCard* card : m_cards)
        if (!card->isHidden())
            shown.append(card->recipe());
    return shown;
}

// The order matters: open() reads m_result once the signal resumes it, so the result is stored
// first. The page is hidden here but deleted by open().
void RecipeListScreen::finish(std::optional<TaskRecipe> recipe) {
    m_result = std::move(recipe);
    hide();
    emit finished();
}

QCoro::Task<std::optional<TaskRecipe>> RecipeListScreen::open(QWidget* window) {
    // Guarded, because the window can be destroyed during the wait and take the page with it; the
    // caller then gets no recipe.
    QPointer<RecipeListScreen> screen = new RecipeListScreen(window);
    screen->show();
    screen->m_search->setFocus();
    co_await qCoro(screen.data(), &RecipeListScreen::finished);
    if (!screen)
        co_return std::nullopt;
    // Copied out while the page still exists.
    const std::optional<TaskRecipe> result = screen->m_result;
    // Deferred, since the coroutine may resume inside finish(), whose signal is then still being
    // delivered.
    screen->deleteLater();
    co_return result;
}

void RecipeListScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape counts as going back, with no recipe chosen.
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecipeListScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole page so that the window's content does not show through it.
    painter.fillRect(rect(), Theme::scheme().surface);
}

} // namespace orvale
