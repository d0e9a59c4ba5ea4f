/*
 * Drives the cron field through its child widgets with clicks, keys and menu choices, and checks
 * what it tells its owner. Each test builds a Field, which shows the widget with a fixed clock and
 * collects the reports from its callback; the test then reads the last report, the shown
 * expression and the verdict label. Children are found by object name and menu entries by their
 * Japanese text, so renaming either breaks the tests. Within one test the state builds up: a later
 * expectation often depends on the controls touched before it.
 */
#include "views/widgets/cron_input_field.h"

#include "fixtures/qstring_printer.h"
#include "views/widgets/segmented_button.h"
#include "views/widgets/toggle_circle_button.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using orvale::CronInputField;
using orvale::DateTime;

namespace {

using Report = std::pair<QString, bool>;

// Wednesday 16 December 2026, 09:30: the defaults of the simple controls and the preview count from here.
const DateTime kNow(2026, 12, 16, 9, 30);

// The field as the editor holds it, with every report it received.
struct Field {
    // The callback keeps a pointer to this Field, so a Field has to stay where it was built. A
    // missing initial value and an empty string are different inputs: the first starts as every
    // minute, the second as an invalid expression.
    explicit Field(const std::optional<QString>& initial)
        : widget(std::make_unique<CronInputField>(
              initial,
              [this](const QString& expression, bool valid) {
                  reports.append({expression, valid});
              },
              nullptr, [] { return kNow; })) {
        widget->resize(640, 600);
        widget->show();
    }

    // Searches all levels below the widget. The default type is enough for visibility checks; name
    // a concrete type to reach its own methods.
    template <typename T = QWidget> T* find(const QString& name) const {
        T* child = widget->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QString text(const char* label) const { return find<QLabel>(QString::fromLatin1(label))->text(); }
    QString shown() const { return text("cronExpression"); }
    QString verdict() const { return text("cronVerdict"); }
    // A choice from a menu, as the person makes it.
    void choose(const char* menu, const QString& entry) const {
        auto* combo = find<QComboBox>(QString::fromLatin1(menu));
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        // Setting the index from code does not send activated(), which Qt keeps for a choice by
        // the user, so the signal is sent by hand. It also goes out when the entry was already the
        // current one, as with a real menu.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void tap(const QString& button) const {
        QTest::mouseClick(find<QAbstractButton>(button), Qt::LeftButton);
    }
    void mode(int index) const {
        auto* toggle = find<orvale::SegmentedButton>(QStringLiteral("cronModeToggle"));
        // The toggle is one widget with several segments, so the click has to aim at the middle of
        // the wanted one. Segment 0 is the simple mode, 1 the advanced one.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->segmentRect(index).center());
    }
    // Replaces the box's text in one edit: pasted, or deleted when empty.
    void replaceStep(const char* box, const QString& text) const {
        auto* edit = find<QLineEdit>(QString::fromLatin1(box));
        // With everything selected, the paste replaces the old text in a single change. Typing 15
        // key by key would pass through 1 and let the field react to that first.
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    bool checked(const QString& button) const { return find<QAbstractButton>(button)->isChecked(); }

    // Declared before widget because members are built in this order and destroyed in reverse: the
    // list has to exist whenever the widget calls back.
    QList<Report> reports;
    std::unique_ptr<CronInputField> widget;
};

// The expression decides the mode. A weekday range such as 1-5 is valid but has no simple form, so
// it opens the advanced controls, as do invalid and empty texts.
TEST(CronInputFieldTest, startsInTheModeTheExpressionAllowsAndReportsItAtOnce) {
    struct Case {
        std::optional<QString> initial;
        bool simple;
        Report report;
        const char* verdict;
    };
    const Case cases[] = {
        {std::nullopt, true, {QStringLiteral("* * * * *"), true}, "有効な設定です。"},
        {QStringLiteral("00 09  *  * *"), true, {QStringLiteral("0 9 * * *"), true}, "有効な設定です。"},
        // The month step has no control, but survives until the first simple change.
        {QStringLiteral("0 9 1 */3 *"), true, {QStringLiteral("0 9 1 */3 *"), true}, "有効な設定です。"},
        {QStringLiteral("0 9 * * 1-5"), false, {QStringLiteral("0 9 * * 1-5"), true}, "有効なCron式です。"},
        {QStringLiteral("0 9 * *"),
         false,
         {QStringLiteral("0 9 * *"), false},
         "無効な形式です（分 時 日 月 曜の5フィールド）"},
        {QStringLiteral("a b c d e"),
         false,
         {QStringLiteral("a b c d e"), false},
         "無効な形式です（分 時 日 月 曜の5フィールド）"},
        // A simple form the scheduler refuses is not offered as valid.
        {QStringLiteral("0 9 */0 * *"),
         false,
         {QStringLiteral("0 9 */0 * *"), false},
         "無効な形式です（分 時 日 月 曜の5フィールド）"},
        {QStringLiteral(""), false, {QString(), false}, "Cron式を入力してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial.value_or(QStringLiteral("(none)")).toStdString());
        Field field(c.initial);
        // Comparing the whole list also proves that building and showing the field reports exactly
        // once. The reported text is normalized: "00 09  *  * *" arrives as "0 9 * * *".
        EXPECT_EQ(field.reports, QList<Report>{c.report});
        EXPECT_EQ(field.widget->isSimpleMode(), c.simple);
        // isVisible() is true only when the parents are visible too, which is why Field shows the
        // widget.
        EXPECT_EQ(field.find(QStringLiteral("cronSimpleControls"))->isVisible(), c.simple);
        EXPECT_EQ(field.find(QStringLiteral("cronAdvancedControls"))->isVisible(), !c.simple);
        EXPECT_EQ(field.shown(), c.report.first);
        EXPECT_EQ(field.verdict(), QString::fromUtf8(c.verdict));
    }
}

// The clock stands at 09:30 on 16 December, so today's 09:00 has passed and the daily case starts
// on the 17th. 1 January 2027 is a Friday, so the first 1st that is a Monday is in February.
TEST(CronInputFieldTest, thePreviewTellsTheNextThreeFireTimesOrThatTheExpressionNeverFires) {
    const std::pair<const char*, const char*> cases[] = {
        {"0 9 * * *", "次回実行: 12/17 (木) 09:00、12/18 (金) 09:00、12/19 (土) 09:00"},
        // Day of month and weekday must both match: the 1st that is a Monday.
        {"0 9 1 * 1", "次回実行: 2027/2/1 (月) 09:00、2027/3/1 (月) 09:00、2027/11/1 (月) 09:00"},
        {"0 9 31 2 *", "この式では実行されません（日 \"31\" と月 \"2\" に当てはまる日付がありません）"},
        {"0 9 * *", ""},
    };
    for (const auto& [expression, preview] : cases) {
        SCOPED_TRACE(expression);
        Field field(QString::fromUtf8(expression));
        auto* label = field.find<QLabel>(QStringLiteral("cronPreview"));
        EXPECT_EQ(label->text(), QString::fromUtf8(preview));
        // With nothing to tell, the label is hidden rather than left as an empty line.
        EXPECT_EQ(label->isVisible(), *preview != '\0');
    }
}

TEST(CronInputFieldTest, advancedTextIsValidatedAsTypedAndSimpleModeReplacesIt) {
    Field field(QStringLiteral("0 9 * * 1-5"));
    auto* input = field.find<QLineEdit>(QStringLiteral("cronExpressionInput"));
    EXPECT_EQ(input->text(), QStringLiteral("0 9 * * 1-5"));
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_EQ(field.reports.last(), Report(QString(), false));
    EXPECT_EQ(field.verdict(), QStringLiteral("Cron式を入力してください。"));
    // The keys arrive one at a time and unfinished expressions are reported on the way, so only
    // the last report is compared.
    QTest::keyClicks(input, QStringLiteral("*/15 * * * *"));
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("*/15 * * * *"), true));
    EXPECT_EQ(field.verdict(), QStringLiteral("有効なCron式です。"));

    // The simple controls still hold their defaults (minutely) and rebuild the expression.
    field.mode(0);
    EXPECT_TRUE(field.widget->isSimpleMode());
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("* * * * *"), true));
    // The wording differs from the start, where a parsed simple expression reads 有効な設定です。
    EXPECT_EQ(field.verdict(), QStringLiteral("有効なシンプル設定です。"));
    field.mode(1);
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("* * * * *"), true));
    EXPECT_EQ(input->text(), QStringLiteral("* * * * *"));
    EXPECT_EQ(field.verdict(), QStringLiteral("有効なCron式です。"));
}

// One field goes through weekly, monthly and yearly and back, to show which choices are shared
// between the panels and which belong to one of them.
TEST(CronInputFieldTest, simpleControlsWriteTheirExpressionAndKeepTheOtherFields) {
    Field field(QStringLiteral("0 9 * * 1,3"));
    EXPECT_TRUE(field.checked(QStringLiteral("cronWeekday1")));
    EXPECT_TRUE(field.checked(QStringLiteral("cronWeekday3")));
    EXPECT_FALSE(field.checked(QStringLiteral("cronWeekday7")));
    field.tap(QStringLiteral("cronWeekday7"));
    // Sunday is written as 7, and the days come out in ascending order.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 * * 1,3,7"), true));

    // The parsed record left the monthly days empty.
    field.choose("cronFrequency", QStringLiteral("毎月"));
    // With no day of the month selected the day field is *, so the monthly setting reads like a
    // daily one until a day is tapped.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 * * *"), true));
    field.tap(QStringLiteral("cronMonthDay15"));
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 15 * *"), true));
    field.choose("cronHour", QStringLiteral("18"));
    field.choose("cronMinute", QStringLiteral("05"));
    // The menu offers 05, but the expression carries plain numbers: 5.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("5 18 15 * *"), true));
    field.tap(QStringLiteral("cronMonthlyByWeekday"));
    field.choose("cronMonthlyWeek", QStringLiteral("最後"));
    field.choose("cronMonthlyWeekday", QStringLiteral("金曜日"));
    // A week of the month becomes a range of days combined with the weekday, since both have to
    // match: 最後 gives 25-31, and 第2 further down gives 8-14.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("5 18 25-31 * 5"), true));
    EXPECT_FALSE(field.find(QStringLiteral("cronMonthDay15"))->isVisible());

    // Nor did it keep this month for the yearly panel.
    field.choose("cronFrequency", QStringLiteral("毎年"));
    // The time 18:05 is shared by the frequencies, but the day is not: the yearly panel has its
    // own day 1, whatever was tapped for the month. No month selected gives *.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("5 18 1 * *"), true));
    field.tap(QStringLiteral("cronYearMonth4"));
    field.tap(QStringLiteral("cronYearMonth12"));
    field.tap(QStringLiteral("cronYearlyUseWeekday"));
    field.choose("cronYearlyWeek", QStringLiteral("第2"));
    field.choose("cronYearlyWeekday", QStringLiteral("日曜日"));
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("5 18 8-14 4,12 7"), true));

    // Back to weekly: its days were kept.
    field.choose("cronFrequency", QStringLiteral("毎週"));
    // The weekdays 1, 3 and 7 survived two changes of frequency, while the time set under the
    // monthly panel applies here too.
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("5 18 * * 1,3,7"), true));
    EXPECT_FALSE(field.find(QStringLiteral("cronYearMonth4"))->isVisible());
    EXPECT_EQ(field.verdict(), QStringLiteral("有効なシンプル設定です。"));
}

// A parsed expression replaces every default, so the current day and time show only after an expression
// without a simple form.
TEST(CronInputFieldTest, controlsLeftByAnAdvancedExpressionStartFromTheCurrentDayAndTime) {
    Field field(QStringLiteral("0 9 * * 1-5"));
    field.mode(0);
    EXPECT_EQ(field.shown(), QStringLiteral("* * * * *"));
    // The clock gives Wednesday (3), day 16, month 12 and 09:30. The yearly default takes the
    // month from it but starts on day 1, not 16.
    const std::pair<const char*, const char*> cases[] = {
        {"毎日", "30 9 * * *"}, {"毎週", "30 9 * * 3"}, {"毎月", "30 9 16 * *"}, {"毎年", "30 9 1 12 *"}};
    for (const auto& [frequency, expression] : cases) {
        field.choose("cronFrequency", QString::fromUtf8(frequency));
        EXPECT_EQ(field.shown(), QString::fromLatin1(expression));
    }
    field.tap(QStringLiteral("cronYearlyUseWeekday"));
    // Using the weekday replaces day 1 by the first week, 1-7, and adds Wednesday.
    EXPECT_EQ(field.shown(), QStringLiteral("30 9 1-7 12 3"));
}

TEST(CronInputFieldTest, theLastSelectedEntryStaysSelectedAndIsReportedAgain) {
    Field field(QStringLiteral("0 9 * * 2"));
    const qsizetype before = field.reports.size();
    field.tap(QStringLiteral("cronWeekday2"));
    EXPECT_TRUE(field.checked(QStringLiteral("cronWeekday2")));
    // A click that changes nothing still sends one report, with the same expression.
    ASSERT_EQ(field.reports.size(), before + 1);
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 * * 2"), true));
    // Once a second weekday is selected, the first may be switched off.
    field.tap(QStringLiteral("cronWeekday4"));
    field.tap(QStringLiteral("cronWeekday2"));
    EXPECT_FALSE(field.checked(QStringLiteral("cronWeekday2")));
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 * * 4"), true));
}

TEST(CronInputFieldTest, aStepBoxTakesOnlyStepsAboveZeroAndCountsAnEmptyBoxAsOne) {
    Field field(QStringLiteral("*/5 * * * *"));
    EXPECT_FALSE(field.find(QStringLiteral("cronHour"))->isVisible()); // minutely has no time of day
    const std::pair<const char*, const char*> cases[] = {
        {"0", "*/5 * * * *"},
        {"-5", "*/5 * * * *"},
        {"15", "*/15 * * * *"},
        {"", "* * * * *"},
    };
    for (const auto& [typed, expression] : cases) {
        SCOPED_TRACE(typed);
        field.replaceStep("cronMinutelyInterval", QString::fromLatin1(typed));
        EXPECT_EQ(field.shown(), QString::fromLatin1(expression));
        // The box keeps what was typed, even when the expression did not follow it.
        EXPECT_EQ(field.find<QLineEdit>(QStringLiteral("cronMinutelyInterval"))->text(),
                  QString::fromLatin1(typed));
    }
}

TEST(CronInputFieldTest, theFirstSimpleChangeDropsAParsedMonthStep) {
    Field field(QStringLiteral("0 9 1 */3 *"));
    EXPECT_EQ(field.shown(), QStringLiteral("0 9 1 */3 *"));
    // The minute is 0 already, so the choice alters no control; making it is enough to rebuild the
    // expression without the month step.
    field.choose("cronMinute", QStringLiteral("00"));
    EXPECT_EQ(field.reports.last(), Report(QStringLiteral("0 9 1 * *"), true));
}

} // namespace
