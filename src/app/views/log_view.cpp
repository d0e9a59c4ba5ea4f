/*
 * Shows the recorded runs behind two filters and links the task provider to the list model. The
 * provider's change signal leads to refresh(), which first brings the task filter in line with the
 * tasks and then refills the model; picking a filter entry by hand goes straight to the refill. A
 * click or Enter on a row opens the detail dialog, and the clear button starts a coroutine that
 * asks first and then has the provider delete. What is chosen is recorded nowhere but in the
 * filter boxes, so the other methods read it from there.
 */
#include "views/log_view.h"

#include "providers/task_provider.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "views/dialogs/log_detail_dialog.h"
#include "views/log_entry_delegate.h"
#include "views/log_list_model.h"
#include "views/widgets/dialog_frame.h"
#include "views/widgets/form_field.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvale {

namespace {

struct StatusChoice {
    const char* key;
    QString label;
};

const QList<StatusChoice>& statusChoices() {
    // The keys go into LogListModel::Filter::status, so they have to stay the ones the model
    // knows. "all" comes first because an empty combo box selects the first item it is given.
    static const QList<StatusChoice> choices = {{"all", QStringLiteral("すべてのステータス")},
                                                {"success", QStringLiteral("成功")},
                                                {"failed", QStringLiteral("失敗")},
                                                {"running", QStringLiteral("実行中")}};
    return choices;
}

} // namespace

LogView::LogView(TaskProvider& provider, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_model(new LogListModel(this))
    , m_body(new QStackedWidget(this))
    , m_list(new QListView(this))
    , m_empty(new QLabel(QStringLiteral("該当する実行履歴ログがありません。"), this)) {
    setObjectName(QStringLiteral("logView"));
    m_list->setObjectName(QStringLiteral("logList"));
    m_list->setAccessibleName(QStringLiteral("実行履歴ログ"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogEntryDelegate(m_list));
    material::setDrawsOwnFocusRing(m_list);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });

    m_empty->setObjectName(QStringLiteral("logEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(buildFilterRow());
    column->addWidget(m_body, 1);

    connect(&m_provider, &TaskProvider::changed, this, &LogView::refresh);
    // Comes last: it reads both filter boxes, which buildFilterRow() creates, and switches between
    // the two widgets already added to m_body.
    refresh();
}

QWidget* LogView::buildFilterRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_taskFilter = new QComboBox;
    m_taskFilter->setObjectName(QStringLiteral("taskFilter"));
    m_taskFilter->setMinimumWidth(240);
    m_taskFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_taskFilter->setMinimumContentsLength(16);
    // Added without data, so currentData() is invalid here and taskFilter() returns no task.
    m_taskFilter->addItem(QStringLiteral("すべてのタスク"));
    // activated fires on a user's pick and not on changes made in code, so rebuilding the entries
    // does not call showRuns() a second time.
    connect(m_taskFilter, &QComboBox::activated, this, &LogView::showRuns);

    m_statusFilter = new QComboBox;
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    m_statusFilter->setMinimumWidth(180);
    for (const StatusChoice& choice : statusChoices())
        m_statusFilter->addItem(choice.label, QString::fromLatin1(choice.key));
    connect(m_statusFilter, &QComboBox::activated, this, &LogView::showRuns);

    m_clear = new MaterialButton(QStringLiteral("クリア"), MaterialButton::Variant::Text);
    m_clear->setObjectName(QStringLiteral("clearLogs"));
    m_clear->setIconName(QStringLiteral("cleaning_services"));
    m_clear->setColor(Theme::failureColor());
    connect(m_clear, &QAbstractButton::clicked, this,
            [this] { startDetached(confirmClear(), QStringLiteral("ログのクリアに失敗しました: ")); });

    layout->addWidget(new FormField(QStringLiteral("タスクフィルタ"), m_taskFilter), 2);
    layout->addWidget(new FormField(QStringLiteral("ステータスフィルタ"), m_statusFilter), 1);
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);
    return row;
}

void LogView::refresh() {
    refreshTaskFilter();
    showRuns();
}

// One entry per task in the state holder's order; the chosen task stays chosen while it exists.
void LogView::refreshTaskFilter() {
    const QList<Task>& tasks = m_provider.tasks();
    // The extra one is the fixed "all tasks" entry: three tasks need four entries, and task i sits
    // at entry i + 1. When ids and names still match, the box is left alone.
    bool same = m_taskFilter->count() == tasks.size() + 1;
    for (qsizetype i = 0; same && i < tasks.size(); ++i)
        same = m_taskFilter->itemData(int(i + 1)).toString() == tasks[i].id &&
               m_taskFilter->itemText(int(i + 1)) == tasks[i].name;
    if (same)
        return;
    // Read before the entries go, since removing the current one moves the selection.
    const std::optional<QString> chosen = taskFilter();
    const QSignalBlocker blocker(m_taskFilter);
    while (m_taskFilter->count() > 1)
        m_taskFilter->removeItem(1);
    for (const Task& task : tasks)
        m_taskFilter->addItem(task.name, task.id);
    // findData() gives -1 for a task that no longer exists, and max() turns that into entry 0, all
    // tasks.
    m_taskFilter->setCurrentIndex(chosen ? std::max(0, m_taskFilter->findData(*chosen)) : 0);
}

std::optional<QString> LogView::taskFilter() const {
    const QVariant id = m_taskFilter->currentData();
    return id.isValid() ? std::optional(id.toString()) : std::nullopt;
}

void LogView::showRuns() {
    // Read before the model is refilled and put back afterwards, to keep the reader's place across
    // updates; the scroll bar clamps a value outside its range.
    const int scrolled = m_list->verticalScrollBar()->value();
    m_model->setRuns(m_provider.logs(), m_provider.liveRuns(), m_provider.tasks(),
                     m_provider.settings().logRetentionPerTask,
                     {taskFilter(), m_statusFilter->currentData().toString()});
    m_list->verticalScrollBar()->setValue(scrolled);
    m_body->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget*>(m_list) : m_empty);
}

void LogView::open(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Stays empty when the stored text cannot be read; the dialog then still opens, with the task
    // but no run.
    std::optional<ExecutionLog> log;
    try {
        log = m_model->log(row);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログを読み込めません: ") + errorText(error));
    }
    LogDetailDialog::show(this, m_provider, m_model->task(row), log);
}

// Serves two watched objects: on the list, Enter opens the current row; on the clear dialog, it
// clicks the focused button. Other keys and events go on to their target.
bool LogView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    if (watched == m_list && m_list->currentIndex().isValid()) {
        open(m_list->currentIndex().row());
        return true;
    }
    auto* dialog = qobject_cast<QDialog*>(watched);
    auto* focused = dialog ? qobject_cast<QAbstractButton*>(dialog->focusWidget()) : nullptr;
    if (focused) {
        focused->click();
        // Consumed, so that QDialog does not also act on Enter through its default button.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> LogView::confirmClear() {
    // Fixed before the wait, so question and deletion name the same task even if the filter
    // changes while the dialog is open.
    const std::optional<QString> taskId = taskFilter();
    QPointer<LogView> self(this);
    QPointer<DialogFrame> dialog = new DialogFrame(QStringLiteral("ログのクリア確認"), this);
    dialog->setObjectName(QStringLiteral("clearLogsDialog"));
    auto* text = new QLabel(taskId ? QStringLiteral("選択中のタスクの実行履歴ログのみを削除しますか？")
                                   : QStringLiteral("すべての実行履歴ログを削除しますか？"));
    text->setWordWrap(true);
    dialog->setContent(text);
    MaterialButton* cancel = dialog->addAction(QStringLiteral("キャンセル"));
    cancel->setObjectName(QStringLiteral("cancelClear"));
    MaterialButton* confirm = dialog->addAction(QStringLiteral("クリア"), MaterialButton::Variant::Filled);
    confirm->setObjectName(QStringLiteral("confirmClear"));
    confirm->setColor(Theme::failureColor());
    connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QAbstractButton::clicked, dialog, &QDialog::accept);
    // Enter presses the button that has the focus (Cancel at first, so a stray Enter deletes nothing); Esc
    // cancels.
    dialog->installEventFilter(this);
    dialog->open();
    cancel->setFocus();
    // Deleted here, not on close: a dialog deleted on close is gone before it reports its answer.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    // self is tested before m_provider is touched, as the view can be destroyed during the wait.
    if (result != QDialog::Accepted || !self)
        co_return;
    // Just the task is passed on; the status filter has no say, even while the list is narrowed to
    // failed runs.
    co_await m_provider.clearLogs(taskId);
}

} // namespace orvale
