/*
 * Turns each cron task into a Kubernetes CronJob and, where it has environment variables, a Secret
 * that the CronJob reads. Both are first built as JSON values and printed as YAML only when both
 * exist, so a task refused by an Error on the way leaves no half-written document in the result. A
 * refusal ends that task alone and the loop goes on with the next. What can be exported but will
 * behave differently is gathered as notes, which reach the result only for tasks that were
 * exported.
 */
#include "services/kubernetes_export.h"

#include "services/cron_schedule.h"
#include "services/encryption_service.h"
#include "services/export_name.h"
#include "utils/error.h"
#include "utils/json.h"
#include "utils/number_runs.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvale {

namespace {

using Field = CronSchedule::Field;

// Only the number of values is compared with the range, so they must be distinct and lie within
// min and max. Sixty minutes from 0 to 59 give "*".
QString cronList(const QList<int>& values, int min, int max) {
    if (values.size() == max - min + 1)
        return QStringLiteral("*");
    return numberRuns(values, u"-", [](int value) { return QString::number(value); });
}

// Block YAML of a JSON value; every string in JSON's double quotes, which YAML reads the same way, so no text
// of a task can end a string or start a structure.
void writeYaml(const Json& value, int indent, QString& out) {
    // Keys outside this pattern are printed in quotes: "kind" stands bare, while a variable called
    // API_KEY is quoted for its underscore.
    static const QRegularExpression plainKey(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    const QString pad(indent, u' ');
    const auto scalar = [](const Json& item) { return QString::fromUtf8(json::dump(item)); };
    // An empty object or array stays on the key's line as {} or []. In block form it would print
    // nothing, which YAML reads as null.
    const auto nested = [&](const Json& item) {
        const bool block = (item.is_object() || item.is_array()) && !item.empty();
        if (!block)
            out += u' ' + scalar(item) + u'\n';
        else {
            out += u'\n';
            writeYaml(item, indent + 2, out);
        }
    };
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            const QString name = QString::fromStdString(key);
            out += pad + (plainKey.match(name).hasMatch() ? name : scalar(Json(key))) + u':';
            nested(item);
        }
    } else {
        for (const Json& item : value) {
            out += pad + u'-';
            nested(item);
        }
    }
}

// Returns null when no variable is left to store; translate then writes no Secret and the CronJob
// gets no envFrom. Names that cannot be Secret keys are added to notes and do not refuse the task.
Json secretOf(const QString& name, const Task& task, const Settings& settings, QStringList& notes) {
    static const QRegularExpression validKey(QStringLiteral("^[-._a-zA-Z0-9]+$"));
    StringMap variables = settings.encryptedEnv;
    for (const auto& pair : task.encryptedEnv) {
        // The task's own value replaces a global one of the same name. Taking the global out first
        // also means an unusable name is noted once, not twice.
        variables.removeIf([&](const auto& global) { return global.first == pair.first; });
        variables.append(pair);
    }
    Json data = Json::object();
    for (const auto& [key, encrypted] : variables) {
        if (!validKey.match(key).hasMatch()) {
            notes << QStringLiteral(
                         "the variable \"%1\" is left out: a Secret key takes only letters, digits, "
                         "'-', '_' and '.'")
                         .arg(key);
            continue;
        }
        // The cluster cannot undo the app's own encryption, so the value is decrypted here. A
        // Secret's data field takes base64 of the bytes: abc becomes YWJj.
        data[key.toStdString()] =
            EncryptionService::decryptOrPlain(encrypted).toUtf8().toBase64().toStdString();
    }
    if (data.empty())
        return nullptr;
    return Json{{"apiVersion", "v1"},
                {"kind", "Secret"},
                {"metadata", {{"name", name.toStdString()}}},
                {"type", "Opaque"},
                {"data", data}};
}

// Throws the Error of KubernetesExport::schedule when the expression has no equivalent; translate
// turns it into a refusal.
Json cronJobOf(const QString& name, const Task& task, const Settings& settings, const QString& image,
               const QString& timeZone, const QString& secret) {
    Json container{{"name", "task"},
                   {"image", image.toStdString()},
                   {"command", Json::array({"bash", "-c", task.command.toStdString()})}};
    // A relative directory is dropped here and reported by untranslated, so the two conditions
    // must change together.
    if (task.workingDir && task.workingDir->startsWith(u'/'))
        container["workingDir"] = task.workingDir->toStdString();
    // A reference to a Secret that does not exist would keep the container from starting, so it is
    // written only when there is one. Json::array is spelled out because a braced list of pairs
    // that begin with a string would become an object.
    if (!secret.isEmpty())
        container["envFrom"] = Json::array({{{"secretRef", {{"name", secret.toStdString()}}}}});
    Json jobSpec{{"backoffLimit", task.retryCount}};
    // The deadline belongs to the whole Job, retries included. Without a positive timeout the
    // field is left out and the Job has no limit.
    if (settings.defaultTimeout > 0)
        jobSpec["activeDeadlineSeconds"] = settings.defaultTimeout;
    // A Job does not accept the pod default, Always. With Never, a failed attempt is followed by a
    // new pod, counted against backoffLimit.
    jobSpec["template"] = {{"spec", {{"restartPolicy", "Never"}, {"containers", Json::array({container})}}}};
    // A disabled task is still exported, as a suspended CronJob.
    return Json{
        {"apiVersion", "batch/v1"},
        {"kind", "CronJob"},
        {"metadata", {{"name", name.toStdString()}}},
        {"spec",
         {{"schedule", KubernetesExport::schedule(task.cronExpression.value_or(QString())).toStdString()},
          {"timeZone", timeZone.toStdString()},
          // Orvale skips a run while the last one still runs.
          {"concurrencyPolicy", "Forbid"},
          {"suspend", !task.enabled},
          {"jobTemplate", {{"spec", jobSpec}}}}}};
}

QStringList untranslated(const Task& task) {
    QStringList notes;
    if (task.runTarget == u"ssh")
        notes << QStringLiteral("runs over SSH in Orvale: the CronJob runs the command in its container");
    if (!task.dependencies.isEmpty())
        notes << QStringLiteral("chains are not carried over");
    if (task.retryCount > 0)
        notes << QStringLiteral("retries follow Kubernetes' growing back-off, not every %1 s; the deadline "
                                "covers all of them")
                     .arg(task.retryInterval);
    if (task.notifyMethod != NotifyMethod::none)
        notes << QStringLiteral("notifications (%1) are not carried over").arg(memberName(task.notifyMethod));
    if (task.workingDir && !task.workingDir->isEmpty() && !task.workingDir->startsWith(u'/'))
        notes << QStringLiteral("the relative working directory is left out");
    return notes;
}

} // namespace

QString KubernetesExport::schedule(const QString& cronExpression) {
    const CronSchedule parsed = CronSchedule::parse(cronExpression);
    // An expression with a seconds field passes as long as that field is exactly 0, since dropping
    // it then changes nothing.
    if (parsed.hasSeconds() && parsed.values(Field::second) != QList<int>{0})
        throw Error(QStringLiteral("fires at seconds other than 0; a Kubernetes schedule has no seconds"));
    QList<int> weekdays;
    for (int day : parsed.values(Field::dayOfWeek))
        weekdays << day % 7; // Sunday is 0 to Kubernetes
    // The modulo breaks the order: 6, 7 becomes 6, 0 and is sorted to 0, 6 before runs are formed.
    std::sort(weekdays.begin(), weekdays.end());
    const QStringList fields{cronList(parsed.values(Field::minute), 0, 59),
                             cronList(parsed.values(Field::hour), 0, 23),
                             cronList(parsed.values(Field::dayOfMonth), 1, 31),
                             cronList(parsed.values(Field::month), 1, 12), cronList(weekdays, 0, 6)};
    if (fields.contains(QString()))
        throw Error(QStringLiteral("the expression \"%1\" never fires").arg(cronExpression));
    // For "0 9 13 * 5" the task fires on a Friday the 13th, but Kubernetes would fire on every
    // 13th and every Friday. A day field that lists its full range has already become "*" and
    // passes.
    if (fields[2] != u"*" && fields[4] != u"*")
        throw Error(
            QStringLiteral("fires only on days that match both day fields; a Kubernetes schedule fires "
                           "when either matches"));
    return fields.join(u' ');
}

KubernetesExport::Result KubernetesExport::translate(const QList<Task>& tasks, const Settings& settings,
                                                     const QString& image, const QString& timeZone) {
    Result result;
    for (const Task& task : tasks) {
        if (task.scheduleType != ScheduleType::cron) {
            result.refused << task.name + QStringLiteral(": a one-time task; a CronJob repeats");
            continue;
        }
        const QString name = exportName(task);
        QStringList notes = untranslated(task);
        try {
            const Json secret = secretOf(name + QStringLiteral("-env"), task, settings, notes);
            // Must be the same name that secretOf was given, or the CronJob would point at a
            // Secret that is not in the export.
            const QString secretName = secret.is_null() ? QString() : name + QStringLiteral("-env");
            const Json cronJob = cronJobOf(name, task, settings, image, timeZone, secretName);
            for (const Json* object : {&secret, &cronJob}) {
                if (object->is_null())
                    continue;
                result.yaml += QStringLiteral("---\n");
                writeYaml(*object, 0, result.yaml);
            }
            result.secrets += secret.is_null() ? 0 : 1;
            ++result.cronJobs;
        } catch (const Error& refusal) {
            result.refused << task.name + QStringLiteral(": ") + refusal.message();
            continue;
        }
        for (const QString& note : notes)
            result.notes << task.name + QStringLiteral(": ") + note;
    }
    return result;
}

} // namespace orvale
