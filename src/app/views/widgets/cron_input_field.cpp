/*
 * Edits a five-field cron expression in two ways, through simple controls or as typed text, and
 * reports each change with its validity through m_onChanged. The simple controls write into
 * m_simple and call _notifySimpleChanged, which builds the expression from it; typed text goes
 * through _validateCron, which asks the scheduler's own parser. Both paths end in showState, which
 * brings the widgets in line with the members before the callback runs. The builders register one
 * closure per control or group in m_syncs for this, so a control never has to know about the
 * others. A timer refreshes the preview, as its fire times are counted from the present.
 */
#include "views/widgets/cron_input_field.h"

#include "services/cron_schedule.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/fire_time_text.h"
#include "utils/two_digits.h"
#include "views/widgets/card.h"
#include "views/widgets/material_paint.h"
#include "views/widgets/segmented_button.h"
#include "views/widgets/toggle_circle_button.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

namespace orvale {

namespace {

// Fire times age while the form stays open. A minutely schedule passes one every minute, so at
// this pace a passed time stays on show for about half a minute at most.
constexpr int kPreviewRefreshMs = 30'000;

// The first string is the value kept in m_simple.frequency and as the menu entry's data, and it
// has to match a key of m_panels; the second is only shown.
const QList<std::pair<QString, QString>>& frequencies() {
    static const QList<std::pair<QString, QString>> all = {
        {QStringLiteral("minutely"), QStringLiteral("毎分")},
        {QStringLiteral("daily"), QStringLiteral("毎日")},
        {QStringLiteral("weekly"), QStringLiteral("毎週")},
        {QStringLiteral("monthly"), QStringLiteral("毎月")},
        {QStringLiteral("yearly"), QStringLiteral("毎年")},
    };
    return all;
}

// The members of a list once each, in the order they first appear.
QList<int> orderedSet(const QList<int>& values) {
    // The values 3, 1, 3 become 3, 1.
    QList<int> set;
    for (int value : values)
        if (!set.contains(value))
            set.append(value);
    return set;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A step box that only shows a step of one.
QLineEdit* fixedStepBox(QWidget* parent) {
    auto* box = new QLineEdit(QStringLiteral("1"), parent);
    box->setReadOnly(true);
    // Keeps the box out of the tab order, as there is nothing to type in it.
    box->setFocusPolicy(Qt::NoFocus);
    box->setFixedWidth(56);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

// With a parent the layout is installed on that widget. Without one the caller has to hand it to
// another layout through addLayout, which takes ownership.
QHBoxLayout* row(QWidget* parent = nullptr) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// The menu's entry whose data is value; none when no entry has it (an hour of 99, say).
void selectData(QComboBox* menu, int value) {
    // findData gives -1 for an unknown value, and setCurrentIndex(-1) clears the selection. The
    // blocker keeps this write from looking like a change to listeners.
    const QSignalBlocker quiet(menu);
    menu->setCurrentIndex(menu->findData(value));
}

// The parser reports a bad expression by throwing, so the verdict is whether it returns. Its
// result is thrown away here.
bool schedulerAccepts(const QString& expression) {
    try {
        CronSchedule::parse(expression);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// Both callbacks have to be callable: now is used right away for the defaults, and onChanged is
// called once or more before the constructor returns, so it must not rely on the caller already
// holding the finished field.
CronInputField::CronInputField(const std::optional<QString>& initialValue, OnChanged onChanged,
                               QWidget* parent, Now now)
    : QWidget(parent)
    , m_onChanged(std::move(onChanged))
    , m_now(std::move(now)) {
    setObjectName(QStringLiteral("cronInputField"));
    _initDefaultParams();

    // The order of the segments is fixed by the code: index 0 means simple and 1 advanced, both in
    // the handler below and in showState. The handler is connected after the segments are added,
    // so adding them cannot start setSimpleMode while the other controls do not exist yet.
    m_modeToggle = new SegmentedButton(this);
    m_modeToggle->setObjectName(QStringLiteral("cronModeToggle"));
    m_modeToggle->setAccessibleName(QStringLiteral("設定方法"));
    m_modeToggle->addSegment(QStringLiteral("シンプル設定"), QStringLiteral("tune"));
    m_modeToggle->addSegment(QStringLiteral("高度な設定 (Cron)"), QStringLiteral("code"));
    connect(m_modeToggle, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { setSimpleMode(index == 0); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_modeToggle, 0, Qt::AlignLeft);
    column->addWidget(m_simpleControls = _buildSimpleSettingUI());
    column->addWidget(m_advancedControls = _buildAdvancedSettingUI());
    column->addWidget(buildSummary());

    m_previewTimer.setInterval(kPreviewRefreshMs);
    connect(&m_previewTimer, &QTimer::timeout, this, &CronInputField::showPreview);
    m_previewTimer.start();

    // Has to come last, because it runs showState, which touches the widgets made above. No value
    // at all starts as every minute.
    _parseInitialValue(initialValue.value_or(QStringLiteral("* * * * *")));
}

// Fills the simple controls from the present moment, so each frequency starts with a usable
// choice: on 14 May at 09:07 that is 9:07, day 14 and month 5. The day and month sets start with
// one member, the least that toggle keeps. These values stay in place when the initial expression
// opens in advanced mode.
void CronInputField::_initDefaultParams() {
    const DateTime now = m_now();
    m_simple = SimpleCronConfig{};
    m_simple.time = {now.hour(), now.minute()};
    m_simple.frequency = QStringLiteral("minutely");
    m_simple.weeklyDays = {now.dayOfWeek()};
    m_simple.monthlyDays = {now.day()};
    m_simple.monthlyWeekday = now.dayOfWeek();
    m_simple.yearlyMonths = {now.month()};
    m_simple.yearlyWeekday = now.dayOfWeek();
}

// Opens the simple mode when the expression has a simple form that the scheduler accepts, else the
// advanced mode with the text as given. In the simple case the reported expression is rebuilt from
// the parsed form, so its spelling may differ from the one passed in.
void CronInputField::_parseInitialValue(const QString& initialValue) {
    m_expression = initialValue;
    const auto parsed = SimpleCronConfig::tryParse(initialValue);
    // A simple form the scheduler would refuse (a step of 0) is shown as the invalid expression it is.
    if (!parsed || !schedulerAccepts(parsed->toCronExpression())) {
        m_isSimpleMode = false;
        _validateCron(initialValue);
        return;
    }
    m_isSimpleMode = true;
    m_simple = *parsed;
    // toggle relies on each member being there once. With 5, 5 a click on 5 would remove just one
    // of them, and the button would stay checked.
    m_simple.weeklyDays = orderedSet(parsed->weeklyDays);
    m_simple.monthlyDays = orderedSet(parsed->monthlyDays);
    m_simple.yearlyMonths = orderedSet(parsed->yearlyMonths);
    m_isValid = true;
    m_validationMessage = QStringLiteral("有効な設定です。");
    // Keeps the parsed month step, which the controls cannot show, until the first simple change.
    m_expression = parsed->toCronExpression();
    showState();
    m_onChanged(m_expression, true);
}

// Takes the text as the expression even when it is invalid, so the owner has to look at the flag
// passed along with it. setSimpleMode passes m_expression itself, which makes the assignment a
// self-assignment; QString allows that.
void CronInputField::_validateCron(const QString& text) {
    m_expression = text;
    if (text.trimmed().isEmpty()) {
        m_isValid = false;
        m_validationMessage = QStringLiteral("Cron式を入力してください。");
    } else {
        m_isValid = schedulerAccepts(text);
        m_validationMessage = m_isValid ? QStringLiteral("有効なCron式です。")
                                        : QStringLiteral("無効な形式です（分 時 日 月 曜の5フィールド）");
    }
    // The callback comes after the members and widgets are up to date, so an owner that reads the
    // field from it sees the new state.
    showState();
    m_onChanged(text, m_isValid);
}

void CronInputField::_notifySimpleChanged() {
    SimpleCronConfig config = m_simple;
    // The monthly panel shows a fixed step of 1, so the expression is built with 1 as well,
    // whatever step was parsed. The change is made on a copy and m_simple keeps the parsed value.
    config.monthlyInterval = 1;
    m_expression = config.toCronExpression();
    m_isValid = true;
    m_validationMessage = QStringLiteral("有効なシンプル設定です。");
    showState();
    m_onChanged(m_expression, true);
}

// Going to advanced carries the current expression over for further typing. Going back does not
// read the typed text: the expression is built anew from m_simple, so what was typed is replaced
// by the last simple settings.
void CronInputField::setSimpleMode(bool simple) {
    m_isSimpleMode = simple;
    if (simple)
        _notifySimpleChanged();
    else
        _validateCron(m_expression);
}

QWidget* CronInputField::_buildSimpleSettingUI() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("cronSimpleControls"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_timeRow = _timeDropdown());

    auto* frequencyRow = new QWidget(box);
    auto* frequencyLayout = row(frequencyRow);
    frequencyLayout->addWidget(caption(QStringLiteral("頻度"), frequencyRow));
    m_frequency = new QComboBox(frequencyRow);
    m_frequency->setObjectName(QStringLiteral("cronFrequency"));
    m_frequency->setAccessibleName(QStringLiteral("頻度"));
    for (const auto& [value, label] : frequencies())
        m_frequency->addItem(label, value);
    // activated comes only from the person's choice, not from setCurrentIndex, so the sync below
    // cannot start another change.
    connect(m_frequency, &QComboBox::activated, this, [this](int index) {
        m_simple.frequency = m_frequency->itemData(index).toString();
        _notifySimpleChanged();
    });
    m_syncs.append([this] {
        const QSignalBlocker quiet(m_frequency);
        m_frequency->setCurrentIndex(m_frequency->findData(m_simple.frequency));
    });
    frequencyLayout->addWidget(m_frequency);
    frequencyLayout->addStretch(1);
    column->addWidget(frequencyRow);

    m_panels = {{QStringLiteral("minutely"), _buildMinutelyPanel()},
                {QStringLiteral("daily"), _buildDailyPanel()},
                {QStringLiteral("weekly"), _buildWeeklyPanel()},
                {QStringLiteral("monthly"), _buildMonthlyPanel()},
                {QStringLiteral("yearly"), _buildYearlyPanel()}};
    // The panels share one column, and showState shows the one whose key equals the frequency. A
    // frequency without a panel would leave them all hidden.
    for (const auto& [frequency, panel] : std::as_const(m_panels)) {
        panel->setParent(box);
        column->addWidget(panel);
    }
    return box;
}

QWidget* CronInputField::_timeDropdown() {
    auto* box = new QWidget(this);
    auto* layout = row(box);
    layout->addWidget(caption(QStringLiteral("実行時刻"), box));
    auto* clock = new QLabel(box);
    clock->setPixmap(Theme::icon(QStringLiteral("schedule"), 18, Theme::scheme().onSurfaceVariant));
    layout->addWidget(clock);
    // Builds the hour and the minute menu alike; part is a pointer to the member of Time that the
    // menu reads and writes. A count of 24 gives the values 0 to 23. The number is kept as the
    // entry's data, so the text never has to be read back.
    const auto menu = [this, box, layout](const QString& name, const QString& label, int count,
                                          int SimpleCronConfig::Time::*part) {
        auto* combo = new QComboBox(box);
        combo->setObjectName(name);
        combo->setAccessibleName(label);
        for (int value = 0; value < count; ++value)
            combo->addItem(twoDigits(value), value);
        connect(combo, &QComboBox::activated, this, [this, combo, part](int index) {
            m_simple.time.*part = combo->itemData(index).toInt();
            _notifySimpleChanged();
        });
        m_syncs.append([this, combo, part] { selectData(combo, m_simple.time.*part); });
        layout->addWidget(combo);
        return combo;
    };
    m_hour = menu(QStringLiteral("cronHour"), QStringLiteral("時"), 24, &SimpleCronConfig::Time::hour);
    layout->addWidget(new QLabel(QStringLiteral(":"), box));
    m_minute = menu(QStringLiteral("cronMinute"), QStringLiteral("分"), 60, &SimpleCronConfig::Time::minute);
    layout->addStretch(1);
    return box;
}

// A step the person types: a text that is no integer counts as 1, and a step below 1 is not taken.
QWidget* CronInputField::intervalRow(const QString& objectName, int SimpleCronConfig::*interval,
                                     const QString& unit) {
    auto* panel = new QWidget(this);
    auto* layout = row(panel);
    auto* box = new QLineEdit(panel);
    box->setObjectName(objectName);
    box->setAccessibleName(unit);
    box->setInputMethodHints(Qt::ImhDigitsOnly);
    box->setFixedWidth(72);
    box->setAlignment(Qt::AlignCenter);
    // textEdited is sent for the person's edits but not for setText, so the sync below does not
    // come back in here.
    connect(box, &QLineEdit::textEdited, this, [this, interval](const QString& text) {
        bool isNumber = false;
        // toInt also fails on a number too large for an int, which then counts as 1 like any other
        // text that is no integer.
        int value = text.trimmed().toInt(&isNumber);
        if (!isNumber)
            value = 1;
        // With a step of 15, deleting both digits gives 1 twice, first from "1" and then from the
        // empty text. Typing 0 next changes nothing: the step stays 1 and the owner is not told.
        if (value <= 0)
            return;
        m_simple.*interval = value;
        // Set only while showState runs for this edit. Without it the emptied box would be filled
        // with "1" under the person's cursor. The flag holds back every step box at once, which
        // does no harm because the other steps did not change.
        m_typingStep = true;
        _notifySimpleChanged();
        m_typingStep = false;
    });
    // The box keeps what is being typed into it ("", "-"); it follows the state when that changed elsewhere.
    m_syncs.append([this, box, interval] {
        if (!m_typingStep)
            box->setText(QString::number(m_simple.*interval));
    });
    layout->addWidget(box);
    layout->addWidget(new QLabel(unit, panel));
    layout->addStretch(1);
    return panel;
}

QWidget* CronInputField::_buildMinutelyPanel() {
    return intervalRow(QStringLiteral("cronMinutelyInterval"), &SimpleCronConfig::minutelyInterval,
                       QStringLiteral("分ごと"));
}

QWidget* CronInputField::_buildDailyPanel() {
    return intervalRow(QStringLiteral("cronDailyInterval"), &SimpleCronConfig::dailyInterval,
                       QStringLiteral("日ごと"));
}

QWidget* CronInputField::_buildWeeklyPanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* stepRow = row();
    // Five-field cron has no field that counts weeks, so the step is shown but cannot be edited.
    stepRow->addWidget(fixedStepBox(panel));
    stepRow->addWidget(new QLabel(QStringLiteral("週ごとの次の曜日:"), panel));
    stepRow->addStretch(1);
    column->addLayout(stepRow);
    column->addWidget(toggleGrid(QStringLiteral("cronWeekday"), &SimpleCronConfig::weeklyDays,
                                 SimpleCronConfig::_weekdayNames(), 7));
    return panel;
}

QWidget* CronInputField::_buildMonthlyPanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* stepRow = row();
    stepRow->addWidget(fixedStepBox(panel));
    stepRow->addWidget(new QLabel(QStringLiteral("か月ごと"), panel));
    stepRow->addStretch(1);
    column->addLayout(stepRow);

    auto* typeRow = row();
    auto* byDay = new QRadioButton(QStringLiteral("日付で指定"), panel);
    auto* byWeekday = new QRadioButton(QStringLiteral("週と曜日で指定"), panel);
    byDay->setObjectName(QStringLiteral("cronMonthlyByDay"));
    byWeekday->setObjectName(QStringLiteral("cronMonthlyByWeekday"));
    // The group is exclusive, so checking one button unchecks the other.
    auto* types = new QButtonGroup(panel);
    types->addButton(byDay);
    types->addButton(byWeekday);
    typeRow->addWidget(byDay);
    typeRow->addWidget(byWeekday);
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    QList<std::pair<int, QString>> days;
    for (int day = 1; day <= 31; ++day)
        days.append({day, QString::number(day)});
    QWidget* dayGrid = toggleGrid(QStringLiteral("cronMonthDay"), &SimpleCronConfig::monthlyDays, days, 7);
    column->addWidget(dayGrid);

    auto* weekRow = new QWidget(panel);
    auto* weekLayout = row(weekRow);
    weekLayout->addWidget(weekMenu(QStringLiteral("cronMonthlyWeek"), &SimpleCronConfig::monthlyWeekNumber));
    weekLayout->addWidget(
        weekdayMenu(QStringLiteral("cronMonthlyWeekday"), &SimpleCronConfig::monthlyWeekday));
    weekLayout->addStretch(1);
    weekRow->setParent(panel);
    column->addWidget(weekRow);

    const auto choose = [this](QRadioButton* button, const QString& type) {
        // Toggled, not clicked: a screen reader toggles without a click.
        connect(button, &QRadioButton::toggled, this, [this, type](bool checked) {
            // One choice toggles both buttons, and the one being unchecked is dropped here. The
            // comparison stops the echo from the sync: it checks a button after m_simple already
            // holds the type. Without it showState would start a second notification, and opening
            // an expression would lose its parsed month step.
            if (!checked || m_simple.monthlyType == type)
                return;
            m_simple.monthlyType = type;
            _notifySimpleChanged();
        });
    };
    choose(byDay, QStringLiteral("day"));
    choose(byWeekday, QStringLiteral("weekday"));
    m_syncs.append([this, byDay, byWeekday, dayGrid, weekRow] {
        // Any type other than "day" is shown as the weekday choice, so exactly one of the two rows
        // is visible.
        const bool days = m_simple.monthlyType == u"day";
        (days ? byDay : byWeekday)->setChecked(true);
        dayGrid->setVisible(days);
        weekRow->setVisible(!days);
    });
    return panel;
}

QWidget* CronInputField::_buildYearlyPanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* stepRow = row();
    // Five-field cron has no year field either, so this step is fixed too.
    stepRow->addWidget(fixedStepBox(panel));
    stepRow->addWidget(new QLabel(QStringLiteral("年ごとの次の月:"), panel));
    stepRow->addStretch(1);
    column->addLayout(stepRow);

    QList<std::pair<int, QString>> months;
    for (int month = 1; month <= 12; ++month)
        months.append({month, QString::number(month) + QStringLiteral("月")});
    column->addWidget(
        toggleGrid(QStringLiteral("cronYearMonth"), &SimpleCronConfig::yearlyMonths, months, 4));

    auto* weekRow = row();
    auto* useWeekday = new QCheckBox(QStringLiteral("週と曜日:"), panel);
    useWeekday->setObjectName(QStringLiteral("cronYearlyUseWeekday"));
    QComboBox* week = weekMenu(QStringLiteral("cronYearlyWeek"), &SimpleCronConfig::yearlyWeekNumber);
    QComboBox* weekday = weekdayMenu(QStringLiteral("cronYearlyWeekday"), &SimpleCronConfig::yearlyWeekday);
    weekRow->addWidget(useWeekday);
    weekRow->addWidget(week);
    weekRow->addWidget(weekday);
    weekRow->addStretch(1);
    column->addLayout(weekRow);
    connect(useWeekday, &QCheckBox::toggled, this, [this](bool checked) {
        // The sync's setChecked also sends toggled, but by then m_simple holds the same value.
        // Returning here keeps showState from running itself again through _notifySimpleChanged.
        if (checked == m_simple.yearlyUseWeekday)
            return;
        m_simple.yearlyUseWeekday = checked;
        _notifySimpleChanged();
    });
    m_syncs.append([this, useWeekday, week, weekday] {
        // The two menus show only while they count. Their choices stay in m_simple when hidden, so
        // checking the box again brings them back.
        useWeekday->setChecked(m_simple.yearlyUseWeekday);
        week->setVisible(m_simple.yearlyUseWeekday);
        weekday->setVisible(m_simple.yearlyUseWeekday);
    });
    return panel;
}

QComboBox* CronInputField::weekMenu(const QString& objectName, int SimpleCronConfig::*weekNumber) {
    auto* menu = new QComboBox(this);
    menu->setObjectName(objectName);
    menu->setAccessibleName(QStringLiteral("週"));
    for (int number = 1; number <= 5; ++number)
        menu->addItem(SimpleCronConfig::_weekNumberLabel(number), number);
    // The stored week is the entry's data, not its index: the first entry has index 0 and week 1,
    // the last index 4 and week 5.
    connect(menu, &QComboBox::activated, this, [this, menu, weekNumber](int index) {
        m_simple.*weekNumber = menu->itemData(index).toInt();
        _notifySimpleChanged();
    });
    m_syncs.append([this, menu, weekNumber] { selectData(menu, m_simple.*weekNumber); });
    return menu;
}

QComboBox* CronInputField::weekdayMenu(const QString& objectName, int SimpleCronConfig::*weekday) {
    auto* menu = new QComboBox(this);
    menu->setObjectName(objectName);
    menu->setAccessibleName(QStringLiteral("曜日"));
    for (const auto& [number, name] : SimpleCronConfig::_weekdayNames())
        menu->addItem(name + QStringLiteral("曜日"), number);
    // The number comes from the entry's data, so the order in which _weekdayNames lists the days
    // does not matter.
    connect(menu, &QComboBox::activated, this, [this, menu, weekday](int index) {
        m_simple.*weekday = menu->itemData(index).toInt();
        _notifySimpleChanged();
    });
    m_syncs.append([this, menu, weekday] { selectData(menu, m_simple.*weekday); });
    return menu;
}

// Makes one round button per entry, checked while the set behind members contains its value.
// Clicks go through toggle, and the syncs set the checks from the set, so the set decides and not
// the button's own state.
QWidget* CronInputField::toggleGrid(const QString& objectPrefix, QList<int> SimpleCronConfig::*members,
                                    const QList<std::pair<int, QString>>& entries, int perRow) {
    auto* grid = new QWidget(this);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (int i = 0; i < entries.size(); ++i) {
        const auto& [value, label] = entries[i];
        auto* button = new ToggleCircleButton(label, grid);
        button->setObjectName(objectPrefix + QString::number(value));
        button->setAccessibleName(label);
        // value refers into the caller's list, which may be gone when the button is clicked, so
        // both closures take a copy of it.
        connect(button, &QAbstractButton::clicked, this,
                [this, members, value = value] { toggle(members, value); });
        m_syncs.append([this, button, members, value = value] {
            button->setChecked((m_simple.*members).contains(value));
        });
        // Fills row by row: day 31 has i = 30, and with 7 per row it lands in row 4, column 2,
        // both counted from 0.
        layout->addWidget(button, i / perRow, i % perRow);
    }
    // The buttons use columns 0 to perRow - 1. The empty column after them takes the spare width
    // and keeps them together on the left.
    layout->setColumnStretch(perRow, 1);
    return grid;
}

// The last member of a set stays: a schedule needs at least one day or month.
void CronInputField::toggle(QList<int> SimpleCronConfig::*members, int value) {
    // New members go to the end, so 1, 3 and a click on 2 give 1, 3, 2. A second click on 2 takes
    // it out again, while a set of just 2 stays as it is.
    QList<int>& set = m_simple.*members;
    if (!set.contains(value))
        set.append(value);
    else if (set.size() > 1)
        set.removeOne(value);
    // Needed even when the set did not change: the click has already unchecked the last member's
    // button, and the sync has to check it again.
    _notifySimpleChanged();
}

QWidget* CronInputField::_buildAdvancedSettingUI() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("cronAdvancedControls"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    const QString label = QStringLiteral("Cron式を直接入力してください");
    column->addWidget(caption(label, box));
    m_expressionInput = new QLineEdit(box);
    m_expressionInput->setObjectName(QStringLiteral("cronExpressionInput"));
    m_expressionInput->setAccessibleName(label);
    m_expressionInput->setFont(Theme::monospaceFont());
    m_expressionInput->setPlaceholderText(QStringLiteral("例: 0 9 * * * (毎日9:00)"));
    // Runs on each keystroke but not on showState's setText, so filling the box from the simple
    // controls does not validate again.
    connect(m_expressionInput, &QLineEdit::textEdited, this, &CronInputField::_validateCron);
    column->addWidget(m_expressionInput);
    return box;
}

// Sits outside both groups of controls, so the expression, the verdict and the preview stay
// visible in either mode.
QWidget* CronInputField::buildSummary() {
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("cronSummary"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto* expressionRow = row();
    expressionRow->addWidget(new QLabel(QStringLiteral("生成されるCron式: "), card));
    m_shownExpression = new QLabel(card);
    m_shownExpression->setObjectName(QStringLiteral("cronExpression"));
    // The expression can be anything the person typed. Left to itself a QLabel guesses the format
    // and would render text that looks like markup.
    m_shownExpression->setTextFormat(Qt::PlainText);
    QFont mono = Theme::monospaceFont();
    mono.setBold(true);
    m_shownExpression->setFont(mono);
    m_shownExpression->setTextInteractionFlags(Qt::TextSelectableByMouse);
    expressionRow->addWidget(m_shownExpression, 1);
    column->addLayout(expressionRow);
    m_verdict = new QLabel(card);
    m_verdict->setObjectName(QStringLiteral("cronVerdict"));
    column->addWidget(m_verdict);
    m_preview = new QLabel(card);
    m_preview->setObjectName(QStringLiteral("cronPreview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    column->addWidget(m_preview);
    return card;
}

// Writes the members out to the widgets and changes none of the settings itself. It needs the
// expression, validity and message set beforehand, so callers run it after those and before
// m_onChanged.
void CronInputField::showState() {
    m_modeToggle->setCurrentIndex(m_isSimpleMode ? 0 : 1);
    m_simpleControls->setVisible(m_isSimpleMode);
    m_advancedControls->setVisible(!m_isSimpleMode);
    // setText moves the cursor to the end. While the person types, the text already equals
    // m_expression and is left alone, so editing in the middle works.
    if (m_expressionInput->text() != m_expression)
        m_expressionInput->setText(m_expression);
    // A minutely schedule has no time of day to choose.
    m_timeRow->setVisible(m_simple.frequency != u"minutely");
    for (const auto& [frequency, panel] : std::as_const(m_panels))
        panel->setVisible(frequency == m_simple.frequency);
    for (const auto& sync : std::as_const(m_syncs))
        sync();
    m_shownExpression->setText(m_expression);
    m_verdict->setText(m_validationMessage);
    QPalette palette = m_verdict->palette();
    palette.setColor(QPalette::WindowText, m_isValid ? Theme::successColor() : Theme::scheme().error);
    m_verdict->setPalette(palette);
    showPreview();
}

bool CronInputField::neverFires() const {
    // An invalid expression already has its own verdict and is not also reported as never firing.
    if (!m_isValid)
        return false;
    // One fire time is enough to answer. Expressions such as 0 0 30 2 *, for 30 February, name a
    // date that does not exist. Exceptions must not get out, because the preview timer calls this
    // from Qt's event loop.
    try {
        return CronSchedule::parse(m_expression).nextFireTimes(m_now(), 1).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// What the expression means, in fire times from now; a valid expression that never fires says so, as a
// warning.
void CronInputField::showPreview() {
    const QString text = m_isValid ? fire_time_text::nextFires(m_expression, m_now()) : QString();
    m_preview->setText(text);
    // An empty label is hidden so that it leaves no gap in the summary.
    m_preview->setVisible(!text.isEmpty());
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::WindowText,
                     neverFires() ? Theme::scheme().error : Theme::scheme().onSurfaceVariant);
    m_preview->setPalette(palette);
}

} // namespace orvale
