#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "models/task_recipe.h"
#include "views/task_edit_options.h"
#include "views/widgets/task_card.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace orvale {

class MaterialButton;
class SegmentedButton;
class TaskCardList;
class TaskProvider;

// The task page: every task as a card, narrowed by a search and a status filter and sorted by last activity;
// the way to create, edit, clone, delete, run, stop, enable and disable tasks and to open their runs and
// history. With nothing to list it shows a short line or the recommended recipes.
class TaskListView : public QWidget {
    Q_OBJECT

public:
    // Opens the task editor; resolves with the finished task, or nothing when the person left without saving.
    using TaskEditor = std::function<QCoro::Task<std::optional<Task>>(TaskEditOptions)>;
    // Opens the runs of a task, at its newest run when there is one.
    using LogDetailOpener = std::function<void(Task task, std::optional<ExecutionLog> log)>;

    explicit TaskListView(TaskProvider& provider, QWidget* parent = nullptr);

    void setTaskEditor(TaskEditor editor) { m_editor = std::move(editor); }
    void setLogDetailOpener(LogDetailOpener opener) { m_logDetailOpener = std::move(opener); }

    QString searchQuery() const { return m_searchQuery; }
    // "unexecuted", "running", "completed" or "all".
    QString statusFilter() const { return m_statusFilter; }
    bool sortAscending() const { return m_sortAscending; }

    // The cards' states in the order shown, after search, filter and sort.
    const QList<TaskCardState>& shownRows() const;

    // The flows the page starts; each ends when the person is done and the state holder has the change.
    QCoro::Task<> createFlow();
    QCoro::Task<> recipeFlow(TaskRecipe recipe);
    QCoro::Task<> cloneFlow(Task task);
    QCoro::Task<> editFlow(Task task);
    QCoro::Task<> deleteFlow(Task task);
    QCoro::Task<> showMoreRecipes();
    QCoro::Task<> importCrontabFlow();
    QCoro::Task<> showHistory(Task task);

    // The task a recipe becomes, before the editor: the recipe's name, command, schedule and tags.
    static Task taskFromRecipe(const TaskRecipe& recipe, NotifyMethod notifyMethod, const DateTime& now);

private:
    // A task's texts in lower case, for the search.
    struct SearchTexts {
        QString name;
        QString command;
        QStringList tags;
    };

    QWidget* buildHeader();
    MaterialButton* buildMenuButton(QWidget* parent);
    QWidget* buildToggles();
    QWidget* buildRecommendedPanel();
    void showRecommended();
    void refreshRecommended();
    void reload();
    void applyView();
    void setStatusFilter(const QString& filter);
    void onCardAction(TaskCard::Action action, const TaskCardState& state);
    void showLogs(const TaskCardState& state);
    void start(QCoro::Task<> flow);
    QCoro::Task<> editAndSave(TaskEditOptions options, bool creates);

    TaskProvider& m_provider;
    TaskEditor m_editor;
    LogDetailOpener m_logDetailOpener;

    QString m_searchQuery;
    QString m_statusFilter = QStringLiteral("unexecuted");
    bool m_sortAscending = false;

    QList<SearchTexts> m_searchTexts; // parallel to the state holder's tasks
    QList<TaskCardState> m_rows;

    QLineEdit* m_search;
    MaterialButton* m_newTask;
    SegmentedButton* m_filter;
    SegmentedButton* m_sort;
    QStackedWidget* m_body;
    TaskCardList* m_cards;
    QLabel* m_emptyLine;
    QWidget* m_recommendedRow = nullptr;
    QList<TaskRecipe> m_shownRecipes;
};

} // namespace orvale
