/*
 * Runs the full-window task editor: a caller awaits open(), the page covers the window, and the
 * answer is a built Task or nothing; storing the task is left to the caller. The constructor
 * copies the options into form members, builds widgets from those members, then runs the show
 * methods, which push the members back out to the widgets, so that order is fixed. Some widgets
 * write to their member on change, while others are read in saveForm(), between validate() and
 * buildTask(). Saving runs through _submit() and ends in finish(), as do Esc, cancel and a
 * rollback. Dialogs and slow work are coroutines that check a QPointer after a wait before
 * touching the page, and m_busy keeps save, Esc and rollback from overlapping.
 */
#include "views/task_edit_screen.h"

#include "providers/task_provider.h"
#include "services/encryption_service.h"
#include "services/scheduler_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/await_task.h"
#include "utils/error.h"
#include "utils/fire_time_text.h"
#include "views/dialogs/ai_command_dialog.h"
#include "views/dialogs/date_time_picker_dialog.h"
#include "views/dialogs/dependency_dialog.h"
#include "views/dialogs/message_dialog.h"
#include "views/dialogs/ssh_profile_management_dialog.h"
#include "views/widgets/card.h"
#include "views/widgets/commit_message_diff_view.h"
#include "views/widgets/cron_input_field.h"
#include "views/widgets/environment_variables_panel.h"
#include "views/widgets/form_field.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_switch.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/segmented_button.h"
#include "views/widgets/switch_row.h"
#include "views/widgets/window_drag_handle.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>

namespace orvale {

namespace {

// Both thresholds are compared with the content width that placeColumns() works out after taking
// off the scroll bar and the margins, so the window has to be somewhat wider than these numbers.
constexpr int kTwoColumnWidth = 700;
constexpr int kHistoryBesideWidth = 850;
// These maximums include the form's own 24-pixel margins: at 1200 the columns share 1152, and at
// 1600 the form and its history share 1552.
constexpr int kFormMaxWidth = 1200;
constexpr int kFormWithHistoryMaxWidth = 1600;
constexpr int kNameMaxLength = 64;
// A blank task proposes a one-off time ten minutes after the page was opened: opened at 12:00, it
// suggests 12:10.
constexpr qint64 kBlankRunAtDelaySeconds = 600;
constexpr int kClockRefreshMs = 30'000;
constexpr int kFolderCheckDelayMs = 300;
const QString kMissingFolderWarning = QStringLiteral("このフォルダはこのコンピューターにありません。");

// Whether a folder is missing on this machine, looked at on a worker thread.
QCoro::Task<bool> folderMissing(QString path) {
    // The lambda owns a copy of the path, so the worker can finish even if this coroutine's frame
    // is gone by then. A path that names a file rather than a folder also counts as missing.
    const auto isFolder = [path] { return QFileInfo(path).isDir(); };
    QFuture<bool> looking = QtConcurrent::run(isFolder);
    const bool found = co_await looking;
    co_return !found;
}

// The command box leaves room at its right for the sparkle button, filled like the text area.
class CommandEdit : public QPlainTextEdit {
public:
    // The right margin lies outside the viewport, where the text area's fill does not reach. It is
    // painted with the Window colour instead, hence the automatic background and fillMargin().
    CommandEdit() {
        setViewportMargins(0, 0, 44, 0);
        setAutoFillBackground(true);
        fillMargin();
    }

protected:
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            fillMargin();
    }

private:
    // setPalette() itself raises a PaletteChange, which leads back here through changeEvent(). The
    // comparison ends that loop: the first pass copies Base into Window, and the second finds them
    // equal and returns.
    void fillMargin() {
        QPalette own = palette();
        if (own.color(QPalette::Window) == own.color(QPalette::Base))
            return;
        own.setColor(QPalette::Window, own.color(QPalette::Base));
        setPalette(own);
    }
};

QLabel* sectionHeader(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionHeader"));
    QFont font = Theme::uiFont();
    // The scaling works on the point size, so a 10 point font becomes 11.5. QFont reports -1 for a
    // font sized in pixels, so Theme::uiFont() has to be sized in points.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* mutedLabel(const QString& text) {
    auto* label = new QLabel(text);
    // Commit authors and dates are shown through this label too, so the text is taken literally
    // and markup in it is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::scheme().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

QString ruleLabel(DependencyRule rule) {
    // There is no default branch, so a compiler with the matching warning on can point out a newly
    // added rule. A value outside these three falls through to an empty string.
    switch (rule) {
    case DependencyRule::success:
        return QStringLiteral("成功時に実行");
    case DependencyRule::failed:
        return QStringLiteral("失敗時に実行（リカバリ）");
    case DependencyRule::completed:
        return QStringLiteral("完了時に実行（成否不問）");
    }
    return QString();
}

// The text of an optional field: trimmed, and none when nothing is left.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    // For example "  a " gives "a", while "   " gives none, the same as a field that was not set.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// A whole number as the retry fields read it; nothing for a text that is not one.
std::optional<qint64> integerOf(const QString& text) {
    bool ok = false;
    // " 12 " gives 12, while an empty text, "1.5" or a number beyond 64 bits gives nothing. "-3"
    // is read as -3, so the sign is left for validate() to check.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Works on the instant in microseconds, so 600 seconds add 600,000,000. The calculation is
// therefore independent of how the time is written out.
DateTime plusSeconds(const DateTime& time, qint64 seconds) {
    return DateTime::fromInstantMicros(time.toInstantMicros() + seconds * 1'000'000);
}

} // namespace

// Shows the editor over the window and waits for its answer. Nothing comes back after a cancel, a
// confirmed Esc or a successful rollback alike, so the caller cannot tell these apart by the
// result.
QCoro::Task<std::optional<Task>> TaskEditScreen::open(QWidget& window, TaskProvider& provider,
                                                      TaskEditOptions options) {
    // Lives as long as the window that shows it; only the page itself ends the wait.
    QPointer<TaskEditScreen> screen = new TaskEditScreen(window, provider, std::move(options));
    screen->show();
    screen->m_nameEdit->setFocus();
    co_await qCoro(screen.data(), &TaskEditScreen::finished);
    // The window may have destroyed the page during the wait, and then there is no result to read.
    if (!screen)
        co_return std::nullopt;
    std::optional<Task> result = screen->result();
    // Deletion is put off because this code may be running inside the page's own emit in finish();
    // deleting at once would pull the object from under it.
    screen->deleteLater();
    co_return result;
}

// The initialisers build on one another: m_openedAt calls m_now, and m_isEditMode reads m_options
// after the move, so the class has to declare those members in that order. A clone or a recipe
// does carry a task but is not edit mode, which is why it later gets a new id and no history.
TaskEditScreen::TaskEditScreen(QWidget& window, TaskProvider& provider, TaskEditOptions options, Now now)
    : OverlayPage(&window)
    , m_provider(provider)
    , m_options(std::move(options))
    , m_now(std::move(now))
    , m_openedAt(m_now())
    , m_isEditMode(m_options.task && !m_options.isClone && !m_options.isFromRecipe)
    , m_existingTasks(provider.tasks()) {
    setObjectName(QStringLiteral("taskEditScreen"));
    // Must come before the builders, which take the starting text and state of their widgets from
    // the members filled here.
    fillFromOptions();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildTitleBar());

    m_left = buildBasicInfo();
    m_right = new QWidget;
    auto* rightColumn = new QVBoxLayout(m_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(24);
    for (QWidget* part :
         {buildSchedule(), buildNotification(), buildEnvironment(), buildAdvanced(), buildRetry()})
        rightColumn->addWidget(part);
    rightColumn->addStretch(1);

    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("taskEditForm"));
    auto* columns = new QBoxLayout(QBoxLayout::LeftToRight);
    columns->setSpacing(32);
    columns->addWidget(m_left, 1, Qt::AlignTop);
    columns->addWidget(m_right, 1, Qt::AlignTop);
    // placeColumns() finds these layouts by position and casts them: the layout of m_form must
    // stay a QBoxLayout, and its item 0 must stay the columns layout. The stretches of 2 and 1
    // match the two thirds that it reckons for the form.
    auto* formAndHistory = new QBoxLayout(QBoxLayout::LeftToRight, m_form);
    formAndHistory->setContentsMargins(24, 24, 24, 24);
    formAndHistory->setSpacing(32);
    formAndHistory->addLayout(columns, 2);
    m_historyPanel = _buildHistorySection();
    formAndHistory->addWidget(m_historyPanel, 1);

    auto* body = new QWidget;
    auto* centred = new QHBoxLayout(body);
    centred->setContentsMargins(0, 0, 0, 0);
    // The form has the stretch and takes the full width until it reaches its maximum. After that
    // the two spacers share what is left, which centres it.
    centred->addStretch(0);
    centred->addWidget(m_form, 1);
    centred->addStretch(0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("taskEditScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Sideways scrolling is not needed, since placeColumns() stacks the columns when the page gets
    // narrow.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form scrolls to the focused control; the area itself is no stop for Tab.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(body);
    page->addWidget(m_scroll, 1);
    page->addWidget(buildBottomBar());

    auto* save = new QShortcut(QKeySequence::Save, this);
    // The save key works while the focus is somewhere inside the page, so it does not fire for a
    // dialog window or for other parts of the application.
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] { run(_submit()); });

    m_clockTimer.setInterval(kClockRefreshMs);
    connect(&m_clockTimer, &QTimer::timeout, this, &TaskEditScreen::showRunAt);
    m_clockTimer.start();

    // The folder is looked at a moment after typing stops, off this thread: a slow mount must not stall the
    // page.
    m_folderCheckTimer.setSingleShot(true);
    m_folderCheckTimer.setInterval(kFolderCheckDelayMs);
    connect(&m_folderCheckTimer, &QTimer::timeout, this, [this] { run(_showWorkingDirWarning()); });
    // Starting a running timer begins its interval anew, so a burst of typing leads to one check,
    // 300 ms after the last change.
    connect(m_workingDirEdit, &QLineEdit::textChanged, &m_folderCheckTimer, qOverload<>(&QTimer::start));

    // These calls reach widgets from several builders, such as the address fields and the run time
    // labels, so they wait until everything has been built.
    showRunTarget();
    showScheduleType();
    showNotifyMethod();
    showSshProfiles();
    showDependencies();
    showHistory();
    // Taken last, once the widgets hold their starting values: leave() compares against this list,
    // and whatever differs from it afterwards counts as an unsaved change.
    m_startSnapshot = formSnapshot();

    // Only edit mode has a stored task whose id can be looked up. The zero timer starts the load
    // from the event loop, after the constructor has returned, and naming this as context drops
    // the call if the page is destroyed first.
    if (m_isEditMode)
        QTimer::singleShot(0, this, [this] { run(_loadHistory()); });
}

TaskEditScreen::~TaskEditScreen() = default;

void TaskEditScreen::fillFromOptions() {
    const std::optional<Task>& task = m_options.task;
    // Each row ties a Task member to the notify methods that show its field, its caption and its
    // object name. Building, showing, saving, the snapshot and buildTask() loop over this table,
    // so a further kind of address needs a row here and no code elsewhere on the page. It is
    // filled before the early return because a blank task needs it as well.
    m_credentials = {
        {&Task::slackWebhookUrl,
         {NotifyMethod::slack, NotifyMethod::both},
         QStringLiteral("タスク専用 Slack Webhook URL (任意)"),
         QStringLiteral("slackWebhookUrl")},
        {&Task::discordWebhookUrl,
         {NotifyMethod::discord, NotifyMethod::bothDiscord},
         QStringLiteral("タスク専用 Discord Webhook URL (任意)"),
         QStringLiteral("discordWebhookUrl")},
        {&Task::lineNotifyToken,
         {NotifyMethod::line, NotifyMethod::bothLine},
         QStringLiteral("タスク専用 LINE Notify トークン (任意)"),
         QStringLiteral("lineNotifyToken")},
        {&Task::customWebhookUrl,
         {NotifyMethod::webhook, NotifyMethod::bothWebhook},
         QStringLiteral("タスク専用 汎用Webhook URL (任意)"),
         QStringLiteral("customWebhookUrl")},
    };
    // A blank task starts with a cron expression that fires every minute and with a proposed
    // one-off time, so either schedule choice has a value to begin with. Members not set here keep
    // the defaults of the class.
    if (!task) {
        m_cronExpression = QStringLiteral("* * * * *");
        m_runAt = plusSeconds(m_openedAt, kBlankRunAtDelaySeconds);
        m_notifyMethod = m_options.defaultNotifyMethod.value_or(NotifyMethod::system);
        return;
    }
    m_name = task->name;
    // The suffix marks a plain clone. A recipe keeps its name even when the clone flag is set as
    // well.
    if (m_options.isClone && !m_options.isFromRecipe)
        m_name += QStringLiteral("_copy");
    m_command = task->command;
    m_workingDir = task->workingDir;
    m_scheduleType = task->scheduleType;
    m_cronExpression = task->cronExpression;
    m_runAt = task->runAt;
    m_notifyMethod = task->notifyMethod;
    // The fields work with readable text while the page is open; credentialValue() turns it back
    // into the stored form when the task is built.
    for (Credential& credential : m_credentials) {
        const std::optional<QString>& stored = (*task).*credential.field;
        if (stored)
            credential.value = EncryptionService::decryptOrPlain(*stored);
    }
    m_customNotificationTitle = task->customNotificationTitle;
    m_customNotificationBody = task->customNotificationBody;
    m_tags = task->tags;
    m_retryCount = task->retryCount;
    m_retryInterval = task->retryInterval;
    m_dependencies = task->dependencies;
    m_runTarget = task->runTarget;
    m_sshProfileId = task->sshProfileId;
    m_catchUpMissed = task->catchUpMissed;
    m_requireAcPower = task->requireAcPower;
    m_requireNetwork = task->requireNetwork;
}

QWidget* TaskEditScreen::buildTitleBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("taskEditTitleBar"));
    bar->setFixedHeight(40);
    bar->setAutoFillBackground(true);
    new WindowDragHandle(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(Theme::icon(QStringLiteral("edit"), 18, Theme::scheme().primary));
    // Mouse presses pass through the icon, and through the title below, to the bar underneath, so
    // a drag can begin on them too.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title =
        new QLabel(m_isEditMode ? QStringLiteral("タスク設定の編集") : QStringLiteral("タスク設定の作成"));
    title->setObjectName(QStringLiteral("taskEditTitle"));
    QFont font = Theme::uiFont();
    font.setBold(true);
    title->setFont(font);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    // The toggle exists in edit mode alone, which is why showHistory() tests the pointer before
    // using it.
    if (m_isEditMode) {
        m_historyToggle = new MaterialButton({}, MaterialButton::Variant::Text);
        m_historyToggle->setObjectName(QStringLiteral("historyToggle"));
        m_historyToggle->setIconName(QStringLiteral("history"));
        connect(m_historyToggle, &QAbstractButton::clicked, this, [this] {
            m_showHistory = !m_showHistory;
            showHistory();
        });
        row->addWidget(m_historyToggle);
    }
    return bar;
}

// The box and its children are created without a parent. Adding a widget to a layout hands it to
// the widget that carries the layout, so ownership falls into place as the page is put together.
QWidget* TaskEditScreen::section(const QString& header, const QList<QWidget*>& children) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionHeader(header));
    for (QWidget* child : children)
        column->addWidget(child);
    return box;
}

QWidget* TaskEditScreen::buildBasicInfo() {
    m_nameEdit = new QLineEdit(m_name);
    m_nameEdit->setObjectName(QStringLiteral("taskName"));
    // The limit also cuts text that is already there: a 62-character name with "_copy" added is 67
    // long and is shortened to 64 here.
    m_nameEdit->setMaxLength(kNameMaxLength);
    m_nameEdit->setPlaceholderText(QStringLiteral("例: Daily DB Backup"));
    m_nameField = new FormField(QStringLiteral("タスク名 (必須)"), m_nameEdit);
    // Shows for example "15/64". The size counts UTF-16 units, as the length limit does, so an
    // emoji can take two. The direct call below covers the starting text, which raises no signal
    // after the connection.
    const auto count = [this] {
        m_nameField->setHint(QStringLiteral("%1/%2").arg(m_nameEdit->text().size()).arg(kNameMaxLength));
    };
    connect(m_nameEdit, &QLineEdit::textChanged, this, count);
    count();

    auto* target = new QWidget;
    auto* targetColumn = new QVBoxLayout(target);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    auto* targetCaption = mutedLabel(QStringLiteral("実行先"));
    m_runTargetToggle = new SegmentedButton;
    m_runTargetToggle->setObjectName(QStringLiteral("runTarget"));
    m_runTargetToggle->setAccessibleName(QStringLiteral("実行先"));
    m_runTargetToggle->addSegment(QStringLiteral("ローカル"), QStringLiteral("laptop"));
    m_runTargetToggle->addSegment(QStringLiteral("リモートSSH"), QStringLiteral("lan"));
    // Segment 0 stands for local and 1 for ssh. showRunTarget() maps them back the same way, so
    // the order of the addSegment() calls matters.
    connect(m_runTargetToggle, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        m_runTarget = index == 0 ? QStringLiteral("local") : QStringLiteral("ssh");
        showRunTarget();
    });
    targetColumn->addWidget(targetCaption);
    targetColumn->addWidget(m_runTargetToggle, 0, Qt::AlignLeft);

    m_sshRow = new QWidget;
    auto* sshLine = new QHBoxLayout(m_sshRow);
    sshLine->setContentsMargins(0, 0, 0, 0);
    m_sshProfile = new QComboBox;
    m_sshProfile->setObjectName(QStringLiteral("sshProfile"));
    m_sshProfile->setPlaceholderText(QStringLiteral("接続先ホストを選択"));
    // activated comes from a choice made by the person and not from code. Refilling the menu in
    // showSshProfiles() therefore does not overwrite the chosen profile.
    connect(m_sshProfile, &QComboBox::activated, this,
            [this](int index) { m_sshProfileId = m_sshProfile->itemData(index).toString(); });
    m_sshField = new FormField(QStringLiteral("SSH接続プロファイル (必須)"), m_sshProfile);
    auto* manage = new MaterialButton(QStringLiteral("管理"), MaterialButton::Variant::Tonal);
    manage->setObjectName(QStringLiteral("manageSshProfiles"));
    manage->setIconName(QStringLiteral("settings"));
    connect(manage, &QAbstractButton::clicked, this, [this] { run(_showSshProfileManagementDialog()); });
    sshLine->addWidget(m_sshField, 1);
    sshLine->addWidget(manage, 0, Qt::AlignVCenter);

    m_commandEdit = new CommandEdit;
    m_commandEdit->setObjectName(QStringLiteral("command"));
    m_commandEdit->setPlainText(m_command);
    m_commandEdit->setFont(Theme::monospaceFont());
    m_commandEdit->setPlaceholderText(QStringLiteral("例: bash ~/scripts/backup.sh"));
    // Tab moves on to the next field instead of typing a tab into the command.
    m_commandEdit->setTabChangesFocus(true);
    const int line = QFontMetrics(m_commandEdit->font()).lineSpacing();
    // The box grows with the command between three and eight lines: one line still gets the height
    // of three, and twenty lines get eight and scroll. Blocks are the lines as typed, so a long
    // wrapped line counts once.
    const auto fit = [this, line] {
        const int lines = std::clamp(m_commandEdit->document()->blockCount(), 3, 8);
        m_commandEdit->setFixedHeight(lines * line + 16);
    };
    connect(m_commandEdit, &QPlainTextEdit::textChanged, this, fit);
    fit();
    auto* generate = new MaterialButton({}, MaterialButton::Variant::Text, m_commandEdit);
    generate->setObjectName(QStringLiteral("generateCommand"));
    generate->setIconName(QStringLiteral("auto_awesome"));
    generate->setToolTip(QStringLiteral("AIでコマンドを自動生成"));
    generate->setAccessibleName(QStringLiteral("AIでコマンドを自動生成"));
    connect(generate, &QAbstractButton::clicked, this, [this] { run(_showAiCommandGenerator()); });
    // Installed after the button has been created, because eventFilter() looks the button up on
    // each resize of the box and relies on finding it. The button sits in no layout and depends on
    // that filter for its place.
    m_commandEdit->installEventFilter(this);
    m_commandField = new FormField(QStringLiteral("実行コマンド (必須)"), m_commandEdit);

    m_workingDirEdit = new QLineEdit(m_workingDir.value_or(QString()));
    m_workingDirEdit->setObjectName(QStringLiteral("workingDir"));
    m_workingDirEdit->setPlaceholderText(QStringLiteral("例: /home/user/project"));
    m_workingDirField =
        new FormField(QStringLiteral("作業ディレクトリ (省略時: ホームディレクトリ)"), m_workingDirEdit);

    // Joined with commas for editing; saveForm() splits on commas again, so a comma cannot be part
    // of a tag.
    m_tagsEdit = new QLineEdit(m_tags.join(QStringLiteral(", ")));
    m_tagsEdit->setObjectName(QStringLiteral("tags"));
    m_tagsEdit->setPlaceholderText(QStringLiteral("例: db, backup, deploy"));
    auto* tagsField = new FormField(QStringLiteral("タグ (コンマ区切りで入力)"), m_tagsEdit);

    QWidget* box = section(QStringLiteral("基本情報"),
                           {m_nameField, target, m_sshRow, m_commandField, m_workingDirField, tagsField});
    // The cast relies on section() giving its box a QVBoxLayout. The stretch takes up spare height
    // and keeps the fields at the top.
    static_cast<QVBoxLayout*>(box->layout())->addStretch(1);
    return box;
}

QWidget* TaskEditScreen::buildSchedule() {
    auto* choices = new QWidget;
    auto* choiceRow = new QHBoxLayout(choices);
    choiceRow->setContentsMargins(0, 0, 0, 0);
    // The two radio buttons exclude each other because they share the parent widget, so they have
    // to stay in the same row widget.
    m_cronChoice = new QRadioButton(QStringLiteral("Cron"));
    m_cronChoice->setObjectName(QStringLiteral("scheduleCron"));
    m_onceChoice = new QRadioButton(QStringLiteral("一度だけ実行 (Once)"));
    m_onceChoice->setObjectName(QStringLiteral("scheduleOnce"));
    choiceRow->addWidget(m_cronChoice);
    choiceRow->addWidget(m_onceChoice);
    choiceRow->addStretch(1);
    // Toggled, not clicked: a screen reader toggles without a click.
    connect(m_cronChoice, &QRadioButton::toggled, this, [this](bool checked) {
        // Checking one button unchecks the other, so a change emits toggled on both and the
        // unchecked one is ignored. The second test stops the setChecked() calls in
        // showScheduleType() from coming back in here, which would otherwise build another cron
        // field while the page is being set up.
        if (!checked || m_scheduleType == ScheduleType::cron)
            return;
        m_scheduleType = ScheduleType::cron;
        createCronField();
        showScheduleType();
    });
    connect(m_onceChoice, &QRadioButton::toggled, this, [this](bool checked) {
        if (!checked || m_scheduleType == ScheduleType::once)
            return;
        m_scheduleType = ScheduleType::once;
        showScheduleType();
    });

    m_onceRow = new QWidget;
    m_onceRow->setObjectName(QStringLiteral("onceRow"));
    auto* onceColumn = new QVBoxLayout(m_onceRow);
    onceColumn->setContentsMargins(0, 0, 0, 0);
    auto* onceLine = new QHBoxLayout;
    auto* eventIcon = new QLabel;
    eventIcon->setPixmap(Theme::icon(QStringLiteral("event"), 20, Theme::scheme().onSurfaceVariant));
    m_runAtText = new QLabel;
    m_runAtText->setObjectName(QStringLiteral("runAtText"));
    auto* pick = new MaterialButton(QStringLiteral("設定する"), MaterialButton::Variant::Tonal);
    pick->setObjectName(QStringLiteral("pickRunAt"));
    connect(pick, &QAbstractButton::clicked, this, [this] { run(_pickDateTime()); });
    onceLine->addWidget(eventIcon);
    onceLine->addWidget(m_runAtText, 1);
    onceLine->addWidget(pick);
    onceColumn->addLayout(onceLine);
    m_runAtLeft = mutedLabel(QString());
    m_runAtLeft->setObjectName(QStringLiteral("runAtTimeLeft"));
    onceColumn->addWidget(m_runAtLeft);

    m_catchUpSwitch = formSwitch(QStringLiteral("catchUpSwitch"), &TaskEditScreen::m_catchUpMissed);
    m_catchUpRow = new SwitchRow(
        QStringLiteral("見逃した実行を後から実行"),
        QStringLiteral("スリープ中や停止中に予定時刻を過ぎたとき、起動・復帰の後に1回だけ実行します"),
        m_catchUpSwitch);
    m_catchUpRow->setObjectName(QStringLiteral("catchUpRow"));

    auto* body = new QWidget;
    m_scheduleBody = new QVBoxLayout(body);
    m_scheduleBody->setContentsMargins(0, 0, 0, 0);
    m_scheduleBody->addWidget(m_onceRow);
    m_scheduleBody->addWidget(m_catchUpRow);
    // For a one-off task the cron field is not made until cron is chosen, so m_cronField can be
    // null, and showScheduleType() and _confirmDoubtfulSave() test for that.
    if (m_scheduleType == ScheduleType::cron)
        createCronField();
    return section(QStringLiteral("スケジュール設定"), {choices, body});
}

// A new field each time cron is chosen, starting from the expression the form holds.
void TaskEditScreen::createCronField() {
    // Deleting the old field also takes it out of the layout, and deleting null on the first call
    // does nothing. Immediate deletion works because the call comes from the schedule choice or
    // the constructor, not from the field itself.
    delete m_cronField;
    // The callback keeps the expression and its verdict in members, so _submit() and buildTask()
    // read those without asking the widget.
    m_cronField = new CronInputField(m_cronExpression, [this](const QString& expression, bool valid) {
        m_cronExpression = expression;
        m_isCronValid = valid;
    });
    // Index 0 puts the field above the one-off row and the catch-up row, whichever of them is
    // showing.
    m_scheduleBody->insertWidget(0, m_cronField);
    // A field made after the page joins the end of the Tab order; it belongs right after the schedule choice.
    QList<QWidget*> block;
    // The focus chain is a ring, so the walk ends on coming back to this page. The field's stops
    // are collected first because setTabOrder() rearranges the very chain that is being walked.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (m_cronField->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            block.append(w);
    // setTabOrder() puts its second widget right after its first. Moving previous along keeps the
    // field's inner order: with stops A and B the result is the one-off choice, A, B.
    QWidget* previous = m_onceChoice;
    for (QWidget* w : std::as_const(block)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QWidget* TaskEditScreen::buildNotification() {
    m_notifyMenu = new QComboBox;
    m_notifyMenu->setObjectName(QStringLiteral("notifyMethod"));
    m_notifyMenu->setAccessibleName(QStringLiteral("通知方法"));
    // Each item carries its enum value as data, so the lookups by findData() and itemData() do not
    // depend on the position in the menu.
    for (NotifyMethod method : allMembers<NotifyMethod>())
        m_notifyMenu->addItem(notifyMethodLabel(method), static_cast<int>(method));
    connect(m_notifyMenu, &QComboBox::activated, this, [this](int index) {
        m_notifyMethod = static_cast<NotifyMethod>(m_notifyMenu->itemData(index).toInt());
        showNotifyMethod();
    });
    QList<QWidget*> children{m_notifyMenu};
    // Taken by reference because the widget pointers are stored in the table rows for later. These
    // edits have no change handler: their text reaches credential.value in saveForm(), which is
    // what lets showNotifyMethod() drop text typed into a field that gets hidden.
    for (Credential& credential : m_credentials) {
        credential.edit = new QLineEdit(credential.value.value_or(QString()));
        credential.edit->setObjectName(credential.objectName);
        credential.edit->setFont(Theme::monospaceFont());
        credential.edit->setPlaceholderText(QStringLiteral("空欄の場合はグローバル設定を使用します"));
        credential.box = new FormField(credential.caption, credential.edit);
        children.append(credential.box);
    }
    m_titleEdit = new QLineEdit(m_customNotificationTitle.value_or(QString()));
    m_titleEdit->setObjectName(QStringLiteral("customNotificationTitle"));
    m_titleEdit->setPlaceholderText(QStringLiteral("例: [バックアップ]"));
    connect(m_titleEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_customNotificationTitle = text; });
    m_titleField = new FormField(QStringLiteral("カスタム通知タイトル (任意)"), m_titleEdit);
    m_bodyEdit = new QPlainTextEdit(m_customNotificationBody.value_or(QString()));
    m_bodyEdit->setObjectName(QStringLiteral("customNotificationBody"));
    m_bodyEdit->setTabChangesFocus(true);
    m_bodyEdit->setPlaceholderText(
        QStringLiteral("例: DB同期は正常に完了しました。（実行結果は自動で追加されます）"));
    m_bodyEdit->setFixedHeight(3 * QFontMetrics(m_bodyEdit->font()).lineSpacing() + 16);
    connect(m_bodyEdit, &QPlainTextEdit::textChanged, this,
            [this] { m_customNotificationBody = m_bodyEdit->toPlainText(); });
    m_bodyField = new FormField(QStringLiteral("カスタム通知本文 (任意)"), m_bodyEdit);
    children.append({m_titleField, m_bodyField});
    return section(QStringLiteral("通知設定"), children);
}

QWidget* TaskEditScreen::buildEnvironment() {
    m_envPanel = new EnvironmentVariablesPanel(QStringLiteral("変数名 (例: MY_API_KEY)"));
    // The panel alone holds the variables while the page is open. There is no form member for
    // them, so buildTask() and formSnapshot() ask the panel directly.
    m_envPanel->setVariables(m_options.task ? m_options.task->encryptedEnv.list() : StringMap{});
    return section(QStringLiteral("安全な環境変数設定"), {m_envPanel});
}

QWidget* TaskEditScreen::buildAdvanced() {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("dependencyPanel"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(QStringLiteral("先行タスク（依存関係）の定義"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    // A layout of its own, so showDependencies() can empty and refill the rows while the title
    // above and the add button below stay in place.
    m_dependencyRows = new QVBoxLayout;
    column->addLayout(m_dependencyRows);
    auto* add = new MaterialButton(QStringLiteral("先行タスクを追加"), MaterialButton::Variant::Text);
    add->setObjectName(QStringLiteral("addDependency"));
    add->setIconName(QStringLiteral("add_link"));
    connect(add, &QAbstractButton::clicked, this, [this] { run(_showAddDependencyDialog()); });
    column->addWidget(add, 0, Qt::AlignLeft);
    m_acPowerSwitch = formSwitch(QStringLiteral("acPowerSwitch"), &TaskEditScreen::m_requireAcPower);
    m_networkSwitch = formSwitch(QStringLiteral("networkSwitch"), &TaskEditScreen::m_requireNetwork);
    const QString manualNote =
        QStringLiteral("満たさないときは実行せず「スキップ」として記録します (手動実行は対象外)");
    return section(
        QStringLiteral("高度なタスク実行制御"),
        {card, new SwitchRow(QStringLiteral("AC電源接続時のみ実行"), manualNote, m_acPowerSwitch),
         new SwitchRow(QStringLiteral("ネットワーク接続時のみ実行"), manualNote, m_networkSwitch)});
}

// A switch that holds one on/off value of the form; toggled, so a screen reader's toggle counts too.
MaterialSwitch* TaskEditScreen::formSwitch(const QString& objectName, bool TaskEditScreen::*value) {
    auto* toggle = new MaterialSwitch;
    toggle->setObjectName(objectName);
    // The starting state is set before the signal is connected, so it does not come back as a
    // change.
    toggle->setChecked(this->*value);
    connect(toggle, &QAbstractButton::toggled, this, [this, value](bool on) { this->*value = on; });
    return toggle;
}

// The member pointer lets one handler serve both retry values. The digits hint steers on-screen
// keyboards but rejects nothing typed, so validate() still has to check the text.
QLineEdit* TaskEditScreen::retryField(const QString& objectName, qint64 TaskEditScreen::*value) {
    auto* edit = new QLineEdit(QString::number(this->*value));
    edit->setObjectName(objectName);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // An emptied field keeps the last value; a text that is no number counts as 0 until validated.
    connect(edit, &QLineEdit::textChanged, this, [this, value](const QString& text) {
        if (!text.isEmpty())
            this->*value = integerOf(text).value_or(0);
    });
    return edit;
}

QWidget* TaskEditScreen::buildRetry() {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    m_retryCountEdit = retryField(QStringLiteral("retryCount"), &TaskEditScreen::m_retryCount);
    m_retryCountEdit->setPlaceholderText(QStringLiteral("例: 3"));
    m_retryCountField = new FormField(QStringLiteral("最大リトライ回数"), m_retryCountEdit);
    m_retryIntervalEdit = retryField(QStringLiteral("retryInterval"), &TaskEditScreen::m_retryInterval);
    m_retryIntervalEdit->setPlaceholderText(QStringLiteral("例: 10"));
    m_retryIntervalField = new FormField(QStringLiteral("リトライ間隔 (秒)"), m_retryIntervalEdit);
    // Aligned to the top so the two inputs stay level when one field grows taller than the other.
    line->addWidget(m_retryCountField, 1, Qt::AlignTop);
    line->addWidget(m_retryIntervalField, 1, Qt::AlignTop);
    return section(QStringLiteral("リトライ設定"), {row});
}

QWidget* TaskEditScreen::buildBottomBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("taskEditBottomBar"));
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->addStretch(1);
    auto* cancel = new MaterialButton(QStringLiteral("キャンセル"), MaterialButton::Variant::Outlined);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel closes at once, with or without changes. The question about unsaved changes belongs
    // to leave(), which Esc uses.
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    auto* save = new MaterialButton(m_isEditMode ? QStringLiteral("更新する") : QStringLiteral("作成する"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setIconName(QStringLiteral("save"));
    connect(save, &QAbstractButton::clicked, this, [this] { run(_submit()); });
    row->addWidget(cancel);
    row->addWidget(save);
    return bar;
}

// Built outside edit mode too and merely hidden there, so showHistory() and placeColumns() can
// rely on the panel, its divider and its row layout.
QWidget* TaskEditScreen::_buildHistorySection() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("historySection"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("historyDivider"));
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(sectionHeader(QStringLiteral("バージョンリビジョン履歴")));
    m_historyRows = new QVBoxLayout;
    column->addLayout(m_historyRows);
    column->addStretch(1);
    return panel;
}

// A signal handler cannot await, so it hands its coroutine over here together with the text that
// marks a failure as coming from the editor.
void TaskEditScreen::run(QCoro::Task<> task) {
    orvale::startDetached(std::move(task), QStringLiteral("The task editor failed: "));
}

// Two columns from 700 wide, the history beside the form from 850.
void TaskEditScreen::placeColumns() {
    const bool history = m_isEditMode && m_showHistory;
    m_form->setMaximumWidth(history ? kFormWithHistoryMaxWidth : kFormMaxWidth);
    // The page's own width: the scroll area's viewport follows only when the layout has run.
    const int width =
        std::min(this->width() - m_scroll->verticalScrollBar()->sizeHint().width(), m_form->maximumWidth()) -
        48;
    // The 48 taken off above is the form's left and right margin. With a 16-pixel scroll bar, a
    // page 1000 wide leaves 936, enough to put a visible history beside the form; a page 900 wide
    // leaves 836, and the history goes below.
    const bool historyBeside = history && width >= kHistoryBesideWidth;
    auto* outer = static_cast<QBoxLayout*>(m_form->layout());
    outer->setDirection(historyBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_historyPanel->findChild<QFrame*>(QStringLiteral("historyDivider"))->setVisible(!historyBeside);
    // The history takes a third when it is beside the form. At 936 the form gets 624 and falls
    // back to one column, although without the history the full 936 would hold two; 1050 is the
    // first width that gives 700 and two columns next to the history.
    const int formWidth = historyBeside ? width * 2 / 3 : width;
    auto* columns = static_cast<QBoxLayout*>(outer->itemAt(0)->layout());
    columns->setDirection(formWidth >= kTwoColumnWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TaskEditScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeColumns();
}

bool TaskEditScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_commandEdit && event->type() == QEvent::Resize) {
        // Keeps the button 4 pixels from the top right corner of the box, inside the margin left
        // for it: in a box 600 wide, a 36-pixel button goes to x 560. The event is still passed
        // on, since this is only a reaction to the resize.
        auto* generate = m_commandEdit->findChild<MaterialButton*>(QStringLiteral("generateCommand"));
        generate->move(m_commandEdit->width() - generate->width() - 4, 4);
    }
    return OverlayPage::eventFilter(watched, event);
}

void TaskEditScreen::keyPressEvent(QKeyEvent* event) {
    // Returning here leaves the event accepted, so Esc does not travel on to the window behind the
    // page.
    if (event->key() == Qt::Key_Escape) {
        run(leave());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskEditScreen::showRunTarget() {
    // Whatever is not "ssh" counts as local, here and in the other tests of the run target.
    const bool ssh = m_runTarget == u"ssh";
    m_runTargetToggle->setCurrentIndex(ssh ? 1 : 0);
    m_sshRow->setVisible(ssh);
    m_workingDirField->setVisible(!ssh);
    // The warning depends on the target as well as on the text, so a switch asks for a new check:
    // ssh clears it, and local may bring it back. In the constructor this also gives a stored
    // folder its first check.
    m_folderCheckTimer.start();
}

// Only a local run needs the folder on this machine.
QCoro::Task<> TaskEditScreen::_showWorkingDirWarning() {
    QPointer<TaskEditScreen> self(this);
    const QString path = m_workingDirEdit->text().trimmed();
    bool missing = false;
    // An ssh target or an empty path skips the lookup and leaves missing false, so the line at the
    // end clears an older warning.
    if (m_runTarget != u"ssh" && !path.isEmpty())
        missing = co_await folderMissing(path);
    // The text may have changed while the worker was looking. An answer for the old path is
    // dropped, and the timer restarted by that typing brings one for the new path.
    if (!self || m_workingDirEdit->text().trimmed() != path)
        co_return;
    m_workingDirField->setError(missing ? kMissingFolderWarning : QString());
}

// Brings the choice and the rows in line with m_scheduleType, which must be set beforehand:
// setChecked() sets off the toggled handlers, and they return early because the type already
// matches.
void TaskEditScreen::showScheduleType() {
    const bool cron = m_scheduleType == ScheduleType::cron;
    m_cronChoice->setChecked(cron);
    m_onceChoice->setChecked(!cron);
    if (m_cronField)
        m_cronField->setVisible(cron);
    m_onceRow->setVisible(!cron);
    m_catchUpRow->setVisible(cron);
    showRunAt();
}

// The chosen time, and how long until it comes: the page may stay open while it passes.
void TaskEditScreen::showRunAt() {
    // A stored cron task may carry no one-off time, so the text has to cope with none being set.
    if (!m_runAt) {
        m_runAtText->setText(QStringLiteral("実行日時: 未設定"));
        m_runAtLeft->hide();
        return;
    }
    // The first 16 characters reach to the minute: "2030-01-05T09:30:00" is shown as "2030-01-05
    // 09:30".
    m_runAtText->setText(QStringLiteral("実行日時: ") + m_runAt->toIsoString().left(16).replace(u'T', u' '));
    m_runAtLeft->setText(fire_time_text::timeLeft(m_now(), *m_runAt));
    m_runAtLeft->show();
}

// A hidden address field drops what was typed into it; its form value stays as it was.
void TaskEditScreen::showNotifyMethod() {
    m_notifyMenu->setCurrentIndex(m_notifyMenu->findData(static_cast<int>(m_notifyMethod)));
    for (Credential& credential : m_credentials) {
        const bool shown = credential.shownFor.contains(m_notifyMethod);
        if (!shown)
            credential.edit->setText(credential.value.value_or(QString()));
        credential.box->setVisible(shown);
    }
    // A custom title or body has no use without a notification. Hiding the fields also makes
    // saveForm() pass over them, so the values held in the members remain.
    const bool notifies = m_notifyMethod != NotifyMethod::none;
    m_titleField->setVisible(notifies);
    m_bodyField->setVisible(notifies);
}

void TaskEditScreen::showSshProfiles() {
    m_sshProfile->clear();
    for (const SshProfile& profile : m_provider.sshProfiles())
        m_sshProfile->addItem(QStringLiteral("%1 (%2:%3)").arg(profile.name, profile.host).arg(profile.port),
                              profile.id);
    // An index of -1 shows the placeholder. findData() gives the same -1 for an id that is not in
    // the menu.
    m_sshProfile->setCurrentIndex(m_sshProfileId ? m_sshProfile->findData(*m_sshProfileId) : -1);
}

void TaskEditScreen::showDependencies() {
    // The layout item does not own its widget, so both have to be disposed of. The widget goes
    // later because the click on its own delete button may still be running when the rows are
    // rebuilt.
    while (QLayoutItem* item = m_dependencyRows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_dependencies.isEmpty()) {
        auto* empty =
            mutedLabel(QStringLiteral("先行タスクはありません（スケジュール時刻に直接起動します）。"));
        empty->setObjectName(QStringLiteral("dependencyEmpty"));
        m_dependencyRows->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < m_dependencies.size(); ++i) {
        const TaskDependency& dependency = m_dependencies[i];
        const auto parent =
            std::find_if(m_existingTasks.cbegin(), m_existingTasks.cend(),
                         [&](const Task& task) { return task.id == dependency.parentTaskId; });
        const QString name = parent != m_existingTasks.cend() ? parent->name : QStringLiteral("不明なタスク");
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("dependencyRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(name + QStringLiteral(" -> ") + ruleLabel(dependency.rule));
        text->setObjectName(QStringLiteral("dependencyRowText"));
        text->setTextFormat(Qt::PlainText);
        auto* remove = new MaterialButton({}, MaterialButton::Variant::Text);
        remove->setObjectName(QStringLiteral("dependencyDelete"));
        remove->setIconName(QStringLiteral("delete"));
        remove->setColor(Theme::scheme().error);
        remove->setToolTip(QStringLiteral("削除"));
        remove->setAccessibleName(QStringLiteral("削除"));
        // The delete buttons share one label, so the task name tells a screen reader which row a
        // button belongs to.
        remove->setAccessibleDescription(name);
        // The captured index stays right because a removal rebuilds the rows with new numbers:
        // after row 0 of three is removed, the former rows 1 and 2 come back as 0 and 1.
        connect(remove, &QAbstractButton::clicked, this, [this, i] {
            m_dependencies.removeAt(i);
            showDependencies();
        });
        line->addWidget(text, 1);
        line->addWidget(remove);
        m_dependencyRows->addWidget(row);
    }
}

// Redraws the panel from the members, and the first state that applies wins: loading, then an
// error, then an empty list, then the entries. It is called after each change to those members and
// after the toggle.
void TaskEditScreen::showHistory() {
    m_historyPanel->setVisible(m_isEditMode && m_showHistory);
    if (m_historyToggle) {
        const QString tip = m_showHistory ? QStringLiteral("履歴を非表示") : QStringLiteral("履歴を表示");
        m_historyToggle->setToolTip(tip);
        m_historyToggle->setAccessibleName(tip);
    }
    while (QLayoutItem* item = m_historyRows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_isLoadingHistory) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("historyLoading"));
        // A range from 0 to 0 turns the bar into a moving busy sign, since the progress of the
        // load is not known.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedHeight(6);
        m_historyRows->addWidget(spinner);
    } else if (m_historyError) {
        auto* error = new QLabel(*m_historyError);
        error->setObjectName(QStringLiteral("historyError"));
        // The message comes from a failed operation and may hold characters that look like markup,
        // so it is shown literally; it can be selected for copying.
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, Theme::scheme().error);
        error->setPalette(palette);
        m_historyRows->addWidget(error);
    } else if (m_history.isEmpty()) {
        auto* empty = mutedLabel(QStringLiteral("変更履歴はありません。"));
        empty->setObjectName(QStringLiteral("historyEmpty"));
        m_historyRows->addWidget(empty);
    } else {
        for (qsizetype i = 0; i < m_history.size(); ++i) {
            if (i > 0) {
                auto* divider = new QFrame;
                divider->setFrameShape(QFrame::HLine);
                m_historyRows->addWidget(divider);
            }
            m_historyRows->addWidget(historyRow(m_history[i]));
        }
    }
    // Showing or hiding the panel changes the width left for the form without a resize event, so
    // the columns have to be placed again here.
    placeColumns();
}

QWidget* TaskEditScreen::historyRow(const GitHistoryItem& entry) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("historyRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    auto* column = new QVBoxLayout;
    auto* message = new CommitMessageDiffView(entry.message);
    message->setObjectName(QStringLiteral("historyMessage"));
    column->addWidget(message);
    auto* details = mutedLabel(entry.date + QStringLiteral(" by ") + entry.author +
                               QStringLiteral("\nCommit: ") + entry.hash.left(8));
    details->setObjectName(QStringLiteral("historyDetails"));
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(details);
    line->addLayout(column, 1);
    auto* restore = new MaterialButton(QStringLiteral("戻す"), MaterialButton::Variant::Text);
    restore->setObjectName(QStringLiteral("historyRollback"));
    restore->setIconName(QStringLiteral("restore"));
    restore->setAccessibleDescription(entry.message);
    // The entry is captured by value, so the button does not depend on m_history, which a later
    // load may replace.
    connect(restore, &QAbstractButton::clicked, this, [this, entry] { run(_confirmRollback(entry)); });
    line->addWidget(restore, 0, Qt::AlignTop);
    return row;
}

// Reads the text from the widgets, because saveForm() has not run yet. Each check sets or clears
// its field's error before the verdict is taken, so one attempt marks the problems of several
// fields together and old messages disappear.
bool TaskEditScreen::validate() {
    m_nameField->setError(
        m_nameEdit->text().trimmed().isEmpty() ? QStringLiteral("タスク名を入力してください。") : QString());
    m_sshField->setError(m_runTarget == u"ssh" && !m_sshProfileId
                             ? QStringLiteral("SSHプロファイルを選択してください。")
                             : QString());
    m_commandField->setError(m_commandEdit->toPlainText().trimmed().isEmpty()
                                 ? QStringLiteral("実行コマンドを入力してください。")
                                 : QString());
    const std::initializer_list<std::pair<QLineEdit*, FormField*>> retries = {
        {m_retryCountEdit, m_retryCountField}, {m_retryIntervalEdit, m_retryIntervalField}};
    // A blank box passes and the value held so far is kept. "0" and "3" pass, while "-1" and "abc"
    // get the error.
    for (const auto& [edit, field] : retries) {
        const QString text = edit->text();
        const auto value = integerOf(text);
        field->setError(!text.trimmed().isEmpty() && (!value || *value < 0)
                            ? QStringLiteral("正の整数を入力してください。")
                            : QString());
    }
    // A task with more would not load again.
    if (m_retryCountField->error().isEmpty() && m_retryCount > Task::kMostRetries)
        m_retryCountField->setError(
            QStringLiteral("%1以下の整数を入力してください。").arg(Task::kMostRetries));
    // The working directory field is left out on purpose of this list's role: its message is a
    // warning, and _confirmDoubtfulSave() lets the person save in spite of it.
    for (const FormField* field :
         {m_nameField, m_sshField, m_commandField, m_retryCountField, m_retryIntervalField})
        if (!field->error().isEmpty())
            return false;
    return true;
}

// Moves the widget texts into the members for buildTask(). It expects validate() to have passed,
// and hidden fields are skipped so that their members keep the earlier value.
void TaskEditScreen::saveForm() {
    m_name = m_nameEdit->text().trimmed();
    m_command = m_commandEdit->toPlainText().trimmed();
    // isVisibleTo() asks whether the field would show if the page did, so the answer follows the
    // choices made on the form and not whether the page itself is on screen.
    if (m_workingDirField->isVisibleTo(this))
        m_workingDir = m_workingDirEdit->text();
    const QString tags = m_tagsEdit->text();
    m_tags.clear();
    // "db, ,backup," becomes "db" and "backup": pieces are trimmed and blank ones dropped. A tag
    // typed twice stays twice.
    for (const QString& piece : tags.split(u','))
        if (!piece.trimmed().isEmpty())
            m_tags.append(piece.trimmed());
    for (Credential& credential : m_credentials)
        if (credential.box->isVisibleTo(this))
            credential.value = credential.edit->text();
    if (m_titleField->isVisibleTo(this))
        m_customNotificationTitle = m_titleEdit->text();
    if (m_bodyField->isVisibleTo(this))
        m_customNotificationBody = m_bodyEdit->toPlainText();
    const std::initializer_list<std::pair<QLineEdit*, qint64*>> retries = {
        {m_retryCountEdit, &m_retryCount}, {m_retryIntervalEdit, &m_retryInterval}};
    // A blank box leaves the value that the change handler stored last. The fallback to 0 is for
    // text that is no number, which validate() has already turned away.
    for (const auto& [edit, value] : retries)
        if (!edit->text().trimmed().isEmpty())
            *value = integerOf(edit->text()).value_or(0);
}

// A secret left as it was keeps its stored form byte for byte, so the task file and its history do not
// change.
std::optional<QString> TaskEditScreen::credentialValue(const Credential& credential) const {
    const std::optional<QString> value = trimmedOrNone(credential.value);
    if (!value)
        return std::nullopt;
    if (m_options.task) {
        // The source task is consulted for clones and recipes as well as for edits, so an
        // untouched address is carried over in its stored form.
        const std::optional<QString>& stored = (*m_options.task).*credential.field;
        // The comparison is made on the decrypted text against the trimmed value. If they differ,
        // the value is encrypted anew below.
        if (stored && EncryptionService::tryDecrypt(*stored) == *value)
            return stored;
    }
    return EncryptionService::encrypt(*value);
}

// Builds the task from the members without changing the page, so saveForm() must have run first.
// The source is read directly only in edit mode, which guarantees that there is one.
Task TaskEditScreen::buildTask() const {
    const std::optional<Task>& source = m_options.task;
    const DateTime now = m_now();
    Task task;
    // A clone, a recipe and a blank task get a fresh id, so _submit() adds them to its list
    // instead of replacing the task they came from.
    task.id = m_isEditMode ? source->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    task.name = m_name;
    task.command = m_command;
    task.workingDir = trimmedOrNone(m_workingDir);
    task.scheduleType = m_scheduleType;
    const bool cron = m_scheduleType == ScheduleType::cron;
    // Only the chosen schedule is written. The other value is cleared, although the form still
    // holds it in case the person switches back before saving.
    task.cronExpression = cron ? m_cronExpression : std::nullopt;
    task.runAt = cron ? std::nullopt : m_runAt;
    // A clone of a disabled task starts enabled; an edit keeps the state it had.
    task.enabled = m_isEditMode ? source->enabled : true;
    task.notifyMethod = m_notifyMethod;
    for (const Credential& credential : m_credentials)
        task.*credential.field = credentialValue(credential);
    task.customNotificationTitle = trimmedOrNone(m_customNotificationTitle);
    task.customNotificationBody = trimmedOrNone(m_customNotificationBody);
    task.createdAt = m_isEditMode ? source->createdAt : now;
    task.updatedAt = now;
    task.tags = m_tags;
    task.retryCount = m_retryCount;
    task.retryInterval = m_retryInterval;
    task.encryptedEnv = m_envPanel->variables();
    task.dependencies = m_dependencies;
    task.runTarget = m_runTarget;
    task.sshProfileId = m_runTarget == u"ssh" ? m_sshProfileId : std::nullopt;
    // Catching up belongs to cron alone. The switch may still be on behind a one-off schedule, so
    // it is masked here.
    task.catchUpMissed = cron && m_catchUpMissed;
    task.requireAcPower = m_requireAcPower;
    task.requireNetwork = m_requireNetwork;
    return task;
}

QCoro::Task<> TaskEditScreen::_submit() {
    // The save key or button may be pressed again while a dialog or folder check of this page is
    // pending; the second call ends here.
    if (m_busy)
        co_return;
    if (!validate())
        co_return;
    // The schedule editor already shows its verdict.
    if (m_scheduleType == ScheduleType::cron && !m_isCronValid)
        co_return;
    // Compared with the clock at saving, since the page may have stood open for long: a proposal
    // of 12:10 saved at 12:11 is refused. The window may have no message bar, hence the test
    // below.
    if (m_scheduleType == ScheduleType::once && m_runAt && *m_runAt < m_now()) {
        if (MessageBar* bar = MessageBar::of(this))
            bar->showFailure(QStringLiteral("実行日時は現在より未来の時間を指定してください。"));
        co_return;
    }
    // The order matters: buildTask() reads the members that saveForm() has just filled.
    saveForm();
    const Task task = buildTask();
    // The loop check needs the task list as it would be after saving. An edited task replaces its
    // old version by id and a new one is appended, both in a local copy, so giving up leaves
    // nothing to undo.
    QList<Task> tasks = m_existingTasks;
    const auto same =
        std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == task.id; });
    if (same != tasks.end())
        *same = task;
    else
        tasks.append(task);
    QPointer<TaskEditScreen> self(this);
    if (SchedulerService::hasCircularDependency(tasks)) {
        m_busy = true;
        auto telling = MessageDialog::ask(this, QStringLiteral("保存エラー"),
                                          QStringLiteral("タスク間に循環依存関係（実行ループ）が発生していま"
                                                         "す。依存関係を確認し、閉路を解消してください。"),
                                          {.cancel = {}, .confirm = QStringLiteral("OK")});
        co_await std::move(telling);
        if (self)
            m_busy = false;
        co_return;
    }
    // Stays set through the folder lookup and the question, so Esc and a second save are ignored
    // in the meantime.
    m_busy = true;
    auto confirming = _confirmDoubtfulSave(task);
    const bool save = co_await std::move(confirming);
    // With the page gone, no member may be touched, not even to reset m_busy.
    if (!self)
        co_return;
    m_busy = false;
    if (save)
        finish(task);
}

// Collects the doubts first and asks about them in one dialog; true means save. The task is taken
// by value because a reference could outlive its object across the waits.
QCoro::Task<bool> TaskEditScreen::_confirmDoubtfulSave(Task task) {
    QPointer<TaskEditScreen> self(this);
    QStringList doubts;
    if (task.scheduleType == ScheduleType::cron && m_cronField && m_cronField->neverFires())
        doubts.append(QStringLiteral("このCron式では一度も実行されません。"));
    if (task.runTarget != u"ssh" && task.workingDir) {
        // Looked up again rather than read from the field's warning, because the delayed check may
        // not have run yet when save follows right after typing.
        const bool missing = co_await folderMissing(*task.workingDir);
        if (!self)
            co_return false;
        if (missing) {
            m_workingDirField->setError(kMissingFolderWarning);
            doubts.append(QStringLiteral("作業ディレクトリ「") + *task.workingDir +
                          QStringLiteral("」はこのコンピューターにありません。"));
        }
    }
    // Nothing doubtful means saving goes on without a dialog.
    if (doubts.isEmpty())
        co_return true;
    auto asking = MessageDialog::ask(
        this, QStringLiteral("保存の確認"), doubts.join(u'\n') + QStringLiteral("\n\nこのまま保存しますか？"),
        {.cancel = QStringLiteral("戻って修正"), .confirm = QStringLiteral("保存する")});
    co_return co_await std::move(asking);
}

// Flattens the form into texts that leave() can compare. Text fields are read from the widgets
// because several members lag behind until saveForm(). A new input has to be added here, or a
// change to it would be dropped on Esc without a question. The parts of varying length come last.
QStringList TaskEditScreen::formSnapshot() const {
    QStringList snapshot{m_nameEdit->text(),
                         m_commandEdit->toPlainText(),
                         m_workingDirEdit->text(),
                         m_tagsEdit->text(),
                         m_titleEdit->text(),
                         m_bodyEdit->toPlainText(),
                         m_retryCountEdit->text(),
                         m_retryIntervalEdit->text(),
                         m_runTarget,
                         m_sshProfileId.value_or(QString()),
                         memberName(m_scheduleType),
                         m_cronExpression.value_or(QString()),
                         m_runAt ? m_runAt->toIsoString() : QString(),
                         memberName(m_notifyMethod),
                         QString::number(int(m_catchUpMissed)),
                         QString::number(int(m_requireAcPower)),
                         QString::number(int(m_requireNetwork))};
    for (const Credential& credential : m_credentials)
        snapshot.append(credential.edit->text());
    for (const auto& [name, value] : m_envPanel->variables())
        snapshot.append(name + u'=' + value);
    for (const TaskDependency& dependency : m_dependencies)
        snapshot.append(dependency.parentTaskId + u'/' + memberName(dependency.rule));
    return snapshot;
}

// Esc: leaves at once when nothing was changed, else only after the person agrees to drop the changes.
QCoro::Task<> TaskEditScreen::leave() {
    if (m_busy)
        co_return;
    // Compares content, not activity: a letter typed and deleted again counts as no change.
    if (formSnapshot() == m_startSnapshot) {
        finish(std::nullopt);
        co_return;
    }
    QPointer<TaskEditScreen> self(this);
    m_busy = true;
    auto asking = MessageDialog::ask(this, QStringLiteral("変更の破棄"),
                                     QStringLiteral("保存されていない変更があります。破棄して閉じますか？"),
                                     {.cancel = QStringLiteral("編集を続ける"),
                                      .confirm = QStringLiteral("破棄して閉じる"),
                                      .confirmColor = Theme::scheme().error,
                                      .destructive = true});
    const bool discard = co_await std::move(asking);
    if (!self)
        co_return;
    m_busy = false;
    if (discard)
        finish(std::nullopt);
}

void TaskEditScreen::finish(std::optional<Task> result) {
    // The first call decides; later ones, such as a second click, neither replace the result nor
    // emit again.
    if (m_finished)
        return;
    m_finished = true;
    // The result is stored before the signal, because open() reads it once finished() wakes it.
    // Nothing follows the emit, as the page may be on its way out by then.
    m_result = std::move(result);
    hide();
    emit finished();
}

QCoro::Task<> TaskEditScreen::_pickDateTime() {
    QPointer<TaskEditScreen> self(this);
    auto picking = DateTimePickerDialog::pick(this, m_runAt.value_or(m_now()), m_now());
    const std::optional<DateTime> picked = co_await std::move(picking);
    // Closing the picker without a choice leaves the time as it was.
    if (!self || !picked)
        co_return;
    m_runAt = picked;
    showRunAt();
}

QCoro::Task<> TaskEditScreen::_showAddDependencyDialog() {
    const QString ownId = m_options.task ? m_options.task->id : QString();
    QList<Task> candidates;
    for (const Task& task : std::as_const(m_existingTasks)) {
        // Leaves out the task the page was opened with and parents already listed, so neither a
        // direct self-reference nor a duplicate is offered. Longer loops through other tasks are
        // caught by the check in _submit().
        const bool named = std::any_of(m_dependencies.cbegin(), m_dependencies.cend(),
                                       [&](const TaskDependency& d) { return d.parentTaskId == task.id; });
        if (task.id != ownId && !named)
            candidates.append(task);
    }
    QPointer<TaskEditScreen> self(this);
    auto asking = DependencyDialog::ask(this, candidates);
    const std::optional<TaskDependency> added = co_await std::move(asking);
    if (!self || !added)
        co_return;
    m_dependencies.append(*added);
    showDependencies();
}

QCoro::Task<> TaskEditScreen::_showAiCommandGenerator() {
    QPointer<TaskEditScreen> self(this);
    auto generating = AiCommandDialog::generate(this, m_provider.settings(), m_ai);
    const std::optional<QString> command = co_await std::move(generating);
    // A cancelled or empty answer leaves the typed command alone.
    if (!self || !command || command->isEmpty())
        co_return;
    // Replacing the whole text clears the editor's undo steps, so the earlier command cannot be
    // brought back with undo. It also raises textChanged, which fits the height of the box.
    m_commandEdit->setPlainText(*command);
}

QCoro::Task<> TaskEditScreen::_showSshProfileManagementDialog() {
    QPointer<TaskEditScreen> self(this);
    auto managing = SshProfileManagementDialog::manage(this, m_provider);
    co_await std::move(managing);
    if (!self)
        co_return;
    // Read after the dialog has closed, since it may have changed the profiles. If the chosen one
    // is gone, the choice is cleared and validate() asks for another; the menu is refilled in
    // either case to pick up new names.
    const QList<SshProfile>& profiles = m_provider.sshProfiles();
    if (m_sshProfileId && std::none_of(profiles.cbegin(), profiles.cend(),
                                       [this](const SshProfile& p) { return p.id == *m_sshProfileId; }))
        m_sshProfileId = std::nullopt;
    showSshProfiles();
}

QCoro::Task<> TaskEditScreen::_loadHistory() {
    QPointer<TaskEditScreen> self(this);
    // Set before the first wait, so the panel shows the busy bar while the request runs.
    m_isLoadingHistory = true;
    m_historyError.reset();
    showHistory();
    QList<GitHistoryItem> history;
    std::optional<QString> failure;
    // The outcome goes into locals, because the page may be gone when the request ends; the
    // members are touched after the check below.
    try {
        auto loading = m_provider.getTaskHistory(m_options.task->id);
        history = co_await std::move(loading);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_isLoadingHistory = false;
    // A failed load is reported inside the panel, and the rest of the form stays usable.
    if (failure)
        m_historyError = QStringLiteral("リビジョン履歴の取得に失敗しました: ") + *failure;
    else
        m_history = history;
    showHistory();
}

// Asks, then has the provider restore the entry. m_busy covers both the question and the restore,
// so the old form cannot be saved in between. The entry is taken by value to last through the
// waits.
QCoro::Task<> TaskEditScreen::_confirmRollback(GitHistoryItem entry) {
    if (m_busy)
        co_return;
    QPointer<TaskEditScreen> self(this);
    m_busy = true;
    auto asking = MessageDialog::ask(
        this, QStringLiteral("バージョンのロールバック確認"),
        QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") +
            entry.message + QStringLiteral("\n日時: ") + entry.date +
            QStringLiteral("\n\n※現在の未保存の変更内容は破棄され、過去の指定コミットの状態が復元された後に新"
                           "規コミットが作成されます。"),
        {.cancel = QStringLiteral("キャンセル"),
         .confirm = QStringLiteral("ロールバック実行"),
         .destructive = true});
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        m_busy = false;
        co_return;
    }
    std::optional<QString> failure;
    try {
        auto rollingBack = m_provider.rollbackTask(m_options.task->id, entry.hash);
        co_await std::move(rollingBack);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_busy = false;
    MessageBar* bar = MessageBar::of(this);
    // After a failure the page stays open with its unsaved edits.
    if (failure) {
        if (bar)
            bar->showFailure(QStringLiteral("ロールバックに失敗しました: ") + *failure);
        co_return;
    }
    if (bar)
        bar->showSuccess(QStringLiteral("ロールバックが成功しました。"));
    // The form still shows the settings from before the rollback, so the page closes without a
    // task; handing one back would offer those old settings for saving.
    finish(std::nullopt);
}

} // namespace orvale
