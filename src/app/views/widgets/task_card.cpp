/*
 * Shows one task as a card of fixed height whose widgets are built once and refilled by
 * setState(). The constructor builds header, command and footer, then setState() stores the given
 * state, turns it into texts, tips and marks through the static functions, and finishes with
 * applyColors(), which a theme change also calls. Nothing here acts on the task: the footer's
 * buttons and Enter leave as actionRequested() with an Action, the switch as enabledToggled(), and
 * a later setState() shows the outcome.
 */
#include "views/widgets/task_card.h"
#include "views/widgets/divider.h"
#include "views/widgets/scroll_content.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/fire_time_text.h"
#include "views/widgets/chip.h"
#include "views/widgets/cron_input_field.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/material_button.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/material_switch.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orvale {

namespace {

constexpr int kBarHeight = 3;
constexpr int kBarFrameMs = 30;
constexpr double kIdleBorderOpacity = 0.4;
constexpr int kDotSize = 8;

// The thin green bar across the top of a running card; its segment slides while it is shown.
class RunningBar : public QWidget {
public:
    explicit RunningBar(QWidget* parent)
        : QWidget(parent) {
        // The bar lies over the card, so it lets the mouse through to what is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(kBarFrameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // One step per tick of 30 ms and 100 steps a round, so the segment crosses the card in
            // about three seconds.
            m_phase = (m_phase + 1) % 100;
            update();
        });
    }

protected:
    // The timer runs just while the bar is visible, so idle cards cause no wakeups or repaints.
    // The phase is kept, and the next showing goes on from where the bar stopped.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withOpacity(Theme::successColor(), 0.25));
        const int segment = width() / 3;
        // Starts one segment left of the bar and travels width plus segment, so it slides in and
        // out instead of jumping. With width 300 the segment is 100: phase 0 gives x = -100, phase
        // 50 gives 100, and phase 99 gives 296, almost gone at the right.
        const int x = (width() + segment) * m_phase / 100 - segment;
        painter.fillRect(QRect(x, 0, segment, height()), Theme::successColor());
    }

private:
    QTimer m_timer;
    int m_phase = 0;
};

// The last run's status: a coloured dot and an underlined word; the whole area opens the task's runs.
class StatusButton : public QAbstractButton {
public:
    explicit StatusButton(QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        material::setDrawsOwnFocusRing(this);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // An invalid colour means no dot and a neutral text colour; an empty text means nothing is
    // written at all. The accessible name then falls back to a fixed label, because a button
    // without a name says nothing to a screen reader.
    void setStatus(const QString& text, const QColor& color) {
        setText(text);
        m_color = color;
        // Nothing visible for a run in progress: the button is still there and still opens the runs.
        setAccessibleName(text.isEmpty() ? QStringLiteral("実行ログ") : text);
        update();
    }

    // Constant, and the size policy is Fixed, so the tags beside the button do not shift when the
    // status word changes length.
    QSize sizeHint() const override { return {96, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor content = m_color.isValid() ? m_color : Theme::scheme().onSurfaceVariant;
        material::drawStateLayer(painter, QRectF(rect()), 6, content, underMouse(), isDown());
        if (material::hasKeyboardFocus(this))
            material::drawFocusRing(painter, rect(), 6);
        // Leaves after the hover layer and focus ring are drawn, so a button without text still
        // answers the mouse and shows keyboard focus.
        if (text().isEmpty())
            return;
        // With a dot the text starts at 4 + 8 + 6 = 18, without one at 4.
        int x = 4;
        if (m_color.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            painter.drawEllipse(QRectF(x, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
            x += kDotSize + 6;
        }
        QFont label = material::sizedFont(font(), 13);
        label.setUnderline(true);
        painter.setFont(label);
        painter.setPen(content);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor m_color;
};

QString upperMemberName(NotifyMethod method) {
    return memberName(method).toUpper();
}

} // namespace

TaskCard::TaskCard(QWidget* parent)
    : Card(parent)
    , m_runningBar(new RunningBar(this)) {
    setObjectName(QStringLiteral("taskCard"));
    setFixedHeight(fixedHeight);
    // Reached by Tab like any control; Enter opens the task.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 6);
    column->setSpacing(6);
    column->addWidget(buildHeader());
    m_command = new ElidedLabel({}, 2, this);
    m_command->setObjectName(QStringLiteral("command"));
    m_command->setFont(Theme::monospaceFont());
    column->addWidget(m_command);
    column->addStretch(1);
    column->addWidget(new Divider(this));
    column->addWidget(buildFooter());
    m_runningBar->hide();
    // The bar is the first child created and so would lie under the later ones. It belongs to no
    // layout; resizeEvent() places it.
    m_runningBar->raise();
    // Has to follow the building of the widgets, since it uses m_name and m_command. No state has
    // been set yet, so it colours the card from the default one.
    applyColors();
}

QWidget* TaskCard::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_name = new ElidedLabel({}, 1, header);
    m_name->setObjectName(QStringLiteral("name"));
    QFont bold = Theme::uiFont();
    bold.setPixelSize(15);
    bold.setBold(true);
    m_name->setFont(bold);
    row->addWidget(m_name, 1);
    m_schedule = new Chip({}, QStringLiteral("schedule"), header);
    m_schedule->setObjectName(QStringLiteral("scheduleChip"));
    m_schedule->setCompact(true);
    row->addWidget(m_schedule);
    // Marks of what is beyond the schedule: each shown only while it applies.
    const auto addMark = [&](const char* name, const QString& icon, const QString& tip) {
        // The marks start without text and show an icon alone, so the tip doubles as the
        // accessible name. Only the missed mark is given text later, in showMarks().
        auto* mark = new Chip({}, icon, header);
        mark->setObjectName(QString::fromLatin1(name));
        mark->setCompact(true);
        mark->setToolTip(tip);
        mark->setAccessibleName(tip);
        row->addWidget(mark);
        return mark;
    };
    m_missedMark = addMark("missedMark", QStringLiteral("event_busy"), QStringLiteral("未実行の予定"));
    m_missedMark->setColor(Theme::failureColor());
    m_catchUpMark =
        addMark("catchUpMark", QStringLiteral("update"), QStringLiteral("見逃した実行を後から実行"));
    m_acPowerMark = addMark("acPowerMark", QStringLiteral("power"), QStringLiteral("AC電源接続時のみ実行"));
    m_networkMark =
        addMark("networkMark", QStringLiteral("wifi"), QStringLiteral("ネットワーク接続時のみ実行"));
    m_notify = new Chip({}, QStringLiteral("notifications"), header);
    m_notify->setObjectName(QStringLiteral("notifyChip"));
    m_notify->setCompact(true);
    row->addWidget(m_notify);
    m_enabled = new MaterialSwitch(header);
    m_enabled->setObjectName(QStringLiteral("enabledSwitch"));
    m_enabled->setCompact(true);
    m_enabled->setAccessibleName(QStringLiteral("有効"));
    m_enabled->setToolTip(QStringLiteral("有効"));
    // Passed straight on without touching m_state. The next setState() sets the switch from
    // task.enabled, so that call is what brings it back in line if the change was not made.
    connect(m_enabled, &MaterialSwitch::clicked, this, &TaskCard::enabledToggled);
    row->addWidget(m_enabled);
    return header;
}

QWidget* TaskCard::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto* status = new StatusButton(footer);
    status->setObjectName(QStringLiteral("statusLabel"));
    connect(status, &QAbstractButton::clicked, this, [this] { emit actionRequested(Action::showLogs); });
    // Kept as the base class, because StatusButton is private to the code here. setState() casts
    // it back with static_cast, so this must go on pointing to a StatusButton.
    m_status = status;
    row->addWidget(m_status);

    m_tagStrip = new QScrollArea(footer);
    m_tagStrip->setObjectName(QStringLiteral("tags"));
    m_tagStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tagStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the strip out of the Tab order, so focus goes from the status straight to the buttons.
    m_tagStrip->setFocusPolicy(Qt::NoFocus);
    m_tagStrip->setFixedHeight(28);
    m_tags = new QWidget;
    auto* tagRow = new QHBoxLayout(m_tags);
    tagRow->setContentsMargins(4, 0, 4, 0);
    tagRow->setSpacing(4);
    // This stretch must stay the last item for good: showTags() removes items until one is left
    // and inserts the chips before it.
    tagRow->addStretch(1);
    setScrollContent(m_tagStrip, m_tags);
    // The strip takes the width the buttons leave, so it grows when the stop or history button is
    // hidden.
    row->addWidget(m_tagStrip, 1);

    m_stop = addIconButton(row, QStringLiteral("stop"), QStringLiteral("停止"), Action::stop);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setColor(Theme::failureColor());
    m_runNow = addIconButton(row, QStringLiteral("play_arrow"), QStringLiteral("今すぐ実行"), Action::runNow);
    m_runNow->setObjectName(QStringLiteral("runNowButton"));
    m_runNow->setColor(Theme::successColor());
    m_clone =
        addIconButton(row, QStringLiteral("content_copy"), QStringLiteral("複製 (クローン)"), Action::clone);
    m_clone->setObjectName(QStringLiteral("cloneButton"));
    m_history = addIconButton(row, QStringLiteral("history"), QStringLiteral("履歴を確認"), Action::history);
    m_history->setObjectName(QStringLiteral("historyButton"));
    m_edit = addIconButton(row, QStringLiteral("edit"), QStringLiteral("編集"), Action::edit);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_delete = addIconButton(row, QStringLiteral("delete"), QStringLiteral("削除"), Action::remove);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setColor(Theme::failureColor());
    return footer;
}

// The row must already be set on a widget, since that widget becomes the button's parent. The tip
// is also the accessible name, as an icon has no text to read out. The action is captured by value
// and so outlives this call.
MaterialButton* TaskCard::addIconButton(QHBoxLayout* row, const QString& iconName, const QString& toolTip,
                                        Action action) {
    auto* button = new MaterialButton({}, MaterialButton::Variant::Text, row->parentWidget());
    button->setIconName(iconName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    connect(button, &QAbstractButton::clicked, this, [this, action] { emit actionRequested(action); });
    row->addWidget(button);
    return button;
}

void TaskCard::setState(const TaskCardState& state, const DateTime& now) {
    // Stored first because applyColors() reads m_state, both at the end of this call and on a
    // theme change much later.
    m_state = state;
    const Task& task = state.task;
    setAccessibleName(task.name);
    m_name->setText(task.name);
    m_schedule->setText(scheduleText(task));
    // An expression that has no words for it reads as code: the monospace face (the chip sets the size).
    const bool expression =
        task.scheduleType == ScheduleType::cron && task.cronExpression == m_schedule->text();
    // The plain font is set again explicitly, borrowed from the notify chip, because the same card
    // may have shown a raw expression before. A cron task with no expression compares unequal to
    // the text and keeps the plain font.
    m_schedule->setFont(expression ? Theme::monospaceFont() : m_notify->font());
    m_schedule->setToolTip(scheduleToolTip(task, now));
    m_schedule->setAccessibleName(m_schedule->text());
    // Read back from the tool tip, so the tip has to be set before this line; the status button
    // below follows the same order.
    m_schedule->setAccessibleDescription(m_schedule->toolTip());
    m_notify->setText(upperMemberName(task.notifyMethod));
    m_notify->setAccessibleName(m_notify->text());
    m_enabled->setChecked(task.enabled);
    m_command->setText(task.command);
    // Sets the button's text, colour and accessible name together; a run in progress or skipped
    // gives an empty text and an invalid colour.
    static_cast<StatusButton*>(m_status)->setStatus(statusText(state.lastLog), statusColor(state.lastLog));
    m_status->setToolTip(statusToolTip(state.lastLog));
    m_status->setAccessibleDescription(m_status->toolTip());
    showTags(task.tags);
    showMarks(state);
    m_stop->setVisible(state.isRunning);
    m_history->setVisible(state.hasHistory);
    m_edit->setEnabled(state.canEdit);
    // The disabled button explains itself: the reason replaces its usual tip and its accessible
    // name.
    const QString editTip =
        state.canEdit ? QStringLiteral("編集") : QStringLiteral("実行成功済みのタスクは編集できません");
    m_edit->setToolTip(editTip);
    m_edit->setAccessibleName(editTip);
    m_runningBar->setVisible(state.isRunning);
    applyColors();
}

void TaskCard::showTags(const QStringList& tags) {
    // setState() may come often with the same tags, and this spares deleting and rebuilding the
    // chips each time.
    if (tags == m_shownTags)
        return;
    m_shownTags = tags;
    auto* row = static_cast<QHBoxLayout*>(m_tags->layout());
    // Stops at one item, the trailing stretch: with three chips the count is 4, so three are
    // taken. takeAt() hands the item over, and a layout item does not own its widget, so both are
    // deleted, the item by the unique_ptr.
    while (row->count() > 1) {
        const std::unique_ptr<QLayoutItem> item(row->takeAt(0));
        delete item->widget();
    }
    for (qsizetype i = 0; i < tags.size(); ++i) {
        auto* chip = new Chip(tags[i], {}, m_tags);
        chip->setCompact(true);
        chip->setAccessibleName(tags[i]);
        // Inserting at the tag's own index keeps the order of the list and leaves the stretch
        // behind the last chip.
        row->insertWidget(int(i), chip);
    }
}

// For a cron task the missed mark and the catch-up mark exclude each other: a task that catches up
// shows the latter, even with a missed time present. The power and network marks do not depend on
// the schedule type.
void TaskCard::showMarks(const TaskCardState& state) {
    const Task& task = state.task;
    const bool cron = task.scheduleType == ScheduleType::cron;
    m_missedMark->setVisible(cron && state.missedFireTime && !task.catchUpMissed);
    // Guards the dereferences below. Without a missed time the old text stays in the chip, which
    // the line above has hidden.
    if (state.missedFireTime) {
        m_missedMark->setText(missedText(*state.missedFireTime));
        m_missedMark->setToolTip(
            QStringLiteral("エンジン停止中またはスリープ中に予定時刻 %1 を過ぎました (未実行)")
                .arg(fire_time_text::shortTime(*state.missedFireTime)));
        m_missedMark->setAccessibleName(m_missedMark->text());
        m_missedMark->setAccessibleDescription(m_missedMark->toolTip());
    }
    m_catchUpMark->setVisible(cron && task.catchUpMissed);
    m_acPowerMark->setVisible(task.requireAcPower);
    m_networkMark->setVisible(task.requireNetwork);
}

QString TaskCard::missedText(const DateTime& missedFireTime) {
    return QStringLiteral("未実行の予定: ") + fire_time_text::shortTime(missedFireTime);
}

// Concerns a run that did take place, but late. The missed time in the card's state, shown by the
// missed mark, is a separate value. The tip is empty when there is no run or the last one carries
// no missed time.
QString TaskCard::statusToolTip(const std::optional<LogList::Summary>& lastLog) {
    if (!lastLog || !lastLog->missedFireTime)
        return {};
    return QStringLiteral("遅延実行 (予定時刻: %1)").arg(fire_time_text::shortTime(*lastLog->missedFireTime));
}

QString TaskCard::scheduleText(const Task& task) {
    if (task.scheduleType == ScheduleType::cron)
        return SimpleCronConfig::toReadableCron(task.cronExpression.value_or(QString()));
    if (!task.runAt)
        return QStringLiteral("一度だけ: 日時未設定");
    // The first 16 characters of an ISO time are yyyy-MM-ddTHH:mm, ten for the date, one T and
    // five for the time. Seconds and anything after them are cut, and the T becomes a space.
    return QStringLiteral("一度だけ: ") + task.runAt->toIsoString().left(16).replace(u'T', u' ');
}

QString TaskCard::scheduleToolTip(const Task& task, const DateTime& now) {
    // Checked before the schedule, so a disabled task never promises a next run.
    if (!task.enabled)
        return QStringLiteral("無効: 自動では実行されません");
    if (task.scheduleType == ScheduleType::cron)
        return fire_time_text::nextFires(task.cronExpression.value_or(QString()), now);
    // No tip is needed here, as the chip's own text already says that the time is not set.
    if (!task.runAt)
        return {};
    return QStringLiteral("次回実行: ") + fire_time_text::shortTimeFrom(now, *task.runAt) +
           QStringLiteral(" (") + fire_time_text::timeLeft(now, *task.runAt) + u')';
}

// No log at all reads as "not run yet", while a running or skipped run gives an empty text, which
// makes the status button draw no word. The cases are spelled out without a default, so a compiler
// can warn about a status that is added and not handled.
QString TaskCard::statusText(const std::optional<LogList::Summary>& lastLog) {
    if (!lastLog)
        return QStringLiteral("未実行");
    switch (lastLog->status) {
    case ExecutionStatus::success:
        return QStringLiteral("成功");
    case ExecutionStatus::timeout:
        return QStringLiteral("タイムアウト");
    case ExecutionStatus::failed:
        return QStringLiteral("失敗");
    case ExecutionStatus::running:
    case ExecutionStatus::skipped:
        break;
    }
    return {};
}

// The invalid colour returned for no run, a running one or a skipped one is a signal to the
// callers: the status button then leaves out its dot, and applyColors() gives the border no status
// colour.
QColor TaskCard::statusColor(const std::optional<LogList::Summary>& lastLog) {
    if (!lastLog)
        return {};
    switch (lastLog->status) {
    case ExecutionStatus::success:
        return Theme::successColor();
    case ExecutionStatus::timeout:
    case ExecutionStatus::failed:
        return Theme::failureColor();
    case ExecutionStatus::running:
    case ExecutionStatus::skipped:
        break;
    }
    return {};
}

void TaskCard::applyColors() {
    const ColorScheme& s = Theme::scheme();
    // Running wins over the last result: a card whose previous run failed still gets the primary
    // border, 2 pixels wide, until the run ends.
    if (m_state.isRunning) {
        setBorder(s.primary, 2);
    } else {
        const QColor status = statusColor(m_state.lastLog);
        // Validity is tested before the opacity is applied, so a missing status reaches
        // setBorder() as an invalid colour and not as a faded one.
        setBorder(status.isValid() ? Theme::withOpacity(status, kIdleBorderOpacity) : QColor(), 1);
    }
    m_name->setColor(s.onSurface);
    m_command->setColor(s.onSurfaceVariant);
}

void TaskCard::paintEvent(QPaintEvent* event) {
    // The card paints itself first, so that the ring drawn afterwards lies on top of it.
    Card::paintEvent(event);
    if (material::hasKeyboardFocus(this)) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        material::drawFocusRing(painter, rect(), radius());
    }
}

void TaskCard::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is left out so that holding Enter asks to open the task once; the repeats go to
    // the base class. The return keeps the handled press from being processed there as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        emit actionRequested(Action::open);
        return;
    }
    Card::keyPressEvent(event);
}

void TaskCard::resizeEvent(QResizeEvent* event) {
    // The bar is outside the layout, so its width must be set here on each resize: a card 300 wide
    // gets a bar of 276, with 12 free on either side.
    Card::resizeEvent(event);
    // Inside the rounded edge, so the corners stay round.
    m_runningBar->setGeometry(12, 2, width() - 24, kBarHeight);
}

void TaskCard::changeEvent(QEvent* event) {
    // Label and border colours were handed over as values, so a new theme has to be pushed into
    // them again; the stored state is enough for that.
    if (material::isThemeChange(event))
        applyColors();
    Card::changeEvent(event);
}

} // namespace orvale
