/*
 * Shows one task's runs beside the details of the selected one and follows a run that is still
 * going. The constructor builds the widgets, then _loadLogs fills the row model and picks a row;
 * from there the list's current row leads through select() to showRun(). Live output takes a
 * second path: appendLiveOutput collects chunks, a timer calls showLiveOutput, and the panes grow
 * only while row 0 is selected. When the provider no longer reports the run, followLiveRun puts
 * the stored log in its row. Export and folder opening are coroutines that check after each wait
 * whether the dialog still exists.
 */
#include "views/dialogs/log_detail_dialog.h"

#include "providers/task_provider.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/url_helper.h"
#include "views/dialogs/log_run_delegate.h"
#include "views/dialogs/log_run_list_model.h"
#include "views/run_texts.h"
#include "views/widgets/chip.h"
#include "views/widgets/divider.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/run_chart.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace orvale {

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 660;
constexpr int kRunPanelWidth = 240;
constexpr int kExportMessageMs = 5000;
constexpr int kLiveIntervalMs = 100;
const QColor kOutputBackground(0x0E, 0x0E, 0x10);
const QColor kOutputText(0xE6, 0xE1, 0xE5);
const QColor kOutputMutedText(0x93, 0x8F, 0x99);

// A centred text, under an icon when one is given.
QWidget* placeholder(const QString& text, const QString& iconName) {
    // Built without a parent: the stacked widget it is added to takes ownership. The equal
    // stretches above and below keep the content centred at any height.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    if (!iconName.isEmpty())
        column->addWidget(material::iconLabel(iconName, 64, Theme::scheme().onSurfaceVariant), 0,
                          Qt::AlignHCenter);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

QPlainTextEdit* outputPane(const QString& objectName) {
    auto* pane = new QPlainTextEdit;
    pane->setObjectName(objectName);
    pane->setReadOnly(true);
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Unwrapped lines keep a long output quick to lay out; the pane scrolls both ways.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setFrameShape(QFrame::NoFrame);
    QFont font = Theme::monospaceFont();
    font.setPixelSize(12);
    pane->setFont(font);
    return pane;
}

// The box is dark in both themes, so its panes and tabs take its own colours, the dark theme's, rather than
// the theme's.
QString outputBoxStyle() {
    const ColorScheme onDark = colorSchemeFor(true);
    return QStringLiteral("#outputBox { background: %1; border-radius: 12px; }"
                          "#outputBox QPlainTextEdit { background: %1; color: %2; border: none; }"
                          "#outputBox QPlainTextEdit[error=\"true\"] { color: %3; }"
                          "#outputBox QTabWidget::pane { border: none; }"
                          "#outputBox QTabBar::tab { background: transparent; color: %4; border: none;"
                          " border-bottom: 2px solid transparent; padding: 6px 12px; }"
                          "#outputBox QTabBar::tab:selected { color: %2; border-bottom: 2px solid %5; }")
        .arg(kOutputBackground.name(), kOutputText.name(), onDark.failure.name(), kOutputMutedText.name(),
             onDark.success.name());
}

// Style sheet selectors on a property, such as the error one in outputBoxStyle, are evaluated when
// a widget is polished, so a changed value needs unpolish and polish before the colour follows. A
// property never set reads as false, so a pane that has only shown normal text skips that work.
void setPaneText(QPlainTextEdit* pane, const QString& text, bool error) {
    if (pane->property("error").toBool() != error) {
        pane->setProperty("error", error);
        pane->style()->unpolish(pane);
        pane->style()->polish(pane);
    }
    pane->setPlainText(text);
}

// Finished results get an icon of their own here, while running and skipped fall through to the
// shared one. With every status named and no default, a compiler can warn when a new status is
// added.
QString iconNameFor(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::success:
        return QStringLiteral("check_circle");
    case ExecutionStatus::timeout:
        return QStringLiteral("hourglass_bottom");
    case ExecutionStatus::failed:
        return QStringLiteral("error");
    case ExecutionStatus::running:
    case ExecutionStatus::skipped:
        break;
    }
    return runtext::entryIconName(status);
}

// A timeout takes the failure colour, although its icon differs from that of a failed run.
QColor iconColorFor(ExecutionStatus status) {
    return status == ExecutionStatus::timeout ? Theme::failureColor() : runtext::entryIconColor(status);
}

} // namespace

// open() returns at once and nothing here keeps the pointer, so WA_DeleteOnClose is what frees the
// dialog. The dialog holds provider by reference, so provider must outlive it.
void LogDetailDialog::show(QWidget* parent, TaskProvider& provider, Task task,
                           std::optional<ExecutionLog> log) {
    auto* dialog = new LogDetailDialog(provider, std::move(task), std::move(log), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

LogDetailDialog::LogDetailDialog(TaskProvider& provider, Task task, std::optional<ExecutionLog> initial,
                                 QWidget* parent)
    : DialogFrame({}, parent)
    , m_provider(provider)
    , m_task(std::move(task)) {
    setObjectName(QStringLiteral("logDetailDialog"));
    setWindowTitle(m_task.name + QStringLiteral(" の実行履歴ログ"));
    setFixedSize(kWidth, kHeight);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(new Divider);
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(buildRunPanel());
    body->addWidget(new Divider(Qt::Vertical));
    body->addWidget(buildDetail(), 1);
    column->addLayout(body, 1);
    setContent(content);
    // Its own bar: the window's would lie beneath this modal dialog, out of reach.
    new MessageBar(this);

    // Needs the widgets from the build functions above, and creates m_runs, which all three slots
    // connected below read.
    _loadLogs(initial);
    // The first chunk starts the timer and later ones do not restart it, so a steady stream still
    // reaches the panes about every 100 ms instead of pushing the update back again and again.
    m_liveTimer.setSingleShot(true);
    m_liveTimer.setInterval(kLiveIntervalMs);
    connect(&m_liveTimer, &QTimer::timeout, this, &LogDetailDialog::showLiveOutput);
    connect(&m_provider, &TaskProvider::liveOutput, this, &LogDetailDialog::appendLiveOutput);
    connect(&m_provider, &TaskProvider::changed, this, &LogDetailDialog::followLiveRun);
}

QWidget* LogDetailDialog::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(material::iconLabel(QStringLiteral("history"), 24, Theme::scheme().onSurface));
    auto* title = new QLabel(m_task.name + QStringLiteral(" の実行履歴ログ"));
    title->setObjectName(QStringLiteral("logDetailTitle"));
    // A task name is free text; with the default format a label would render a name that looks
    // like HTML as rich text.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setPixelSize(20);
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);

    m_export = new MaterialButton({}, MaterialButton::Variant::Text);
    m_export->setObjectName(QStringLiteral("exportLogs"));
    m_export->setIconName(QStringLiteral("download"));
    m_export->setToolTip(QStringLiteral("ログをエクスポート"));
    m_export->setAccessibleName(m_export->toolTip());
    m_exportMenu = new QMenu(this);
    m_exportMenu->setObjectName(QStringLiteral("exportMenu"));
    const auto addFormat = [this](const QString& label, const QString& icon, ExportFormat format) {
        QAction* action =
            m_exportMenu->addAction(QIcon(Theme::icon(icon, 20, Theme::scheme().onSurface)), label);
        // format is captured by value because the action fires long after buildHeader has
        // returned.
        connect(action, &QAction::triggered, this, [this, format] {
            startDetached(_exportLogs(format), QStringLiteral("エクスポートに失敗しました: "));
        });
    };
    addFormat(QStringLiteral("CSVとして保存"), QStringLiteral("table_chart"), ExportFormat::csv);
    addFormat(QStringLiteral("JSONとして保存"), QStringLiteral("code"), ExportFormat::json);
    // The point (0, height) is the button's lower left corner, so the menu opens directly beneath
    // it.
    connect(m_export, &QAbstractButton::clicked, this,
            [this] { m_exportMenu->popup(m_export->mapToGlobal(QPoint(0, m_export->height()))); });
    row->addWidget(m_export);

    auto* close = new MaterialButton({}, MaterialButton::Variant::Text);
    close->setObjectName(QStringLiteral("closeLogDetail"));
    close->setIconName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("閉じる"));
    close->setAccessibleName(close->toolTip());
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return header;
}

QWidget* LogDetailDialog::buildRunPanel() {
    m_runPanel = new QStackedWidget;
    m_runPanel->setObjectName(QStringLiteral("runPanel"));
    m_runPanel->setFixedWidth(kRunPanelWidth);

    auto* runs = new QWidget;
    auto* column = new QVBoxLayout(runs);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_runHeading = new QLabel;
    m_runHeading->setObjectName(QStringLiteral("runHeading"));
    QFont bold = m_runHeading->font();
    bold.setBold(true);
    m_runHeading->setFont(bold);
    column->addWidget(m_runHeading);
    m_chart = new RunChart;
    column->addWidget(m_chart);
    m_runList = new QListView;
    m_runList->setObjectName(QStringLiteral("runList"));
    m_runList->setAccessibleName(QStringLiteral("実行履歴"));
    m_runList->setItemDelegate(new LogRunDelegate(m_runList));
    material::setDrawsOwnFocusRing(m_runList);
    // The view may measure one row and use its size for all of them, so the delegate must give
    // every row the same height.
    m_runList->setUniformItemSizes(true);
    m_runList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_runList->setFrameShape(QFrame::NoFrame);
    m_runList->setMouseTracking(true);
    m_runList->viewport()->setAutoFillBackground(false);
    column->addWidget(m_runList, 1);

    // Page 0 is the list and page 1 the empty text. _loadLogs switches by these numbers, so the
    // order of the two calls matters.
    m_runPanel->addWidget(runs);
    m_runPanel->addWidget(placeholder(QStringLiteral("実行履歴はありません"), {}));
    return m_runPanel;
}

QWidget* LogDetailDialog::buildDetail() {
    m_detailPanel = new QStackedWidget;
    m_detailPanel->setObjectName(QStringLiteral("detailPanel"));

    auto* detail = new QWidget;
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_detailIcon = new QLabel;
    m_detailIcon->setObjectName(QStringLiteral("detailIcon"));
    m_detailHeading = new QLabel;
    m_detailHeading->setObjectName(QStringLiteral("detailHeading"));
    QFont bold = m_detailHeading->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    m_detailHeading->setFont(bold);
    m_detailHeading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    heading->addWidget(m_detailIcon);
    heading->addWidget(m_detailHeading, 1);
    column->addLayout(heading);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    // Captures badges by reference: once badges points at the second line's layout further down,
    // the same lambda puts its chip there.
    const auto badge = [&](const char* name) {
        auto* chip = new Chip;
        chip->setObjectName(QString::fromLatin1(name));
        chip->setFont(Theme::badgeFont());
        badges->addWidget(chip);
        return chip;
    };
    m_statusBadge = badge("statusBadge");
    m_exitCodeBadge = badge("exitCodeBadge");
    m_startBadge = badge("startBadge");
    m_durationBadge = badge("durationBadge");
    badges->addStretch(1);
    column->addLayout(badges);
    // On a line of its own: beside the four others it would cut them all short.
    badges = new QHBoxLayout;
    m_catchUpBadge = badge("catchUpBadge");
    m_catchUpBadge->setIconName(QStringLiteral("update"));
    badges->addStretch(1);
    column->addLayout(badges);
    column->addWidget(buildOutputBox(), 1);

    // Page 0 shows a run and page 1 the placeholder, the numbers select() uses.
    m_detailPanel->addWidget(detail);
    m_detailPanel->addWidget(
        placeholder(QStringLiteral("実行履歴はありません"), QStringLiteral("receipt_long")));
    return m_detailPanel;
}

QWidget* LogDetailDialog::buildOutputBox() {
    auto* box = new QFrame;
    // The selectors in outputBoxStyle all start from this name; with another one the panes and
    // tabs would lose their dark colours.
    box->setObjectName(QStringLiteral("outputBox"));
    box->setStyleSheet(outputBoxStyle());
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    m_outputTabs = new QTabWidget;
    m_outputTabs->setObjectName(QStringLiteral("outputTabs"));
    m_outputTabs->setDocumentMode(true);
    m_stdout = outputPane(QStringLiteral("stdoutPane"));
    m_stderr = outputPane(QStringLiteral("stderrPane"));
    m_stdout->setAccessibleName(QStringLiteral("標準出力 (stdout)"));
    m_stderr->setAccessibleName(QStringLiteral("標準エラー出力 (stderr)"));
    // showRun picks the tab by number, so standard output has to stay tab 0 and standard error tab
    // 1.
    m_outputTabs->addTab(m_stdout, QStringLiteral("標準出力 (stdout)"));
    m_outputTabs->addTab(m_stderr, QStringLiteral("標準エラー出力 (stderr)"));
    column->addWidget(m_outputTabs);
    return box;
}

// The task's runs, latest first, with the initial run selected when it is still there, else the latest.
void LogDetailDialog::_loadLogs(const std::optional<ExecutionLog>& initial) {
    m_runs = new LogRunListModel(m_provider.logs(), m_task.id, m_provider.liveRun(m_task.id),
                                 m_provider.settings().logRetentionPerTask, this);
    m_runList->setModel(m_runs);
    // The selection model belongs to the model just set, so this connection can only be made after
    // setModel.
    connect(m_runList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { select(current.row()); });
    m_runHeading->setText(QStringLiteral("実行履歴 (%1件)").arg(m_runs->rowCount()));
    m_runPanel->setCurrentIndex(m_runs->rowCount() > 0 ? 0 : 1);
    showChart();

    // Row 0 is the default, or -1 when there are no runs. An initial run still marked running is
    // the live row at 0 when there is one, so it needs no search. Any other is looked up by id,
    // and row 0 stands if it is not found, for example because it is no longer kept.
    int row = m_runs->rowCount() > 0 ? 0 : -1;
    if (initial && !(initial->status == ExecutionStatus::running && m_runs->hasLiveRun())) {
        const int found = m_runs->rowOf(initial->id);
        if (found >= 0)
            row = found;
    }
    // Setting the current index emits currentChanged, which calls select(). An empty list emits
    // nothing, so select(-1) is called directly to bring up the placeholder.
    if (row >= 0)
        m_runList->setCurrentIndex(m_runs->index(row));
    else
        select(-1);
}

void LogDetailDialog::showChart() {
    QList<RunChart::Run> runs;
    for (int row = 0; row < std::min(m_runs->rowCount(), int(RunChart::kMaxRuns)); ++row) {
        const LogRunListModel::Shown& run = m_runs->shown(row);
        runs.append(
            {run.finishedAt ? std::optional(run.startedAt.millisecondsTo(*run.finishedAt)) : std::nullopt,
             run.status});
    }
    m_chart->setRuns(runs);
}

// A negative row means that no run is selected. The page is switched to 0 only after showRun has
// succeeded, and a log that cannot be read leads to the placeholder, so the details of the run
// selected before are not left standing under the new row.
void LogDetailDialog::select(int row) {
    m_selected = row;
    if (row < 0) {
        m_detailPanel->setCurrentIndex(1);
        return;
    }
    try {
        showRun(m_runs->log(row));
        m_detailPanel->setCurrentIndex(0);
    } catch (const std::exception& error) {
        printErr(QStringLiteral("実行ログを読み込めません: ") + errorText(error));
        m_detailPanel->setCurrentIndex(1);
    }
}

void LogDetailDialog::showRun(const ExecutionLog& run) {
    m_detailIcon->setPixmap(Theme::icon(iconNameFor(run.status), 24, iconColorFor(run.status)));
    m_detailIcon->setAccessibleName(runtext::statusName(run.status));
    m_detailHeading->setText(QStringLiteral("実行詳細: ") + runtext::dateTime(run.startedAt));
    m_statusBadge->setText(QStringLiteral("ステータス: ") + runtext::statusName(run.status));
    m_exitCodeBadge->setText(QStringLiteral("終了コード: ") + runtext::exitCode(run.exitCode));
    m_startBadge->setText(QStringLiteral("開始: ") + runtext::timeOfDay(run.startedAt));
    // The same chips serve each run in turn, so visibility is set both ways: a chip hidden for one
    // run has to come back for the next.
    const auto duration = run.durationMilliseconds();
    m_durationBadge->setVisible(duration.has_value());
    if (duration)
        m_durationBadge->setText(QStringLiteral("所要時間: ") + runtext::seconds(*duration) +
                                 QStringLiteral("秒"));
    m_catchUpBadge->setVisible(run.missedFireTime.has_value());
    if (run.missedFireTime) {
        m_catchUpBadge->setText(runtext::catchUpText(*run.missedFireTime));
        m_catchUpBadge->setAccessibleName(m_catchUpBadge->text());
    }

    setPaneText(m_stdout, run.stdout.isEmpty() ? QStringLiteral("（出力なし）") : run.stdout, false);
    // Standard error is red; its placeholder keeps the pane's normal colour.
    setPaneText(m_stderr, run.stderr.isEmpty() ? QStringLiteral("（エラー出力なし）") : run.stderr,
                !run.stderr.isEmpty());
    // A run still going shows what it prints, as a successful one does.
    const bool onOutput = run.status == ExecutionStatus::success || run.status == ExecutionStatus::running;
    // Live updates append to the panes without passing through here, so a tab the person chose
    // stays in front while output arrives.
    m_outputTabs->setCurrentIndex(onOutput ? 0 : 1);
}

// The signal names the task its output belongs to, so chunks of other tasks are dropped, and so is
// output that arrives when the list has no live row.
void LogDetailDialog::appendLiveOutput(const QString& taskId, const QString& chunk, bool isStderr) {
    if (taskId != m_task.id || !m_runs->hasLiveRun())
        return;
    (isStderr ? m_pendingStderr : m_pendingStdout).append(chunk);
    // Chunks are shown together a few times a second: a flood of small ones costs one layout each time.
    if (!m_liveTimer.isActive())
        m_liveTimer.start();
}

// Pending text is taken out before any return, so it is dropped when another row is selected.
// Nothing is lost by that: updateLive has already put the whole run into row 0, and going back
// there shows it through showRun. Were the text kept, it would be appended a second time after
// that.
void LogDetailDialog::showLiveOutput() {
    const std::optional<ExecutionLog> live = m_provider.liveRun(m_task.id);
    const QString out = std::exchange(m_pendingStdout, {});
    const QString err = std::exchange(m_pendingStderr, {});
    if (!live || !m_runs->hasLiveRun())
        return;
    m_runs->updateLive(*live);
    if (m_selected != 0)
        return;
    appendToPane(m_stdout, out, live->stdout, false);
    appendToPane(m_stderr, err, live->stderr, true);
}

// added is what arrived since the last update, all is the whole text the run holds now, with added
// already in it.
void LogDetailDialog::appendToPane(QPlainTextEdit* pane, const QString& added, const QString& all,
                                   bool isStderr) {
    if (added.isEmpty())
        return;
    // Read before the text changes, because new lines raise the maximum and the old position would
    // no longer count as the end.
    QScrollBar* bar = pane->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    // The first output replaces the "no output" text; a pane grown far past what the run keeps starts again
    // from that, so an endless stream costs no more here than in the state holder.
    if (all.size() == added.size() || pane->document()->characterCount() + added.size() > 2 * all.size()) {
        // With all at 1000 characters and a pane count of 1900, adding 150 makes 2050, above 2 *
        // 1000, so the pane is reset to the 1000. From 1800 the sum is 1950 and the new text is
        // simply appended.
        setPaneText(pane, all, isStderr);
    } else {
        // Inserting through a cursor on the document adds only the new text, whereas setPlainText
        // would replace everything and drop the person's selection.
        QTextCursor end(pane->document());
        end.movePosition(QTextCursor::End);
        end.insertText(added);
    }
    // Kept at the end while the person reads there; left alone when they scrolled up.
    if (atEnd)
        bar->setValue(bar->maximum());
}

// The run in progress ended: its row shows the stored run from now on.
void LogDetailDialog::followLiveRun() {
    // Goes on only when the row is still live here but the provider has let the run go. If the
    // stored log is not there yet, nothing changes and the next changed signal tries again.
    if (!m_runs->hasLiveRun() || m_provider.liveRun(m_task.id))
        return;
    const LogList& logs = m_provider.logs();
    // Only the task's first entry is looked at; each path after it returns. With a live start of
    // 10:00:00.000, an entry from 10:00:00.020 gives -20 and is accepted, while one from
    // 09:55:00.000 gives 300000, over the 1000 allowed, and is turned down.
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (logs.entry(i).taskId != m_task.id)
            continue;
        // The executor's start is a moment after the one shown live; an older run is not this one's log.
        if (logs.entry(i).startedAt.millisecondsTo(m_runs->shown(0).startedAt) > 1000)
            return;
        // If reading the log throws, finishLive is not reached. The row stays live, so a later
        // changed signal can try again.
        try {
            m_runs->finishLive(logs.at(i));
        } catch (const std::exception& error) {
            printErr(QStringLiteral("実行ログを読み込めません: ") + errorText(error));
            return;
        }
        // The run now has its final status and times, which the chart has not seen yet.
        showChart();
        // The current row is still 0, so currentChanged does not fire and the details have to be
        // refreshed by hand.
        if (m_selected == 0)
            select(0);
        return;
    }
}

// The dialog may be closed and deleted during the export. taskId is therefore a local copy, which
// stays valid in the coroutine frame, and the dialog and its bar are used afterwards only if both
// guards still hold.
QCoro::Task<> LogDetailDialog::_exportLogs(ExportFormat format) {
    QPointer<LogDetailDialog> self(this);
    QPointer<MessageBar> bar = MessageBar::of(this);
    TaskProvider& provider = m_provider;
    const QString taskId = m_task.id;
    QString path;
    try {
        path = co_await provider.exportLogs(taskId, format);
    } catch (const std::exception& error) {
        if (self && bar)
            bar->showFailure(QStringLiteral("エクスポートに失敗しました: ") + errorText(error));
        co_return;
    }
    if (!self || !bar)
        co_return;
    bar->showSuccess(QStringLiteral("ログをエクスポートしました: ") + path, kExportMessageMs,
                     MessageBar::Action{QStringLiteral("フォルダを開く"), [this, path] {
                                            startDetached(
                                                _openFolder(path),
                                                QStringLiteral("フォルダ起動中にエラーが発生しました: "));
                                        }});
}

// path is taken by value so that the coroutine owns it through the wait; a reference could outlive
// the lambda that passed it.
QCoro::Task<> LogDetailDialog::_openFolder(QString path) {
    QPointer<LogDetailDialog> self(this);
    const bool opened = co_await openFolder(path);
    if (opened || !self)
        co_return;
    // Names the folder, not the file: for /tmp/a/log.csv the message ends in /tmp/a.
    if (MessageBar* bar = MessageBar::of(self))
        bar->showFailure(QStringLiteral("フォルダを開けませんでした: ") + QFileInfo(path).absolutePath());
}

} // namespace orvale
