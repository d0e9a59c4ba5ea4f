/*
 * Lets the person choose a day, an hour and a minute and hands them back as one time. The
 * constructor fills a calendar and two menus from the initial time, and each control writes its
 * change straight into m_selectedDate, m_hour or m_minute, so selected() only has to join those
 * three. pick() wraps this for coroutines: it creates the dialog, waits for the answer and reads
 * selected() while the dialog still exists.
 */
#include "views/dialogs/date_time_picker_dialog.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/two_digits.h"
#include "views/dialogs/confirm_on_enter.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace orvale {

namespace {

constexpr qint64 kRangeSeconds = 31'536'000; // 365 days

// Drops the time of day, so the range and the comparison with today work on whole days.
QDate dateOf(const DateTime& time) {
    return QDate(time.year(), time.month(), time.day());
}

} // namespace

DateTimePickerDialog::DateTimePickerDialog(const DateTime& initial, const DateTime& now, QWidget* parent)
    : DialogFrame(QStringLiteral("実行日時の設定"), parent)
    , m_selectedDate(dateOf(initial))
    , m_hour(initial.hour())
    , m_minute(initial.minute())
    , m_calendar(new QCalendarWidget) {
    setClosesOnOutsideClick(true);
    setObjectName(QStringLiteral("dateTimePickerDialog"));
    setFixedSize(400, 520);
    m_calendar->setObjectName(QStringLiteral("runAtCalendar"));
    m_calendar->setAccessibleName(QStringLiteral("実行日"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    // The arrow keys move between days; Tab leaves the grid for the next control, as everywhere else.
    if (auto* grid = m_calendar->findChild<QAbstractItemView*>())
        grid->setTabKeyNavigation(false);
    // The month arrows in the kit's icons on the primary-coloured bar, named for assistive technology.
    const std::tuple<const char*, const char*, const char*> arrows[] = {
        {"qt_calendar_prevmonth", "chevron_left", "前の月"},
        {"qt_calendar_nextmonth", "chevron_right", "次の月"}};
    // Qt gives its own arrow buttons these object names. A button that is not found under its name
    // is skipped and the calendar keeps working.
    for (const auto& [name, icon, label] : arrows)
        if (auto* arrow = m_calendar->findChild<QToolButton*>(QLatin1String(name))) {
            arrow->setIcon(Theme::icon(QLatin1String(icon), 24, Theme::scheme().onPrimary));
            arrow->setIconSize(QSize(24, 24));
            arrow->setAccessibleName(QString::fromUtf8(label));
        }
    const QDate today = dateOf(now);
    // The end comes from adding 365 days to the instant, not one to the year: from 2024-01-10 the
    // last day is 2025-01-09, because 2024 has 366 days.
    m_calendar->setDateRange(
        today, dateOf(DateTime::fromInstantMicros(now.toInstantMicros() + kRangeSeconds * 1'000'000)));
    // The calendar cannot show a day below its minimum, so an earlier initial day appears as
    // today. Both calls come before the connect below; otherwise their selectionChanged could
    // overwrite m_selectedDate.
    m_calendar->setSelectedDate(std::max(m_selectedDate, today));
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_selectedDate = m_calendar->selectedDate(); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(m_calendar, 1);
    auto* timeRow = new QHBoxLayout;
    auto* clock = new QLabel;
    clock->setPixmap(Theme::icon(QStringLiteral("schedule"), 20, Theme::scheme().onSurfaceVariant));
    timeRow->addWidget(clock);
    timeRow->addWidget(new QLabel(QStringLiteral("実行時刻")));
    timeRow->addStretch(1);
    // part points at m_hour or m_minute, which live as long as the dialog, so the connection may
    // keep the pointer. Values are added from 0 upwards, which makes index and value equal: index
    // 7 is the entry for 7.
    const auto menu = [this, content](const QString& name, const QString& label, int count, int* part) {
        auto* combo = new QComboBox(content);
        combo->setObjectName(name);
        combo->setAccessibleName(label);
        for (int value = 0; value < count; ++value)
            combo->addItem(twoDigits(value), value);
        combo->setCurrentIndex(*part);
        connect(combo, &QComboBox::activated, this, [part](int index) { *part = index; });
        return combo;
    };
    timeRow->addWidget(menu(QStringLiteral("runAtHour"), QStringLiteral("時"), 24, &m_hour));
    timeRow->addWidget(new QLabel(QStringLiteral(":")));
    timeRow->addWidget(menu(QStringLiteral("runAtMinute"), QStringLiteral("分"), 60, &m_minute));
    column->addLayout(timeRow);
    setContent(content);

    connect(addAction(QStringLiteral("キャンセル")), &QAbstractButton::clicked, this, &QDialog::reject);
    MaterialButton* set = addAction(QStringLiteral("設定する"), MaterialButton::Variant::Filled);
    set->setObjectName(QStringLiteral("runAtSet"));
    connect(set, &QAbstractButton::clicked, this, &QDialog::accept);
    confirmOnEnter(this, set);
    m_calendar->setFocus();
}

QCoro::Task<std::optional<DateTime>> DateTimePickerDialog::pick(QWidget* parent, DateTime initial,
                                                                DateTime now) {
    // The dialog may be destroyed during the wait, for instance with its parent. The guard is then
    // null and the result is the same as for a cancel.
    QPointer<DateTimePickerDialog> dialog = new DateTimePickerDialog(initial, now, parent);
    QCoro::Task<bool> answering = DialogFrame::answer(dialog);
    const bool accepted = co_await std::move(answering);
    if (!accepted || !dialog)
        co_return std::nullopt;
    co_return dialog->selected();
}

DateTime DateTimePickerDialog::selected() const {
    return DateTime(m_selectedDate.year(), m_selectedDate.month(), m_selectedDate.day(), m_hour, m_minute);
}

} // namespace orvale
