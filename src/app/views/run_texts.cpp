/*
 * Turns a run's times, status, exit code and output into the texts, icon names and colours of the
 * log screens. The functions keep no state, and the colours are read from the theme at the time of
 * the call. Longer texts are put together from shorter ones: dateTime adds the year to
 * monthDayTime, which ends in timeOfDay, and entryLine quotes exitCode.
 */
#include "views/run_texts.h"

#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "utils/two_digits.h"

#include <QLocale>

namespace orvale::runtext {

namespace {

constexpr qsizetype kExcerptLength = 50;

} // namespace

QString monthDayTime(const DateTime& time) {
    return twoDigits(time.month()) + u'-' + twoDigits(time.day()) + u' ' + timeOfDay(time);
}

QString dateTime(const DateTime& time) {
    // The year is padded to four digits, so 987 gives 0987.
    return QStringLiteral("%1-").arg(time.year(), 4, 10, QLatin1Char('0')) + monthDayTime(time);
}

QString timeOfDay(const DateTime& time) {
    return twoDigits(time.hour()) + u':' + twoDigits(time.minute()) + u':' + twoDigits(time.second());
}

QString statusName(ExecutionStatus status) {
    return memberName(status).toUpper();
}

QString exitCode(std::optional<qint64> code) {
    return code ? QString::number(*code) : QStringLiteral("N/A");
}

QString seconds(qint64 milliseconds) {
    // Whole seconds come out without a point and get one added: 1500 gives 1.5, while 2000 gives 2
    // and then 2.0.
    const QString text = QString::number(double(milliseconds) / 1000.0, 'f', QLocale::FloatingPointShortest);
    return text.contains(u'.') ? text : text + QStringLiteral(".0");
}

QString catchUpText(const DateTime& missedFireTime) {
    return QStringLiteral("遅延実行 (予定時刻: ") + monthDayTime(missedFireTime) + u')';
}

QString outputExcerpt(const QString& stdout) {
    // Trimming comes before the split, so blank lines at the start of the output do not leave an
    // empty excerpt.
    return stdout.trimmed().section(u'\n', 0, 0).left(kExcerptLength);
}

QString entryLine(ExecutionStatus status, std::optional<qint64> code, const QString& excerpt,
                  const QString& command) {
    if (status == ExecutionStatus::running)
        return QStringLiteral("コマンド実行中: ") + command;
    return QStringLiteral("終了コード: ") + exitCode(code) + QStringLiteral(" | 出力: ") + excerpt +
           QStringLiteral("...");
}

QString entryIconName(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::success:
        return QStringLiteral("check_circle_outline");
    case ExecutionStatus::failed:
    case ExecutionStatus::timeout:
        return QStringLiteral("error_outline");
    case ExecutionStatus::running:
        return QStringLiteral("sync");
    case ExecutionStatus::skipped:
        break;
    }
    // Skipped runs arrive here through the break.
    return QStringLiteral("info_outline");
}

QColor entryIconColor(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::success:
        return Theme::successColor();
    case ExecutionStatus::failed:
    case ExecutionStatus::timeout:
        return Theme::failureColor();
    case ExecutionStatus::running:
        return runningColor();
    case ExecutionStatus::skipped:
        break;
    }
    return Theme::withOpacity(Theme::scheme().onSurface, 0.38);
}

QColor runningColor() {
    return Theme::scheme().running;
}

} // namespace orvale::runtext
