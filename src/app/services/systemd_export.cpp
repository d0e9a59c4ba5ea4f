/*
 * Turns one task and the settings into the texts of a service unit, a timer unit and an
 * environment file, with notes on what could not be carried over. translate() calls the builders
 * in turn, and they append to one shared list of notes. The environment is built before the
 * service, because the service names an environment file only when that text is not empty. A
 * lesser mismatch becomes a note, while a schedule or environment path that cannot be expressed
 * throws Error, so no partial result is returned. Nothing here writes to disk.
 */
#include "services/systemd_export.h"

#include "services/cron_schedule.h"
#include "services/encryption_service.h"
#include "services/export_name.h"
#include "services/kill_grace.h"
#include "utils/error.h"
#include "utils/number_runs.h"
#include "utils/two_digits.h"

#include <QDir>
#include <QRegularExpression>

#include <optional>

namespace orvale {

namespace {

using Field = CronSchedule::Field;

// Numbers as OnCalendar= lists them: "*" for the whole range, runs as a..b.
QString calendarList(const QList<int>& values, int min, int max, const QStringList& names = {}) {
    // Counting is enough only while the values are distinct and within min..max: 60 minutes for
    // 0..59 give "*".
    if (values.size() == max - min + 1)
        return QStringLiteral("*");
    // Names are indexed from min, so with min 1 the value 1 takes the first name.
    return numberRuns(values, u"..",
                      [&](int value) { return names.isEmpty() ? twoDigits(value) : names[value - min]; });
}

// Unit files give '%' (specifiers) and '$' (variables) a meaning of their own, and read C escapes in quotes.
QString quotedArgument(const QString& text) {
    // systemd undoes this quoting before it starts the program, so bash receives the text as
    // typed: echo "$HOME" 50% is written as "echo \"$$HOME\" 50%%". A single '$' would be expanded
    // by systemd instead of by the shell.
    QString quoted;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\' + QString(c);
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else if (c == u'\r')
            quoted += QStringLiteral("\\r");
        else if (c == u'%')
            quoted += QStringLiteral("%%");
        else if (c == u'$')
            quoted += QStringLiteral("$$");
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

// A one-line setting value: no line breaks, no backslash that would join the next line, specifiers escaped.
QString plainValue(const QString& text) {
    // simplified() turns each run of whitespace, line breaks included, into one blank, so a name
    // of several lines cannot start a new setting.
    QString value = text.simplified();
    value.replace(u'%', QStringLiteral("%%"));
    // Every trailing backslash has to go: after removing just one of two, the other would still
    // join the next line.
    while (value.endsWith(u'\\'))
        value.chop(1);
    return value;
}

// A path setting is read raw (no quotes) up to the line's end, with its outer blanks dropped.
std::optional<QString> pathValue(const QString& path) {
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    // Quoting cannot rescue such a path, so it is refused rather than altered into another one;
    // each caller decides whether that is fatal.
    if (!QDir::isAbsolutePath(path) || path != path.trimmed() || path.endsWith(u'\\') ||
        path.contains(control))
        return std::nullopt;
    return QString(path).replace(u'%', QStringLiteral("%%"));
}

// One line of an environment file: the value in double quotes, where '\', '"', '$' and '`' are escaped.
QString environmentLine(const QString& name, const QString& value) {
    // A line break in the value stays as it is, since double quotes let a value span lines. The
    // value a$b under the name X becomes X="a\$b".
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`')
            escaped += u'\\';
        escaped += c;
    }
    return name + QStringLiteral("=\"") + escaped + QStringLiteral("\"\n");
}

// Gives the file's text with the values already passed through decryptOrPlain(), or an empty text
// when no variable is left.
QString environmentOf(const Task& task, const Settings& settings, QStringList& notes) {
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    StringMap variables = settings.encryptedEnv;
    for (const auto& pair : task.encryptedEnv) {
        // The task's value wins over a global one of the same name, compared with case. Globals
        // A=1, B=2 and a task's A=3 give B=2, A=3. A name repeated within the task keeps its last
        // value.
        variables.removeIf([&](const auto& global) { return global.first == pair.first; });
        variables.append(pair);
    }
    QString text;
    for (const auto& [name, encrypted] : variables) {
        if (!validName.match(name).hasMatch()) {
            notes << QStringLiteral(
                         "the variable \"%1\" is left out: systemd takes only letters, digits and '_'")
                         .arg(name);
            continue;
        }
        text += environmentLine(name, EncryptionService::decryptOrPlain(encrypted));
    }
    return text;
}

QString serviceText(const Task& task, const Settings& settings, const QString& environmentFile,
                    bool hasEnvironment, QStringList& notes) {
    // The whole command is a single argument of bash -c, so pipes, variables and several lines
    // keep their shell meaning.
    QString text = QStringLiteral("[Unit]\nDescription=Orvale task ") + plainValue(task.name) +
                   QStringLiteral("\n\n[Service]\nType=exec\nExecStart=/bin/bash -c ") +
                   quotedArgument(task.command) + u'\n';
    if (task.workingDir && !task.workingDir->isEmpty()) {
        // Without this line the unit still starts, in systemd's default directory, hence a note
        // and no error.
        if (const std::optional<QString> path = pathValue(*task.workingDir))
            text += QStringLiteral("WorkingDirectory=") + *path + u'\n';
        else
            notes << QStringLiteral("the working directory \"%1\" is left out: a unit takes only an absolute "
                                    "path without line breaks or outer blanks")
                         .arg(*task.workingDir);
    }
    if (hasEnvironment) {
        const std::optional<QString> path = pathValue(environmentFile);
        // Fatal, unlike the working directory: the command would otherwise run without the
        // variables it was given.
        if (!path)
            throw Error(QStringLiteral("the path %1 cannot be written in a unit").arg(environmentFile));
        text += QStringLiteral("EnvironmentFile=") + *path + u'\n';
    }
    // With zero or less no line is written, and systemd then sets no limit on the run time.
    if (settings.defaultTimeout > 0)
        text += QStringLiteral("RuntimeMaxSec=%1\n").arg(settings.defaultTimeout);
    // Then SIGTERM, and SIGKILL for what is left after Orvale's grace.
    text += QStringLiteral("TimeoutStopSec=%1\n").arg(kKillGrace.count());
    return text;
}

QString timerText(const Task& task, const Settings& settings, QStringList& notes) {
    QString calendar;
    bool persistent = false;
    if (task.scheduleType == ScheduleType::cron) {
        // A missing expression is passed on as an empty one, leaving the verdict to the parser.
        calendar = SystemdExport::onCalendar(task.cronExpression.value_or(QString()));
        // The task's catch-up of fire times missed while the machine slept or the engine was stopped.
        persistent = task.catchUpMissed;
    } else {
        if (!task.runAt)
            throw Error(QStringLiteral("a one-time task without its time"));
        // The first 19 characters are yyyy-MM-ddTHH:mm:ss; whatever follows the seconds is
        // dropped, and a blank replaces the 'T' as OnCalendar= separates date and time.
        calendar = task.runAt->toIsoString().left(19).replace(u'T', u' ');
        // Orvale runs a one-time task missed while the computer slept; Persistent= does that for a timer.
        persistent = settings.executeMissedTasksOnWake;
        notes << QStringLiteral(
            "a one-time task: the timer stays after its run; Orvale would disable the task");
    }
    // The timer's text is the same for a disabled task; only this note tells the difference.
    if (!task.enabled)
        notes << QStringLiteral("disabled in Orvale: enable the timer only if it should run");
    // AccuracySec=1s replaces systemd's default window of one minute, within which a timer may
    // fire late. The [Install] section is what lets the timer be enabled.
    return QStringLiteral("[Unit]\nDescription=Timer of Orvale task ") + plainValue(task.name) +
           QStringLiteral("\n\n[Timer]\nOnCalendar=") + calendar + QStringLiteral("\nAccuracySec=1s\n") +
           (persistent ? QStringLiteral("Persistent=true\n") : QString()) +
           QStringLiteral("\n[Install]\nWantedBy=timers.target\n");
}

// What Orvale does around a run that a unit does not.
QStringList untranslated(const Task& task, const Settings& settings) {
    // These notes change nothing in the units. Each dependency gets its own, so a task with three
    // parents yields three.
    QStringList notes;
    if (task.runTarget == u"ssh")
        notes << QStringLiteral("runs over SSH in Orvale: the unit runs the command on this machine");
    for (const TaskDependency& dependency : task.dependencies)
        notes << QStringLiteral("started by task %1 (%2) in Orvale: chains are not carried over")
                     .arg(dependency.parentTaskId, memberName(dependency.rule));
    if (task.retryCount > 0)
        notes << QStringLiteral("%1 retries every %2 s are not carried over")
                     .arg(task.retryCount)
                     .arg(task.retryInterval);
    if (task.notifyMethod != NotifyMethod::none)
        notes << QStringLiteral("notifications (%1) are not carried over").arg(memberName(task.notifyMethod));
    if (!settings.customExecutionPaths.isEmpty())
        notes << QStringLiteral("the extra command folders of the settings are not added to PATH");
    return notes;
}

} // namespace

// Builds "weekdays *-months-days hours:minutes:seconds" from the parsed fields. "30 9 * * 1-5"
// gives "Mon..Fri *-*-* 09:30:00".
QString SystemdExport::onCalendar(const QString& cronExpression) {
    const CronSchedule schedule = CronSchedule::parse(cronExpression);
    // An expression without a seconds field fires at second 0; a full range here would fire on
    // every second of the minute.
    const QList<int> seconds = schedule.hasSeconds() ? schedule.values(Field::second) : QList<int>{0};
    const QList<int> minutes = schedule.values(Field::minute);
    const QList<int> hours = schedule.values(Field::hour);
    const QList<int> days = schedule.values(Field::dayOfMonth);
    const QList<int> months = schedule.values(Field::month);
    const QList<int> weekdays = schedule.values(Field::dayOfWeek);
    // An empty field would leave a hole in the calendar text, so it is refused before anything is
    // joined.
    for (const QList<int>* field : {&seconds, &minutes, &hours, &days, &months, &weekdays})
        if (field->isEmpty())
            throw Error(QStringLiteral("the expression \"%1\" never fires").arg(cronExpression));
    static const QStringList kWeekdays{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                       QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                       QStringLiteral("Sun")};
    // Weekdays must come as 1 for Monday to 7 for Sunday; a 0 would index before the first name.
    const QString week = calendarList(weekdays, 1, 7, kWeekdays);
    // A full week is omitted, as a calendar without a weekday part matches any day.
    return (week == u"*" ? QString() : week + u' ') + QStringLiteral("*-") + calendarList(months, 1, 12) +
           u'-' + calendarList(days, 1, 31) + u' ' + calendarList(hours, 0, 23) + u':' +
           calendarList(minutes, 0, 59) + u':' + calendarList(seconds, 0, 59);
}

// The environment file's path is only written into the service; its content is returned in
// units.environment for the caller to place there.
SystemdExport::Units SystemdExport::translate(const Task& task, const Settings& settings,
                                              const QString& environmentFile) {
    Units units;
    units.baseName = exportName(task);
    units.notes = untranslated(task, settings);
    units.environment = environmentOf(task, settings, units.notes);
    units.timer = timerText(task, settings, units.notes);
    units.service = serviceText(task, settings, environmentFile, !units.environment.isEmpty(), units.notes);
    return units;
}

} // namespace orvale
