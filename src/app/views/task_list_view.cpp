/*
 * Shows the task list page: a header with search and create buttons, filter and sort toggles, and
 * a body that swaps between cards, a one-line message and a recipe suggestion panel. The
 * provider's changed signal leads to reload(), which rebuilds the lower-cased search texts and
 * calls applyView(); a keystroke, filter or sort change goes straight to applyView(). That method
 * indexes the search texts by task position, so they must match the provider's list whenever it
 * runs. User actions become coroutines handed to start(), which reports their failures. These can
 * outlive the page, so after a wait they reach it through a QPointer.
 */
#include "views/task_list_view.h"

#include "providers/task_provider.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/console.h"
#include "utils/error.h"
#include "views/dialogs/crontab_import_dialog.h"
#include "views/dialogs/message_dialog.h"
#include "views/dialogs/recipe_detail_dialog.h"
#include "views/dialogs/task_history_dialog.h"
#include "views/recipe_list_screen.h"
#include "views/widgets/material_button.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/recipe_card.h"
#include "views/widgets/scroll_content.h"
#include "views/widgets/search_field.h"
#include "views/widgets/segmented_button.h"
#include "views/widgets/task_card_list.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>

#include <algorithm>

namespace orvale {

namespace {

// Pairs a segment's visible text with the key kept in m_statusFilter. The label is UTF-16 because
// it holds Japanese text; the value is plain Latin-1 and is compared with literals in applyView().
struct FilterChoice {
    const char16_t* label;
    const char* value;
};

// The order matters: segments are added in this order, so a segment's index is also its index
// here, and picking index 2 sets "completed". A value renamed here must be renamed in applyView()
// too, where an unrecognised key keeps every task.
constexpr FilterChoice kFilters[] = {
    {u"未実行", "unexecuted"},
    {u"実行中", "running"},
    {u"実行完了", "completed"},
    {u"すべて", "all"},
};

// Page indexes in m_body. The constructor adds the first two in this order, and showRecommended()
// inserts the third later at its fixed index, so a new page must not shift them.
enum BodyPage { kCardsPage, kEmptyLinePage, kRecommendedPage };

constexpr int kRecipeCardWidth = 280;
constexpr int kRecipeCardHeight = 300;
// Below this width the two toggles stack.
constexpr int kToggleWrapWidth = 720;

// The time a card is sorted by: its newest run's start, else when a once task is due, else its creation.
DateTime sortKey(const Task& task, const LogList::Summary* lastLog) {
    // A run outranks the schedule: a once task due at 18:00 that was run by hand at 09:00 sorts
    // under 09:00. Without a run it sorts under 18:00, or under its creation time if it has no due
    // time. A cron task that has not run sorts by creation.
    if (lastLog)
        return lastLog->startedAt;
    if (task.scheduleType == ScheduleType::once)
        return task.runAt.value_or(task.createdAt);
    return task.createdAt;
}

// A flow's failure reaches the person in the window's message bar; what has no bar goes to standard error.
QCoro::Task<> showingFailure(QCoro::Task<> flow, QPointer<QWidget> where) {
    // Stays empty when the flow ends normally, which is what the check after the handlers tests.
    QString failure;
    try {
        // The task is awaited inside the try block, so an exception thrown before or after a
        // suspension in the flow arrives here.
        co_await std::move(flow);
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("不明なエラーが発生しました。");
    }
    if (failure.isEmpty())
        co_return;
    // The widget may have been destroyed while the flow was suspended. The QPointer is then null,
    // and the text goes to standard error instead of touching a dead widget.
    if (MessageBar* bar = where ? MessageBar::of(where) : nullptr)
        bar->showFailure(failure);
    else
        printErr(failure);
}

QLabel* textLine(const QString& text, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Theme::uiFont();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Lays the toggles side by side, or one under the other when the page is narrow.
class WrappingRow : public QWidget {
public:
    explicit WrappingRow(QWidget* parent)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
    }
    QBoxLayout* row() const { return m_layout; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Decided from the current width on each resize: 719 stacks the toggles, 720 puts them
        // side by side. The comparison below leaves the layout alone while the direction stays the
        // same.
        const auto direction = width() < kToggleWrapWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (m_layout->direction() != direction)
            m_layout->setDirection(direction);
    }

private:
    QBoxLayout* m_layout;
};

} // namespace

// The order of construction matters: reload() at the end uses the search text, the card list, the
// empty line and the page stack, so these must exist by then. The recommended panel is left out
// here and made on demand.
TaskListView::TaskListView(TaskProvider& provider, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider) {
    setObjectName(QStringLiteral("taskListView"));
    setAccessibleName(QStringLiteral("タスク一覧"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(12);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(24, 0, 24, 0);
    top->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("タスク一覧"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = Theme::uiFont();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    top->addWidget(title);
    top->addWidget(buildHeader());
    top->addWidget(buildToggles());
    column->addLayout(top);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("taskListBody"));
    m_cards = new TaskCardList(m_body);
    connect(m_cards, &TaskCardList::actionRequested, this, &TaskListView::onCardAction);
    connect(m_cards, &TaskCardList::enabledToggled, this, [this](const Task& task, bool enabled) {
        start(m_provider.toggleTaskEnabled(task.id, enabled));
    });
    // Added first so that it gets index 0, kCardsPage; the empty line that follows gets index 1,
    // kEmptyLinePage.
    m_body->addWidget(m_cards);
    m_emptyLine = textLine({}, 14, false, m_body);
    m_emptyLine->setObjectName(QStringLiteral("emptyLine"));
    m_body->addWidget(m_emptyLine);
    column->addWidget(m_body, 1);

    // Both shortcuts keep Qt's default window context, so they work without the focus being on
    // this page's own controls.
    auto* newShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(newShortcut, &QShortcut::activated, this, [this] { start(createFlow()); });
    auto* findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    // The signal covers later changes only, so the first fill needs the explicit reload() after
    // it.
    connect(&m_provider, &TaskProvider::changed, this, &TaskListView::reload);
    reload();
}

QWidget* TaskListView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_search = new SearchField(header);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("タスクを検索 (名前、コマンド、タグなど)..."));
    m_search->setAccessibleName(QStringLiteral("タスクを検索"));
    // Fires on typing and on programmatic changes alike. The query is kept as typed and
    // lower-cased in applyView(), so the search texts need no rebuilding here.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchQuery = text;
        applyView();
    });
    row->addWidget(m_search, 1);
    auto* fromRecipe =
        new MaterialButton(QStringLiteral("レシピから作成"), MaterialButton::Variant::Outlined, header);
    fromRecipe->setObjectName(QStringLiteral("fromRecipeButton"));
    fromRecipe->setIconName(QStringLiteral("apps"));
    fromRecipe->setAccessibleName(QStringLiteral("レシピから作成"));
    connect(fromRecipe, &QAbstractButton::clicked, this, [this] { start(showMoreRecipes()); });
    row->addWidget(fromRecipe);
    m_newTask = new MaterialButton(QStringLiteral("新規タスク"), MaterialButton::Variant::Filled, header);
    m_newTask->setObjectName(QStringLiteral("newTaskButton"));
    m_newTask->setIconName(QStringLiteral("add"));
    m_newTask->setAccessibleName(QStringLiteral("新規タスク"));
    m_newTask->setToolTip(QStringLiteral("新規タスク (Ctrl+N)"));
    connect(m_newTask, &QAbstractButton::clicked, this, [this] { start(createFlow()); });
    row->addWidget(m_newTask);
    row->addWidget(buildMenuButton(header));
    return header;
}

// The page's less frequent actions.
MaterialButton* TaskListView::buildMenuButton(QWidget* parent) {
    auto* button = new MaterialButton({}, MaterialButton::Variant::Text, parent);
    button->setObjectName(QStringLiteral("taskPageMenuButton"));
    button->setIconName(QStringLiteral("more_vert"));
    button->setToolTip(QStringLiteral("その他の操作"));
    button->setAccessibleName(QStringLiteral("その他の操作"));
    // The button owns the menu, so the pointer captured by the click handler stays valid as long
    // as the button can be clicked.
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("taskPageMenu"));
    QAction* import = menu->addAction(QStringLiteral("crontab から取り込む…"));
    import->setObjectName(QStringLiteral("importCrontabAction"));
    connect(import, &QAction::triggered, this, [this] { start(importCrontabFlow()); });
    // Opened under the button, its right edge on the button's, so it stays inside the window.
    connect(button, &QAbstractButton::clicked, this, [button, menu] {
        // With a button 40 wide and a menu 200 wide, the x offset is -160, which lines up the
        // right edges. popup() returns at once; the chosen action arrives through its triggered
        // signal.
        menu->popup(
            button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
    });
    return button;
}

QWidget* TaskListView::buildToggles() {
    auto* toggles = new WrappingRow(this);
    m_filter = new SegmentedButton(toggles);
    m_filter->setObjectName(QStringLiteral("statusFilter"));
    m_filter->setAccessibleName(QStringLiteral("状態で絞り込み"));
    for (const FilterChoice& choice : kFilters)
        m_filter->addSegment(QString::fromUtf16(choice.label));
    // A picked segment goes through setStatusFilter(), the same path the create and import flows
    // use, so the key and the visible segment are changed in one place.
    connect(m_filter, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { setStatusFilter(QString::fromLatin1(kFilters[index].value)); });
    m_sort = new SegmentedButton(toggles);
    m_sort->setObjectName(QStringLiteral("sortOrder"));
    m_sort->setAccessibleName(QStringLiteral("並び順"));
    m_sort->addSegment(QStringLiteral("新しい順"), QStringLiteral("arrow_downward"));
    m_sort->addSegment(QStringLiteral("古い順"), QStringLiteral("arrow_upward"));
    // The index follows the order in which the two segments were added: 0 is newest first, 1 is
    // oldest first.
    connect(m_sort, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        m_sortAscending = index == 1;
        applyView();
    });
    toggles->row()->addWidget(m_filter, 0, Qt::AlignLeft);
    toggles->row()->addWidget(m_sort, 0, Qt::AlignLeft);
    toggles->row()->addStretch(1);
    return toggles;
}

QWidget* TaskListView::buildRecommendedPanel() {
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("recommendedPanel"));
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto* check = new QLabel(panel);
    check->setPixmap(Theme::icon(QStringLiteral("task_alt"), 64, Theme::scheme().primary));
    check->setAlignment(Qt::AlignCenter);
    column->addWidget(check);
    column->addWidget(textLine(QStringLiteral("タスクを追加してください"), 20, true, panel));
    column->addWidget(
        textLine(QStringLiteral("自動実行したいコマンドを登録してください。または、以下のおすすめ自動化"
                                "レシピからワンクリックで登録できます。"),
                 14, false, panel));
    auto* note = textLine(QStringLiteral("※ ご自身の環境に合わせてコマンド内のディレクトリパス等を書き換えて"
                                         "ご使用ください。"),
                          12, false, panel);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    note->setPalette(notePalette);
    column->addWidget(note);

    auto* recipes = new QScrollArea(panel);
    recipes->setObjectName(QStringLiteral("recommendedRecipes"));
    recipes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recipes->setFixedHeight(kRecipeCardHeight + 20);
    // Setting this pointer also marks the panel as built: showRecommended() builds it while the
    // pointer is null, and refreshRecommended() does nothing until it is set.
    m_recommendedRow = new QWidget;
    auto* row = new QHBoxLayout(m_recommendedRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The two stretches centre the cards between them. refreshRecommended() relies on exactly
    // these two items being first and last, so adding anything else to this row would break its
    // index arithmetic.
    row->addStretch(1);
    row->addStretch(1);
    setScrollContent(recipes, m_recommendedRow);
    column->addWidget(recipes);

    auto* more =
        new MaterialButton(QStringLiteral("もっと見る（全レシピ）"), MaterialButton::Variant::Text, panel);
    more->setObjectName(QStringLiteral("moreRecipesButton"));
    connect(more, &QAbstractButton::clicked, this, [this] { start(showMoreRecipes()); });
    auto* import =
        new MaterialButton(QStringLiteral("crontab から取り込む"), MaterialButton::Variant::Text, panel);
    import->setObjectName(QStringLiteral("importCrontabButton"));
    import->setIconName(QStringLiteral("download"));
    connect(import, &QAbstractButton::clicked, this, [this] { start(importCrontabFlow()); });
    auto* links = new QHBoxLayout;
    links->setSpacing(8);
    links->addStretch(1);
    links->addWidget(more);
    links->addWidget(import);
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);
    setScrollContent(scroll, panel);
    return scroll;
}

// Built the first time there is nothing to list: a start with tasks never lays it out.
void TaskListView::showRecommended() {
    // The page goes in at index 2, after the two from the constructor. Building it sets
    // m_recommendedRow, so later calls skip this and only refresh the cards.
    if (!m_recommendedRow)
        m_body->insertWidget(kRecommendedPage, buildRecommendedPanel());
    refreshRecommended();
    m_body->setCurrentIndex(kRecommendedPage);
}

// Replaces the recipe cards when the provider's list differs from the one shown. The early return
// keeps existing cards through the many changes that concern tasks alone. m_shownRecipes is not
// updated before the panel exists, so a first call after building still sees a difference and
// fills the row.
void TaskListView::refreshRecommended() {
    const QList<TaskRecipe>& recipes = m_provider.recommendedRecipes();
    if (!m_recommendedRow || recipes == m_shownRecipes)
        return;
    m_shownRecipes = recipes;
    auto* row = static_cast<QHBoxLayout*>(m_recommendedRow->layout());
    while (row->count() > 2)
        delete row->takeAt(1)->widget();
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        auto* card = new RecipeCard(recipes[i], m_recommendedRow);
        card->setFixedSize(kRecipeCardWidth, kRecipeCardHeight);
        connect(card, &RecipeCard::useRequested, this,
                [this](const TaskRecipe& recipe) { start(recipeFlow(recipe)); });
        connect(card, &RecipeCard::detailsRequested, this, [this](const TaskRecipe& recipe) {
            // The dialog calls back later, when this page may be gone; the guarded pointer turns
            // that call into a no-op. The recipe is copied into the callback for the same reason,
            // as the card that sent it may have been replaced.
            QPointer<TaskListView> self(this);
            RecipeDetailDialog::show(this, recipe, [self, recipe] {
                if (self)
                    self->start(self->recipeFlow(recipe));
            });
        });
        // Position 0 is the leading stretch, so recipe 0 goes to position 1, recipe 1 to position
        // 2, and the trailing stretch stays last.
        row->insertWidget(int(i) + 1, card);
    }
}

// The search texts are made once per change of the state holder; a keystroke only filters again.
void TaskListView::reload() {
    // Entry i must describe task i of the provider's list, since applyView() reads both with one
    // index. The texts are therefore rebuilt from scratch, before applyView() runs.
    m_searchTexts.clear();
    for (const Task& task : m_provider.tasks()) {
        QStringList tags;
        for (const QString& tag : task.tags)
            tags.append(tag.toLower());
        m_searchTexts.append({task.name.toLower(), task.command.toLower(), tags});
    }
    refreshRecommended();
    applyView();
}

// Turns the provider's tasks into the visible rows: filter by query and status, sort, build the
// card states, then choose the body page. It reads m_searchTexts by task index, so after the task
// list changes, reload() has to run before this does.
void TaskListView::applyView() {
    const QString query = m_searchQuery.toLower();
    const QList<Task>& tasks = m_provider.tasks();
    // Chosen and sorted as small records first, so a keystroke moves numbers rather than whole cards' states.
    struct Shown {
        qsizetype task;
        DateTime key;
        // Borrowed from the provider's run summary, null for a task without runs. It is used
        // within this call only; the summary it needs is copied into the row.
        const RunSummary::TaskRuns* runs;
        bool running;
    };
    QList<Shown> shown;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        const SearchTexts& texts = m_searchTexts[i];
        // An empty query matches everything. Otherwise a hit in the name, the command or one tag
        // is enough, and both sides are lower-cased: "BACK" finds a task tagged "Backup". Tags are
        // tested one by one, so a query cannot match across two of them.
        if (!query.isEmpty() && !texts.name.contains(query) && !texts.command.contains(query) &&
            std::none_of(texts.tags.cbegin(), texts.tags.cend(),
                         [&](const QString& tag) { return tag.contains(query); }))
            continue;
        const bool running = m_provider.isTaskRunning(task.id);
        const RunSummary::TaskRuns* runs = m_provider.runSummary().task(task.id);
        const bool ran = runs != nullptr;
        const bool recurring = task.scheduleType == ScheduleType::cron && task.enabled;
        // An enabled cron task still has runs ahead, so it counts as unexecuted however often it
        // has run, and never as completed. Once disabled, a cron task with runs moves to completed
        // when it is not running. The groups can overlap: an enabled cron task that is running
        // appears under both "running" and "unexecuted".
        const bool kept = m_statusFilter == u"running"      ? running
                          : m_statusFilter == u"completed"  ? !running && ran && !recurring
                          : m_statusFilter == u"unexecuted" ? !ran || recurring
                                                            : true;
        if (kept)
            shown.append({i, sortKey(task, ran ? &runs->newest : nullptr), runs, running});
    }
    // Descending order swaps the operands rather than reversing the result, so tasks with equal
    // keys keep the provider's order in both directions and do not jump about between refreshes.
    std::stable_sort(shown.begin(), shown.end(), [this](const Shown& a, const Shown& b) {
        return m_sortAscending ? a.key < b.key : b.key < a.key;
    });
    m_rows.clear();
    m_rows.reserve(shown.size());
    for (const Shown& row : shown) {
        const Task& task = tasks[row.task];
        std::optional<LogList::Summary> lastLog;
        if (row.runs)
            lastLog = row.runs->newest;
        // One success among the task's runs is enough, even if newer runs failed. The negated
        // value goes into the card state, so it is true for a task that has not run or has only
        // failed.
        const bool succeeded = row.runs && row.runs->count(ExecutionStatus::success) > 0;
        std::optional<DateTime> missedFireTime;
        if (const auto missed = m_provider.missedFireTimes().constFind(task.id);
            missed != m_provider.missedFireTimes().cend())
            missedFireTime = *missed;
        // The task copied straight into the new state, not assigned over a default one.
        m_rows.append(TaskCardState{task, row.running, std::move(lastLog), !succeeded,
                                    m_provider.hasHistory(task.id), missedFireTime});
    }
    // One time is taken for the whole list, so the cards of a refresh all work from the same
    // moment.
    m_cards->setRows(m_rows, DateTime::now());

    // With no rows, the suggestions appear when there are no tasks at all, even during a search,
    // or when the unexecuted filter is empty without a search. Five finished tasks under
    // "unexecuted" thus lead to the recipes, while the same five under "running" lead to the
    // one-line message.
    if (!m_rows.isEmpty()) {
        m_body->setCurrentIndex(kCardsPage);
    } else if (tasks.isEmpty() || (m_statusFilter == u"unexecuted" && m_searchQuery.isEmpty())) {
        showRecommended();
    } else {
        m_emptyLine->setText(m_searchQuery.isEmpty() ? QStringLiteral("タスクが登録されていません。")
                                                     : QStringLiteral("該当するタスクが見つかりません。"));
        m_body->setCurrentIndex(kEmptyLinePage);
    }
}

// The reference is to the member that applyView() clears and refills, so a caller that needs the
// rows past the next refresh must copy them.
const QList<TaskCardState>& TaskListView::shownRows() const {
    return m_rows;
}

// The key is stored before the segment is moved, so a handler run by setCurrentIndex() already
// sees the new filter. A key missing from kFilters moves no segment. The final applyView() is
// needed even for an unchanged key, as flows call this after adding tasks.
void TaskListView::setStatusFilter(const QString& filter) {
    m_statusFilter = filter;
    for (int i = 0; i < int(std::size(kFilters)); ++i)
        if (filter == QLatin1String(kFilters[i].value))
            m_filter->setCurrentIndex(i);
    applyView();
}

// The returned task is dropped on purpose: a QCoro task starts running at once and carries on
// without being awaited. Failures would go unseen that way, hence the wrapper.
void TaskListView::start(QCoro::Task<> flow) {
    showingFailure(std::move(flow), this);
}

// The state is a reference to a row that a refresh may replace while a flow waits. The flows
// started here take the Task by value, so each works on its own copy.
void TaskListView::onCardAction(TaskCard::Action action, const TaskCardState& state) {
    switch (action) {
    case TaskCard::Action::runNow:
        start(m_provider.runTaskNow(state.task.id));
        return;
    case TaskCard::Action::stop:
        m_provider.stopTask(state.task.id);
        return;
    case TaskCard::Action::clone:
        start(cloneFlow(state.task));
        return;
    case TaskCard::Action::history:
        start(showHistory(state.task));
        return;
    case TaskCard::Action::edit:
        start(editFlow(state.task));
        return;
    case TaskCard::Action::remove:
        start(deleteFlow(state.task));
        return;
    case TaskCard::Action::showLogs:
        showLogs(state);
        return;
    case TaskCard::Action::open:
        // A task that can no longer be edited opens at its runs instead.
        if (state.canEdit)
            start(editFlow(state.task));
        else
            showLogs(state);
        return;
    }
}

// Without an opener nothing happens. The opener is also called with no log, either because the
// task has no runs or because its newest run cannot be found in the provider's logs.
void TaskListView::showLogs(const TaskCardState& state) {
    if (!m_logDetailOpener)
        return;
    std::optional<ExecutionLog> log;
    if (const RunSummary::TaskRuns* runs = m_provider.runSummary().task(state.task.id))
        if (const std::optional<qsizetype> newest = m_provider.logs().indexOf(runs->newest))
            log = m_provider.logs().at(*newest);
    m_logDetailOpener(state.task, log);
}

// The shared end of the create, recipe, clone and edit flows: open the editor, then save what it
// returns. An empty result means nothing is saved. The provider reference and a copy of the editor
// are taken before the first wait, because this page may be destroyed during it; the provider
// itself must outlive the flow.
QCoro::Task<> TaskListView::editAndSave(TaskEditOptions options, bool creates) {
    if (!m_editor)
        co_return;
    QPointer<TaskListView> self(this);
    TaskProvider& provider = m_provider;
    const TaskEditor editor = m_editor;
    const std::optional<Task> edited = co_await editor(std::move(options));
    if (!edited)
        co_return;
    if (!creates) {
        co_await provider.updateTask(*edited);
        co_return;
    }
    co_await provider.createTask(*edited);
    // A newly created task normally has no runs, so this filter is where it shows up. An edit
    // returns earlier and leaves the person's filter as it was.
    if (self)
        self->setStatusFilter(QStringLiteral("unexecuted"));
}

QCoro::Task<> TaskListView::createFlow() {
    TaskEditOptions options;
    options.defaultNotifyMethod = m_provider.settings().defaultNotifyMethod;
    co_await editAndSave(options, true);
}

QCoro::Task<> TaskListView::recipeFlow(TaskRecipe recipe) {
    TaskEditOptions options;
    options.task = taskFromRecipe(recipe, m_provider.settings().defaultNotifyMethod, DateTime::now());
    options.isFromRecipe = true;
    co_await editAndSave(options, true);
}

// The options carry an existing task, yet the result is saved through createTask(), so the task it
// was cloned from is not updated.
QCoro::Task<> TaskListView::cloneFlow(Task task) {
    TaskEditOptions options;
    options.task = std::move(task);
    options.isClone = true;
    co_await editAndSave(options, true);
}

QCoro::Task<> TaskListView::editFlow(Task task) {
    TaskEditOptions options;
    options.task = std::move(task);
    co_await editAndSave(options, false);
}

// The provider is bound to a local and the task is held by value, so nothing after the question
// needs this page to be alive. Any answer other than confirmation leaves the task in place.
QCoro::Task<> TaskListView::deleteFlow(Task task) {
    TaskProvider& provider = m_provider;
    const QString question = QStringLiteral("タスク「") + task.name +
                             QStringLiteral("」を完全に削除しますか？\nこの操作は取り消せません。");
    auto asking = MessageDialog::ask(
        this, QStringLiteral("タスクの削除確認"), question,
        {QStringLiteral("キャンセル"), QStringLiteral("削除"), Theme::failureColor(), true});
    const bool confirmed = co_await std::move(asking);
    if (confirmed)
        co_await provider.deleteTask(task.id);
}

// Picking a recipe continues in the same flow as a recommended card. The page is checked first,
// since recipeFlow() is a member and reads the provider through it.
QCoro::Task<> TaskListView::showMoreRecipes() {
    QPointer<TaskListView> self(this);
    const std::optional<TaskRecipe> recipe = co_await RecipeListScreen::open(window());
    if (recipe && self)
        co_await self->recipeFlow(*recipe);
}

// An empty selection is treated like a cancelled dialog. If createTasks() throws, the exception
// leaves through start(), so neither the filter change nor the success message happens. The page
// is needed only for those two, so the tasks are saved even if it has gone.
QCoro::Task<> TaskListView::importCrontabFlow() {
    QPointer<TaskListView> self(this);
    TaskProvider& provider = m_provider;
    auto choosing = CrontabImportDialog::choose(this, provider.tasks());
    const std::optional<CrontabImportDialog::Choice> choice = co_await std::move(choosing);
    if (!choice || choice->tasks.isEmpty())
        co_return;
    co_await provider.createTasks(choice->tasks, choice->description);
    if (!self)
        co_return;
    self->setStatusFilter(QStringLiteral("unexecuted"));
    if (MessageBar* bar = MessageBar::of(self))
        bar->showSuccess(
            QStringLiteral("%1 件のタスクを crontab から取り込みました。").arg(choice->tasks.size()));
}

QCoro::Task<> TaskListView::showHistory(Task task) {
    co_await TaskHistoryDialog::openFor(this, m_provider, std::move(task));
}

// Builds the task that the editor opens with; nothing is stored until the person saves. The
// notification method comes from the settings rather than the recipe, and the caller passes the
// time, so both timestamps are the same instant.
Task TaskListView::taskFromRecipe(const TaskRecipe& recipe, NotifyMethod notifyMethod, const DateTime& now) {
    Task task;
    task.id = QString();
    task.name = recipe.name;
    task.command = recipe.command;
    task.scheduleType = recipe.scheduleType;
    task.cronExpression = recipe.cronExpression;
    task.enabled = true;
    task.notifyMethod = notifyMethod;
    task.createdAt = now;
    task.updatedAt = now;
    task.tags = recipe.tags;
    task.retryCount = 0;
    task.retryInterval = 0;
    task.runTarget = QStringLiteral("local");
    return task;
}

} // namespace orvale
