#pragma once

#include "utils/date_time.h"
#include "views/widgets/dialog_frame.h"

#include <QCoroTask>
#include <QDate>
#include <optional>

class QCalendarWidget;
class QComboBox;

namespace orvale {

// "実行日時の設定": a date from today to a year ahead on a month calendar, and an hour and a minute.
class DateTimePickerDialog : public DialogFrame {
    Q_OBJECT

public:
    // now: the moment the allowed range counts from.
    DateTimePickerDialog(const DateTime& initial, const DateTime& now, QWidget* parent = nullptr);

    // Opens the dialog over parent; the chosen local time (seconds 0), or nothing when cancelled.
    static QCoro::Task<std::optional<DateTime>> pick(QWidget* parent, DateTime initial, DateTime now);

    // The chosen day and time. A day before today that was never changed stays as it was.
    DateTime selected() const;

private:
    QDate m_selectedDate;
    int m_hour;
    int m_minute;
    QCalendarWidget* m_calendar;
};

} // namespace orvale
