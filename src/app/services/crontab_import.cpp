/*
 * Translates crontab text into jobs for Orvale in one pass from top to bottom. translate feeds
 * assignments into a Context and hands the other lines to jobLine, which expands the fields into
 * sets of numbers, writes them back without steps or names, rewrites '%' input and copies the
 * variables set so far. Order matters: a job sees only the assignments above it, and a comment
 * names only the job directly below. The helpers throw Error on text they cannot read; jobLine
 * turns that into a refused row, so the lines after it are still read. toTask builds the storable
 * task afterwards.
 */
#include "services/crontab_import.h"

#include "services/encryption_service.h"
#include "utils/error.h"
#include "utils/number_runs.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace orvale {

namespace {

// A cron field as crontab(5) reads it: its range, and the names it takes (index = number - nameBase).
struct FieldSpec {
    const char* label;
    int min;
    int max;
    QStringList names;
    // Number of the first name: "mar" has index 2, so with base 1 it is month 3, while "sun" with
    // base 0 is day 0.
    int nameBase = 0;
};

const FieldSpec kMinute{"minute", 0, 59, {}};
const FieldSpec kHour{"hour", 0, 23, {}};
const FieldSpec kDayOfMonth{"day of month", 1, 31, {}};
const FieldSpec kMonth{"month",
                       1,
                       12,
                       {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                        QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                        QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                        QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")},
                       1};
// The maximum is 7 so that both numbers for Sunday pass the range check; weekdays() folds them
// afterwards. The name "sun" gives only 0, so "5-7" is a valid range but "fri-sun" is 5 to 0 and
// refused as backwards.
const FieldSpec kDayOfWeek{"day of week",
                           0,
                           7,
                           {QStringLiteral("sun"), QStringLiteral("mon"), QStringLiteral("tue"),
                            QStringLiteral("wed"), QStringLiteral("thu"), QStringLiteral("fri"),
                            QStringLiteral("sat")}};

// Cron's own settings: they steer cron, not the job, so they do not become task variables.
const QSet<QString> kCronSettings{QStringLiteral("SHELL"), QStringLiteral("MAILTO"),
                                  QStringLiteral("MAILFROM"), QStringLiteral("CRON_TZ")};

// Spellings of one and the same zone. When CRON_TZ and the local zone are both in this set they
// count as equal, although their texts differ.
const QSet<QString> kUtcNames{QStringLiteral("UTC"),       QStringLiteral("Etc/UTC"),
                              QStringLiteral("Etc/UCT"),   QStringLiteral("UCT"),
                              QStringLiteral("Universal"), QStringLiteral("Etc/Universal"),
                              QStringLiteral("Zulu"),      QStringLiteral("Etc/Zulu"),
                              QStringLiteral("GMT"),       QStringLiteral("Etc/GMT")};

// Reads one number or name, names in any letter case, and throws Error when it is neither or lies
// outside the field's range.
int numberOf(const QString& text, const FieldSpec& field) {
    bool ok = false;
    int number = text.toInt(&ok);
    // toInt would accept "+5", which is not a cron number. A signed text goes on to the name
    // lookup instead and fails there, as does the empty bound left when "-5" is split at '-'.
    if (!ok || text.startsWith(u'+') || text.startsWith(u'-')) {
        const qsizetype index = field.names.indexOf(text.toLower());
        if (index < 0)
            throw Error(QStringLiteral("%1: cannot read \"%2\"").arg(QLatin1String(field.label), text));
        number = int(index) + field.nameBase;
    }
    if (number < field.min || number > field.max)
        throw Error(QStringLiteral("%1: %2 is outside %3-%4")
                        .arg(QLatin1String(field.label), text)
                        .arg(field.min)
                        .arg(field.max));
    return number;
}

// The numbers cron reads in one field: "*", n, a-b, each optionally "/step" (n/step runs to the field's end),
// names, and lists of these.
QList<int> fieldValues(const QString& text, const FieldSpec& field) {
    // A set, because the pieces of a list may overlap: "1-5,3" holds 3 once.
    QSet<int> values;
    // split keeps empty pieces, so "1,,2" or a trailing comma reaches the check below and is
    // refused rather than passed over.
    for (const QString& piece : text.split(u',')) {
        const QStringList parts = piece.split(u'/');
        if (piece.isEmpty() || parts.size() > 2)
            throw Error(QStringLiteral("%1: cannot read \"%2\"").arg(QLatin1String(field.label), text));
        int step = 1;
        if (parts.size() == 2) {
            bool ok = false;
            // A step of 0 would keep the loop below from ever ending, so anything under 1 is
            // refused here.
            step = parts[1].toInt(&ok);
            if (!ok || step < 1)
                throw Error(QStringLiteral("%1: bad step \"%2\"").arg(QLatin1String(field.label), parts[1]));
        }
        const QStringList bounds = parts[0].split(u'-');
        int first = field.min;
        int last = field.max;
        if (parts[0] != u"*") {
            if (bounds.size() > 2)
                throw Error(QStringLiteral("%1: cannot read \"%2\"").arg(QLatin1String(field.label), piece));
            first = numberOf(bounds[0], field);
            // A lone number stands for itself unless it has a step, which opens it to the end of
            // the field: minute "5" is just 5, "5/15" is 5, 20, 35, 50, and "10-30/10" is 10, 20,
            // 30.
            last = bounds.size() == 2 ? numberOf(bounds[1], field) : (parts.size() == 2 ? field.max : first);
            if (first > last)
                throw Error(QStringLiteral("%1: range \"%2\" runs backwards")
                                .arg(QLatin1String(field.label), parts[0]));
        }
        for (int value = first; value <= last; value += step)
            values.insert(value);
    }
    // The set has no order of its own; callers get the numbers ascending and without repeats.
    QList<int> sorted(values.cbegin(), values.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Sunday is 0 or 7 to cron; one number for it keeps the written list short.
QList<int> weekdays(const QString& text) {
    // "5-7" is read as 5, 6, 7 and becomes 0, 5, 6. Putting 0 in front keeps the list ascending,
    // and the check for an existing 0 keeps "0-7" at seven entries, which fieldText needs to
    // recognise the whole week.
    QList<int> days = fieldValues(text, kDayOfWeek);
    if (days.contains(7)) {
        days.removeAll(7);
        if (!days.contains(0))
            days.prepend(0);
    }
    return days;
}

// Numbers Orvale reads as exactly this set: "*" for the whole range, else runs as a-b and single numbers.
// Plain ranges and lists mean the same in both grammars; only steps and names differ, and none is written.
QString fieldText(const QList<int>& values, int min, int max) {
    if (values.size() == max - min + 1)
        return QStringLiteral("*");
    return numberRuns(values, u"-", [](int value) { return QString::number(value); });
}

// The days from 1 to 31 that are not listed: for 1 and 15 these are 2-14 and 16-31. scheduleOf
// calls it only when some day is left over, so the result there is not empty.
QList<int> complementOfDays(const QList<int>& days) {
    QList<int> rest;
    for (int day = kDayOfMonth.min; day <= kDayOfMonth.max; ++day)
        if (!days.contains(day))
            rest << day;
    return rest;
}

struct Schedule {
    QStringList expressions; // two when cron's either-day rule needs two tasks
    bool split = false;
};

// Cron fires on a day when either day field matches, unless one of them starts with "*": then both must
// match, as Orvale always reads them. Either-day becomes two tasks that never fire on the same day: the
// listed days of the month, and the listed weekdays on every other day of the month.
Schedule scheduleOf(const QStringList& fields) {
    // Expects exactly five fields in crontab order: minute, hour, day of month, month, weekday.
    // Any of the readings below may throw Error.
    const QString minute = fieldText(fieldValues(fields[0], kMinute), kMinute.min, kMinute.max);
    const QString hour = fieldText(fieldValues(fields[1], kHour), kHour.min, kHour.max);
    const QList<int> days = fieldValues(fields[2], kDayOfMonth);
    const QString month = fieldText(fieldValues(fields[3], kMonth), kMonth.min, kMonth.max);
    const QList<int> week = weekdays(fields[4]);
    const auto expression = [&](const QString& dayText, const QString& weekText) {
        return QStringList{minute, hour, dayText, month, weekText}.join(u' ');
    };
    const QString dayText = fieldText(days, kDayOfMonth.min, kDayOfMonth.max);
    const QString weekText = fieldText(week, 0, 6);
    const bool eitherDay = !fields[2].startsWith(u'*') && !fields[4].startsWith(u'*');
    if (!eitherDay)
        return {{expression(dayText, weekText)}};
    // A field such as "1-31" covers every day without starting with '*'. Under the either-day rule
    // it already matches daily, so the other day field cannot narrow it: "0 9 1-31 * 1" becomes "0
    // 9 * * *".
    if (dayText == u"*" || weekText == u"*")
        return {{expression(QStringLiteral("*"), QStringLiteral("*"))}};
    // "0 9 1,15 * 1" becomes "0 9 1,15 * *" and "0 9 2-14,16-31 * 1". A Monday the 15th belongs to
    // the first only, so the command does not run twice. jobLine's name suffixes rely on this
    // order, days of the month first.
    return {{expression(dayText, QStringLiteral("*")),
             expression(fieldText(complementOfDays(days), kDayOfMonth.min, kDayOfMonth.max), weekText)},
            true};
}

// Returns five-field text, so keywords take the same path through scheduleOf as written fields.
// Letter case does not matter.
QString keywordFields(const QString& keyword) {
    static const QHash<QString, QString> fields{{QStringLiteral("@yearly"), QStringLiteral("0 0 1 1 *")},
                                                {QStringLiteral("@annually"), QStringLiteral("0 0 1 1 *")},
                                                {QStringLiteral("@monthly"), QStringLiteral("0 0 1 * *")},
                                                {QStringLiteral("@weekly"), QStringLiteral("0 0 * * 0")},
                                                {QStringLiteral("@daily"), QStringLiteral("0 0 * * *")},
                                                {QStringLiteral("@midnight"), QStringLiteral("0 0 * * *")},
                                                {QStringLiteral("@hourly"), QStringLiteral("0 * * * *")}};
    const QString lower = keyword.toLower();
    if (lower == u"@reboot")
        throw Error(
            QStringLiteral("@reboot: Orvale starts tasks by the clock only, not when the computer starts"));
    const auto found = fields.constFind(lower);
    if (found == fields.cend())
        throw Error(QStringLiteral("unknown schedule keyword ") + keyword);
    return *found;
}

// A single quote cannot be escaped inside single quotes in the shell, so each one closes the
// quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString singleQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// cron hands everything after the first unescaped '%' to the command as its input, each later '%' a line
// break; "\%" is a plain '%' anywhere. The same run under bash: the command in a group that reads the text.
QString commandOf(const QString& cronCommand) {
    QString command;
    QString input;
    bool hasInput = false;
    for (qsizetype i = 0; i < cronCommand.size(); ++i) {
        QString& target = hasInput ? input : command;
        const QChar c = cronCommand[i];
        // Only a backslash directly before '%' is dropped; other backslashes are copied for the
        // shell to read.
        if (c == u'\\' && i + 1 < cronCommand.size() && cronCommand[i + 1] == u'%') {
            target += u'%';
            ++i;
        } else if (c == u'%') {
            // The first '%' only switches from command to input and adds nothing itself; later
            // ones become line breaks.
            if (hasInput)
                input += u'\n';
            hasInput = true;
        } else {
            target += c;
        }
    }
    if (!hasInput)
        return command;
    // "cat%one%two" runs cat with "one", a line break and "two" as its input. The line break
    // before the closing brace ends the command even if it finishes with a shell comment, which
    // would swallow a brace on the same line. printf %s passes the text on unchanged, and the
    // process substitution needs bash.
    return QStringLiteral("{ ") + command + QStringLiteral("\n} < <(printf %s ") + singleQuoted(input) + u')';
}

// The name a job's task gets when no comment above names it: its command, shortened for the list.
QString nameFromCommand(const QString& command) {
    static constexpr qsizetype kLongest = 60;
    const QString simple = command.simplified();
    // Cuts to 59 characters plus the ellipsis, so the name stays within 60.
    return simple.size() <= kLongest ? simple : simple.left(kLongest - 1) + u'…';
}

struct Variable {
    QString name;
    QString value;
};

QString unquoted(const QString& text) {
    // The size check keeps a lone quote character from counting as both its own opening and
    // closing quote. Only one matching outer pair is removed.
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

// NAME=value, blanks around '=' allowed, the value taken literally (cron expands nothing), quotes keeping its
// outer blanks.
std::optional<Variable> variableOf(const QString& line) {
    // A job line does not match even if its command holds '=': in "0 5 * * * A=b run" the first
    // word is followed by "5", not by '='. The lazy value group leaves trailing blanks to the end
    // of the pattern.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\"[^\"]*\"|'[^']*'|[^\\s=\"']+)\\s*=\\s*(.*?)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return Variable{unquoted(match.captured(1)), unquoted(match.captured(2))};
}

// What a job's line is read with: the variables set above it.
struct Context {
    StringMap environment;
    QString shell;
    QString cronZone;
    QString localZone;

    // SHELL and CRON_TZ are stored apart for checkGoverning, and MAILTO and MAILFROM are not kept
    // at all. None of the four enters the environment.
    void set(const Variable& variable) {
        if (variable.name == u"SHELL")
            shell = variable.value;
        if (variable.name == u"CRON_TZ")
            cronZone = variable.value;
        if (kCronSettings.contains(variable.name))
            return;
        // A later assignment replaces the earlier one, so a name occurs once. Jobs already built
        // keep the old value because they hold their own copy.
        environment.removeIf([&](const auto& pair) { return pair.first == variable.name; });
        environment.append({variable.name, variable.value});
    }

    // SHELL and CRON_TZ govern every job below them.
    void checkGoverning() const {
        // Only the last part of the path counts, so "/usr/local/bin/bash" passes like "/bin/bash".
        // An empty SHELL or CRON_TZ is treated as unset.
        const QString shellName = QFileInfo(shell).fileName();
        if (!shell.isEmpty() && shellName != u"sh" && shellName != u"bash")
            throw Error(QStringLiteral("SHELL=%1: Orvale runs every command with /bin/bash").arg(shell));
        const bool sameZone = cronZone.isEmpty() || cronZone == localZone ||
                              (kUtcNames.contains(cronZone) && kUtcNames.contains(localZone));
        if (!sameZone)
            throw Error(QStringLiteral("CRON_TZ=%1: Orvale reads schedules in the local zone %2")
                            .arg(cronZone, localZone));
    }
};

// Builds the row for one line that is not blank, a comment or an assignment. Any Error thrown on
// the way becomes the row's reason.
CrontabImport::Line jobLine(int number, const QString& text, const QString& comment, const Context& context) {
    static const QRegularExpression fivePattern(
        QStringLiteral("^\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.*)$"));
    static const QRegularExpression keywordPattern(QStringLiteral("^\\s*(@\\S+)\\s*(.*)$"));
    CrontabImport::Line line{.number = number};
    try {
        QStringList fields;
        QString cronCommand;
        // The keyword is tried first, because "@daily" followed by enough words would also fit the
        // five-field pattern.
        if (const QRegularExpressionMatch keyword = keywordPattern.match(text); keyword.hasMatch()) {
            cronCommand = keyword.captured(2).trimmed();
            line.name = comment.isEmpty() ? nameFromCommand(cronCommand) : comment;
            fields = keywordFields(keyword.captured(1)).split(u' ');
        } else if (const QRegularExpressionMatch five = fivePattern.match(text); five.hasMatch()) {
            cronCommand = five.captured(6).trimmed();
            // The name is set before the fields are read, so that a row refused for a bad field
            // still shows which job it is.
            line.name = comment.isEmpty() ? nameFromCommand(cronCommand) : comment;
            fields = QStringList{five.captured(1), five.captured(2), five.captured(3), five.captured(4),
                                 five.captured(5)};
        } else {
            throw Error(
                QStringLiteral("neither a job (five fields or @keyword, then a command), a variable nor "
                               "a comment"));
        }
        // Both patterns let the command be empty, as in a bare "@daily" or five fields followed by
        // a blank.
        if (cronCommand.isEmpty())
            throw Error(QStringLiteral("the job has no command"));
        const Schedule schedule = scheduleOf(fields);
        context.checkGoverning();
        const QString command = commandOf(cronCommand);
        line.verdict = schedule.split ? CrontabImport::Verdict::split : CrontabImport::Verdict::imported;
        if (schedule.split)
            line.reason =
                QStringLiteral("cron fires when either day field matches, Orvale when both: the listed "
                               "days of the month, and the listed weekdays on the other days");
        // Matches the order of the expressions by index: the first task runs by date, the second
        // by weekday.
        const QStringList suffixes = schedule.split
                                         ? QStringList{QStringLiteral(" (日付)"), QStringLiteral(" (曜日)")}
                                         : QStringList{QString()};
        // Everything that can refuse the line has run by now, so a refused row carries no jobs.
        for (qsizetype i = 0; i < schedule.expressions.size(); ++i)
            line.jobs.append(
                {line.name + suffixes[i], schedule.expressions[i], command, context.environment});
    } catch (const Error& refusal) {
        line.verdict = CrontabImport::Verdict::refused;
        line.reason = errorText(refusal);
    }
    return line;
}

} // namespace

QList<CrontabImport::Line> CrontabImport::translate(const QString& crontab, const QString& localZone) {
    QList<Line> lines;
    Context context{.localZone = localZone};
    QString comment; // the comment line right above, if the line above is one
    const QStringList texts = crontab.split(u'\n');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Text with CRLF line ends leaves a '\r' on each line after the split.
        const QString text = texts[i].endsWith(u'\r') ? texts[i].chopped(1) : texts[i];
        const QString trimmed = text.trimmed();
        // Takes the comment and clears it in one step, so a blank line or an assignment between
        // comment and job loses the name. Of several comment lines in a row, the last one counts.
        const QString above = std::exchange(comment, QString());
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(u'#')) {
            comment = trimmed.mid(1).trimmed();
            continue;
        }
        // Counts from 1 over all lines, blank ones and comments included, so the number matches
        // the source text.
        const int number = int(i) + 1;
        // Assignments are recognised before jobs, since jobLine would refuse them as unreadable.
        // They produce no row, except for a MAILTO with a value.
        if (const std::optional<Variable> variable = variableOf(text)) {
            context.set(*variable);
            if (variable->name == u"MAILTO" && !variable->value.isEmpty())
                lines.append(
                    {number,
                     Verdict::reported,
                     QString(),
                     {},
                     QStringLiteral("MAILTO=%1: no mail is sent; each run's output is kept in its log")
                         .arg(variable->value)});
            continue;
        }
        lines.append(jobLine(number, text, above, context));
    }
    return lines;
}

Task CrontabImport::toTask(const Job& job, const QString& id, const DateTime& now) {
    Task task;
    task.id = id;
    task.name = job.name;
    task.command = job.command;
    task.scheduleType = ScheduleType::cron;
    task.cronExpression = job.expression;
    // cron tells nobody of a run (its mail is not sent here); every run is still in the log.
    task.notifyMethod = NotifyMethod::none;
    task.createdAt = now;
    task.updatedAt = now;
    task.tags = {tag()};
    // Each value is encrypted on its own; the variable names stay readable and keep their order.
    for (const auto& [name, value] : job.environment)
        task.encryptedEnv.append({name, EncryptionService::encrypt(value)});
    return task;
}

QString CrontabImport::verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::imported:
        return QStringLiteral("imported");
    case Verdict::split:
        return QStringLiteral("split in two");
    case Verdict::refused:
        return QStringLiteral("refused");
    case Verdict::reported:
        return QStringLiteral("reported");
    }
    // Reached only by a value outside the enum; each named verdict returns above.
    return {};
}

} // namespace orvale
