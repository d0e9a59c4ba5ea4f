/*
 * Shows a task's commits in a frameless modal dialog and rolls the task back to a chosen one.
 * openFor opens the dialog, starts _loadHistory without awaiting it and then waits for finished.
 * showState turns the loading flag, the load error and the history into one of three stacked
 * pages. A row's button starts _confirmRollback, whose success ends in accept(), which openFor
 * reports as true. The dialog can be deleted while a coroutine is suspended, so the coroutines
 * hold it through a QPointer and test that before touching members again.
 */
#include "views/dialogs/task_history_dialog.h"

#include "providers/task_provider.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/error.h"
#include "views/dialogs/message_dialog.h"
#include "views/widgets/commit_message_diff_view.h"
#include "views/widgets/divider.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/scroll_content.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvale {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 520;
constexpr int kRadius = 12;
// These values are indexes into m_body, so they must follow the order in which the constructor
// adds the pages: progress, message, list.
enum BodyPage { kProgressPage, kMessagePage, kListPage };

} // namespace

TaskHistoryDialog::TaskHistoryDialog(TaskProvider& provider, Task task, QWidget* parent)
    : QDialog(parent)
    , m_provider(provider)
    , m_task(std::move(task)) {
    setObjectName(QStringLiteral("taskHistoryDialog"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Leaves the area outside the rounded rectangle of paintEvent see-through; without it the
    // corners would show as a filled square.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(QStringLiteral("変更履歴: ") + m_task.name);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(this));

    m_body = new QStackedWidget(this);
    auto* progressPage = new QWidget(m_body);
    auto* progressColumn = new QVBoxLayout(progressPage);
    auto* progress = new QProgressBar(progressPage);
    progress->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range makes Qt draw a busy animation instead of a percentage, as the length of the
    // load is unknown.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(200);
    progress->setAccessibleName(QStringLiteral("読み込み中"));
    progressColumn->addWidget(progress, 0, Qt::AlignCenter);
    m_body->addWidget(progressPage);
    m_message = new QLabel(m_body);
    m_message->setObjectName(QStringLiteral("historyMessage"));
    // The label also shows error text, which must appear as written and not be taken for rich
    // text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_body->addWidget(m_message);
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_items = new QVBoxLayout(m_list);
    m_items->setContentsMargins(0, 0, 0, 0);
    m_items->setSpacing(0);
    setScrollContent(scroll, m_list);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);
    m_bar = new MessageBar(this);
}

// Reads m_task for the title and creates m_busy, which setRollingBack uses without a null check,
// so the constructor has to run this before a rollback can start.
QWidget* TaskHistoryDialog::buildHeader() {
    const ColorScheme& s = Theme::scheme();
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setPixmap(Theme::icon(QStringLiteral("history"), 22, s.primary));
    row->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("変更履歴: ") + m_task.name, header);
    title->setObjectName(QStringLiteral("historyTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = Theme::uiFont();
    bold.setPixelSize(16);
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    m_busy = new QProgressBar(header);
    m_busy->setObjectName(QStringLiteral("rollbackBusy"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(80, 6);
    m_busy->setAccessibleName(QStringLiteral("ロールバック中"));
    m_busy->hide();
    row->addWidget(m_busy);
    auto* close = new MaterialButton({}, MaterialButton::Variant::Text, header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIconName(QStringLiteral("close"));
    close->setColor(Theme::withOpacity(s.onSurface, 0.54));
    close->setToolTip(QStringLiteral("閉じる"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    // Closing here gives a rejected result, so openFor returns false. It does not cancel a
    // rollback already under way.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return header;
}

// Makes one row of the list: message, date and author, short hash and the rollback button.
// showState calls it again for each commit whenever it refills the list.
QWidget* TaskHistoryDialog::buildItem(const GitHistoryItem& item, QWidget* parent) {
    const ColorScheme& s = Theme::scheme();
    auto* entry = new QWidget(parent);
    entry->setObjectName(QStringLiteral("historyItem"));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* message = new CommitMessageDiffView(item.message, entry);
    message->setObjectName(QStringLiteral("commitMessage"));
    texts->addWidget(message);
    // Shows the first 8 characters of the hash, so a 40-character one is cut to its start and one
    // shorter than 8 appears whole. The rollback itself uses the full hash.
    auto* subtitle = new QLabel(item.date + QStringLiteral(" by ") + item.author +
                                    QStringLiteral("\nCommit: ") + item.hash.left(8),
                                entry);
    subtitle->setObjectName(QStringLiteral("commitSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    QFont small = Theme::uiFont();
    small.setPixelSize(11);
    subtitle->setFont(small);
    material::setTextColor(subtitle, Theme::withOpacity(s.onSurfaceVariant, 0.7));
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* restore = new MaterialButton(QStringLiteral("戻す"), MaterialButton::Variant::Outlined, entry);
    // setRollingBack finds the buttons by this name, so a change here must be made there too.
    restore->setObjectName(QStringLiteral("rollbackButton"));
    restore->setIconName(QStringLiteral("restore"));
    restore->setAccessibleName(QStringLiteral("戻す: ") + item.hash.left(8));
    restore->setToolTip(QStringLiteral("このバージョンに戻す"));
    restore->setFixedHeight(32);
    // A row built while a rollback is running starts disabled, in step with the rows
    // setRollingBack has already switched off.
    restore->setEnabled(!m_rollingBack);
    // The item is captured by value because rows and m_history can be replaced while the button's
    // work goes on. The returned task is dropped: a QCoro task starts at once and runs on without
    // its handle.
    connect(restore, &QAbstractButton::clicked, this, [this, item] { _confirmRollback(item); });
    row->addWidget(restore, 0, Qt::AlignVCenter);
    return entry;
}

// Chooses the page in a fixed order: loading first, then an error or an empty history, then the
// list. Call it after each change to those members, as nothing else switches the page.
void TaskHistoryDialog::showState() {
    if (m_isLoading) {
        m_body->setCurrentIndex(kProgressPage);
        return;
    }
    // An error wins over the history, so entries from an earlier load stay hidden behind the error
    // text. The fallback text and the fainter colour are for a history that is empty without an
    // error.
    if (m_loadError || m_history.isEmpty()) {
        m_message->setText(m_loadError.value_or(QStringLiteral("変更履歴はありません。")));
        material::setTextColor(m_message, m_loadError
                                              ? Theme::scheme().error
                                              : Theme::withOpacity(Theme::scheme().onSurfaceVariant, 0.5));
        m_body->setCurrentIndex(kMessagePage);
        return;
    }
    // takeAt hands over the layout item but not its widget, which still belongs to m_list, so both
    // are deleted. The closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* old = m_items->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // Dividers go only between rows: three commits give three rows and two dividers.
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (i > 0)
            m_items->addWidget(new Divider(m_list));
        m_items->addWidget(buildItem(m_history[i], m_list));
    }
    // Takes up the spare height, so that a short history stays at the top and its rows are not
    // spread out.
    m_items->addStretch(1);
    m_body->setCurrentIndex(kListPage);
}

QCoro::Task<> TaskHistoryDialog::_loadHistory() {
    QPointer<TaskHistoryDialog> self(this);
    TaskProvider& provider = m_provider;
    // This copy lives in the coroutine frame, so the id stays valid for the provider even when the
    // dialog and its m_task are deleted during the wait.
    const QString taskId = m_task.id;
    m_isLoading = true;
    m_loadError.reset();
    showState();
    try {
        QList<GitHistoryItem> history = co_await provider.getTaskHistory(taskId);
        // The dialog may have been deleted during the wait; nothing after this may touch a member
        // unless self is still set. The handler below tests the same for a failed read.
        if (!self)
            co_return;
        m_history = std::move(history);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_loadError = QStringLiteral("履歴の取得に失敗しました: ") + errorText(error);
    }
    // Has to be cleared before showState, which would otherwise stay on the progress page. Both
    // success and failure come through here.
    m_isLoading = false;
    showState();
}

// Asks, rolls back and reports. The item is taken by value so that the coroutine frame owns it
// across both waits.
QCoro::Task<> TaskHistoryDialog::_confirmRollback(GitHistoryItem item) {
    QPointer<TaskHistoryDialog> self(this);
    TaskProvider& provider = m_provider;
    const QString taskId = m_task.id;
    const QString question =
        QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") +
        item.message + QStringLiteral("\n日時: ") + item.date +
        QStringLiteral("\n\n※現在の未保存の変更内容は破棄され、過去の指定コミットの状態が復元された後に新規コ"
                       "ミットが作成されます。");
    auto asking = MessageDialog::ask(this, QStringLiteral("バージョンのロールバック確認"), question,
                                     {.cancel = QStringLiteral("キャンセル"),
                                      .confirm = QStringLiteral("ロールバック実行"),
                                      .destructive = true});
    const bool confirmed = co_await std::move(asking);
    // The order matters: self is tested before m_rollingBack is read, since the dialog may be gone
    // after the question. The last test stops a second rollback when another began while this
    // question was open.
    if (!confirmed || !self || m_rollingBack)
        co_return;
    // The window's bar hears the outcome even when the dialog is closed before the rollback ends.
    QPointer<MessageBar> windowBar = parentWidget() ? MessageBar::of(parentWidget()) : nullptr;
    setRollingBack(true);
    // An empty text is read below as success. The second handler covers exceptions that do not
    // derive from std::exception, so they too are reported as a failure.
    QString failure;
    try {
        co_await provider.rollbackTask(taskId, item.hash);
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("不明なエラー");
    }
    if (self)
        setRollingBack(false);
    // A failure leaves the dialog open, with its buttons enabled again, so another commit can be
    // tried. The dialog's own bar is used while the dialog exists, the window's bar after that.
    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("ロールバックに失敗しました: ") + failure;
        if (self)
            m_bar->showFailure(text);
        else if (windowBar)
            windowBar->showFailure(text);
        co_return;
    }
    // The dialog closes at once; the message stays on the window beneath for its 4 seconds.
    if (windowBar)
        windowBar->showSuccess(QStringLiteral("ロールバックが成功しました。"));
    if (self)
        accept();
}

// While a rollback runs, no second one can start and the header says that work is under way.
void TaskHistoryDialog::setRollingBack(bool rollingBack) {
    m_rollingBack = rollingBack;
    m_busy->setVisible(rollingBack);
    // The search goes through nested children, so it reaches the rows inside the scroll area.
    for (MaterialButton* button : findChildren<MaterialButton*>(QStringLiteral("rollbackButton")))
        button->setEnabled(!rollingBack);
}

QCoro::Task<bool> TaskHistoryDialog::openFor(QWidget* parent, TaskProvider& provider, Task task) {
    // The parent owns the dialog and may delete it during the wait below, so the pointer must be
    // one that turns null.
    QPointer<TaskHistoryDialog> dialog = new TaskHistoryDialog(provider, std::move(task), parent);
    dialog->open();
    // Not awaited, so that closing is noticed even while the history is still being read.
    dialog->_loadHistory();
    // Deleted only after the answer: the answer arrives queued, and a dialog deleted on close would drop it.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

void TaskHistoryDialog::resizeEvent(QResizeEvent* event) {
    // Uses the same radius as paintEvent, so the cut shape and the painted background have
    // matching corners.
    material::cutToRoundedShape(this, kRadius);
    QDialog::resizeEvent(event);
}

// Draws the background that the translucent window lacks, and reads the colour at each paint, so a
// repaint picks up a changed scheme.
void TaskHistoryDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::scheme().surfaceContainer);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace orvale
