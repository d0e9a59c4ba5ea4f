#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace orvale {

// The schedule editor's form of a five-field cron expression. Only a fixed subset of cron has this form;
// the fields a frequency does not use keep their neutral values (the defaults below), so every parse
// of one schedule gives the same record. Used by the cron field and wherever a schedule is shown.
struct SimpleCronConfig {
    // Taken as written: a parsed hour or minute is not range-checked.
    struct Time {
        int hour = 0;
        int minute = 0;

        bool operator==(const Time&) const = default;
    };

    Time time{};
    QString frequency{}; // "minutely", "daily", "weekly", "monthly" or "yearly"
    int minutelyInterval = 1;
    int dailyInterval = 1;
    QList<int> weeklyDays{};                     // 1 = Monday ... 7 = Sunday, in the order given
    QString monthlyType = QStringLiteral("day"); // "day" or "weekday"
    int monthlyInterval = 1;
    QList<int> monthlyDays{};
    int monthlyWeekNumber = 1; // 5 = the last week
    int monthlyWeekday = 1;
    QList<int> yearlyMonths{};
    bool yearlyUseWeekday = false;
    int yearlyWeekNumber = 1;
    int yearlyWeekday = 1;

    // Nothing when the expression has no simple form.
    static std::optional<SimpleCronConfig> tryParse(const QString& expression);
    QString toCronExpression() const;
    QString toReadableString() const;
    // What task and recipe cards and the recipe listing show for a schedule: the simple-form reading, else
    // the expression as given.
    static QString toReadableCron(const QString& expression);

    bool operator==(const SimpleCronConfig&) const = default;

    // Helpers shared with the cron field's controls.

    // Weekday numbers and names, Sunday first: the order of the editor's weekday buttons and menus.
    static const QList<std::pair<int, QString>>& _weekdayNames();
    static std::optional<int> _parseInterval(const QString& field);
    static std::optional<QList<int>> _parseList(const QString& field);
    static int _rangeToWeekNumber(const QString& field);
    static QString _weekNumberToRange(int weekNumber);
    static QString _weekNumberLabel(int weekNumber);
};

} // namespace orvale
