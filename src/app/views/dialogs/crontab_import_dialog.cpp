/*
 * Shows a crontab as a table of tickable lines and turns the ticked ones into tasks. choose()
 * starts load() detached before it waits for the person's answer, so the dialog can be used or
 * cancelled while the source is read. load() translates the text, compares it with the stored
 * tasks and hands the plan to the model. The model answers a new plan or a changed tick with
 * choiceChanged, from which the summary and the import button are refreshed.
 */
#include "views/dialogs/crontab_import_dialog.h"

#include "services/crontab_import_plan.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/error.h"
#include "views/dialogs/crontab_import_model.h"
#include "views/widgets/data_table.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

namespace orvale {

namespace {

// The values are page indexes of m_body, so their order must match the order in which the
// constructor adds the pages.
enum BodyPage { kProgressPage, kMessagePage, kTablePage };

constexpr int kPreferredWidth = 900;
constexpr int kHeight = 560;

QWidget* progressPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* progress = new QProgressBar(page);
    progress->setObjectName(QStringLiteral("loadingIndicator"));
    // Equal limits of 0 make Qt draw a busy indicator, since a read has no known length.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(200);
    progress->setAccessibleName(QStringLiteral("読み込み中"));
    column->addWidget(progress, 0, Qt::AlignCenter);
    return page;
}

} // namespace

CrontabImportDialog::CrontabImportDialog(QList<Task> stored, QWidget* parent)
    : DialogFrame(QStringLiteral("crontab から取り込む"), parent)
    , m_stored(std::move(stored))
    , m_model(new CrontabImportModel(this)) {
    setObjectName(QStringLiteral("crontabImportDialog"));
    // QWIDGETSIZE_MAX is Qt's value for no limit; a smaller maximum would cap the resize() below.
    setMaximumWidth(QWIDGETSIZE_MAX);
    // The width follows the parent's window within 480 to 900: a window of 800 gives 752, one of
    // 1400 gives 900, and one of 400 still gives 480.
    const int room = parent ? parent->window()->width() - 48 : kPreferredWidth;
    resize(std::clamp(room, 480, kPreferredWidth), kHeight);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildSourceRow());

    m_body = new QStackedWidget(content);
    m_body->addWidget(progressPage(m_body));
    m_message = new QLabel(m_body);
    m_message->setObjectName(QStringLiteral("importMessage"));
    // The message can contain the text of an error, so characters that look like markup must be
    // shown as they are.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_body->addWidget(m_message);
    m_table = new DataTable(m_body);
    m_table->setObjectName(QStringLiteral("importTable"));
    m_table->setAccessibleName(QStringLiteral("取り込む行"));
    m_table->setModel(m_model);
    m_table->setStretchColumns({CrontabImportModel::NameColumn, CrontabImportModel::ExpressionColumn,
                                CrontabImportModel::ReasonColumn});
    m_body->addWidget(m_table);
    column->addWidget(m_body, 1);

    m_summary = new QLabel(content);
    m_summary->setObjectName(QStringLiteral("importSummary"));
    QPalette summaryPalette = m_summary->palette();
    summaryPalette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    m_summary->setPalette(summaryPalette);
    column->addWidget(m_summary);
    setContent(content);

    connect(addAction(QStringLiteral("キャンセル")), &QAbstractButton::clicked, this, &QDialog::reject);
    m_import = addAction(QStringLiteral("取り込む"), MaterialButton::Variant::Filled);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_import->setIconName(QStringLiteral("download"));
    connect(m_import, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_model, &CrontabImportModel::choiceChanged, this, &CrontabImportDialog::updateSummary);
    // No signal has come from the model yet, so this call sets the first state: no tasks and a
    // disabled import button.
    updateSummary();
}

QWidget* CrontabImportDialog::buildSourceRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_sourceLabel = new QLabel(row);
    m_sourceLabel->setObjectName(QStringLiteral("importSource"));
    m_sourceLabel->setTextFormat(Qt::PlainText);
    m_sourceLabel->setWordWrap(true);
    layout->addWidget(m_sourceLabel, 1);
    m_pick = new MaterialButton(QStringLiteral("ファイルを選択…"), MaterialButton::Variant::Outlined, row);
    m_pick->setObjectName(QStringLiteral("chooseFileButton"));
    m_pick->setIconName(QStringLiteral("folder_open"));
    m_pick->setAccessibleName(QStringLiteral("ファイルを選択"));
    connect(m_pick, &QAbstractButton::clicked, this, [this] {
        startDetached(chooseFile(), QStringLiteral("crontab のファイルを選べませんでした: "));
    });
    layout->addWidget(m_pick);
    return row;
}

QCoro::Task<std::optional<CrontabImportDialog::Choice>>
CrontabImportDialog::choose(QWidget* parent, QList<Task> stored, CrontabSource source) {
    QPointer<CrontabImportDialog> dialog = new CrontabImportDialog(std::move(stored), parent);
    // The coroutine runs at once up to its first suspension, so the progress page is already
    // chosen when the wait for the answer begins.
    startDetached(dialog->load(std::move(source)), QStringLiteral("crontab を読み込めませんでした: "));
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    const bool accepted = co_await std::move(answering);
    // An accepted answer is of no use once the dialog has been destroyed with its parent, because
    // the ticks live in its model.
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->choice();
}

QCoro::Task<> CrontabImportDialog::load(CrontabSource source) {
    // The dialog can be closed and destroyed during the read. After the co_await no member may be
    // touched until this pointer has been checked.
    QPointer<CrontabImportDialog> self(this);
    // choice() needs the source's name later. The read itself uses the parameter, which lives in
    // the coroutine's frame and so outlasts the dialog if need be.
    m_source = source;
    // One read at a time: a later one would be overtaken by an earlier that ends last.
    m_loading = true;
    m_pick->setEnabled(false);
    m_sourceLabel->setText(QStringLiteral("読み込み元: ") + source.name());
    // The empty plan drops the lines of the former source and, through choiceChanged, disables the
    // import button, so old lines can't be accepted while the new source is being read.
    m_model->setPlan(CrontabImportPlan({}, {}));
    m_body->setCurrentIndex(kProgressPage);
    QString text;
    QString failure;
    // The error is only noted here, and shown after the check of self, because the message label
    // may be gone by then.
    try {
        text = co_await source.read();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_loading = false;
    m_pick->setEnabled(true);
    if (!failure.isEmpty()) {
        showMessage(QStringLiteral("crontab を読み込めませんでした。\n") + failure);
    } else {
        // The jobs are translated with the system's time zone as the default and matched against
        // m_stored, which lets the plan tell new jobs from those already there.
        const CrontabImportPlan plan(
            CrontabImport::translate(text, QString::fromUtf8(QTimeZone::systemTimeZoneId())), m_stored);
        m_model->setPlan(plan);
        if (plan.rows().isEmpty()) {
            showMessage(QStringLiteral("この crontab にはジョブがありません。"));
        } else {
            // The first line's check box cell becomes current, so the keyboard works on the table
            // without a click.
            m_body->setCurrentIndex(kTablePage);
            m_table->setFocus();
            m_table->setCurrentIndex(m_model->index(0, CrontabImportModel::LineColumn));
        }
    }
    // Sent after a failed or empty read too: it marks the end of loading, not its success.
    emit loaded();
}

QCoro::Task<> CrontabImportDialog::chooseFile() {
    QPointer<CrontabImportDialog> self(this);
    QPointer<QFileDialog> picker = new QFileDialog(this, QStringLiteral("crontab のファイルを選択"));
    picker->setFileMode(QFileDialog::ExistingFile);
    QCoro::Task<bool> answering = DialogFrame::answer(picker);
    const bool picked = co_await std::move(answering);
    // The order matters: both pointers are checked before the picker is asked for its files, as
    // either object may have been destroyed while the picker was open.
    if (!picked || !picker || !self || picker->selectedFiles().isEmpty())
        co_return;
    // Awaited rather than detached, so an exception that leaves load() reaches the handler given
    // where this coroutine was started.
    co_await load(CrontabSource(picker->selectedFiles().constFirst()));
}

void CrontabImportDialog::showMessage(const QString& text) {
    m_message->setText(text);
    m_body->setCurrentIndex(kMessagePage);
}

// Counts tasks, not lines: one ticked line with two new jobs reads as 2. At 0 the button is
// disabled, so the dialog can't be accepted through it with nothing to import.
void CrontabImportDialog::updateSummary() {
    const qsizetype count = m_model->chosenTaskCount();
    m_summary->setText(count == 0 ? QStringLiteral("取り込むタスクはありません。")
                                  : QStringLiteral("%1 件のタスクを取り込みます。").arg(count));
    m_import->setEnabled(count > 0);
}

// Builds the tasks afresh from the current ticks at each call, with the present moment as their
// time. The description names the source loaded last and counts the tasks, not the ticked lines.
CrontabImportDialog::Choice CrontabImportDialog::choice() const {
    const QList<Task> tasks = CrontabImportPlan::tasksOf(m_model->chosenRows(), DateTime::now());
    return {tasks, CrontabImportPlan::description(m_source.name(), tasks.size())};
}

} // namespace orvale
