/*
 * Checks the export of tasks to Kubernetes from two sides. The schedule test compares the
 * translated cron text with a table, then lets a small independent cron reader compute fire times
 * from it and compares those with what CronSchedule gives for the source expression. The object
 * test translates a mixed list of tasks, checks the counts, refusals and notes, and writes the
 * YAML to a temporary file. External Python processes then validate that file and read single
 * values back as JSON, so the YAML is judged by a real parser and not by its text.
 */
#include "services/cron_schedule.h"
#include "services/encryption_service.h"
#include "services/kubernetes_export.h"
#include "utils/error.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace orvale;

namespace {

// cron's reading of a schedule made of numbers, ranges, lists and '*': when both day fields are restricted a
// day matches either of them, else both.
struct CronRule {
    // The position is the meaning: dayMatches reads entries 2, 3 and 4, fireTimes reads 1 and 0.
    QList<QList<int>> fields; // minute, hour, day of month, month, day of week (0 = Sunday)
    bool eitherDay = false;

    static QList<int> numbers(const QString& field, int min, int max) {
        QList<int> values;
        for (const QString& piece : field.split(u',')) {
            const QStringList bounds =
                piece == u"*" ? QStringList{QString::number(min), QString::number(max)} : piece.split(u'-');
            for (int value = bounds.first().toInt(); value <= bounds.last().toInt(); ++value)
                values << value;
        }
        return values;
    }

    // Needs five fields separated by single spaces, as the parts are indexed without a check.
    explicit CronRule(const QString& schedule) {
        const QStringList parts = schedule.split(u' ');
        const int ranges[5][2] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};
        for (int i = 0; i < 5; ++i)
            fields << numbers(parts[i], ranges[i][0], ranges[i][1]);
        // Decided by the text, not by the values: a field written "0-6" counts as restricted
        // although it covers the whole week.
        eitherDay = parts[2] != u"*" && parts[4] != u"*";
    }

    bool dayMatches(const QDate& date) const {
        const bool day = fields[2].contains(date.day());
        // Qt numbers the days from Monday = 1 to Sunday = 7; the remainder turns 7 into cron's 0
        // and leaves the others as they are.
        const bool weekday = fields[4].contains(date.dayOfWeek() % 7);
        return fields[3].contains(date.month()) && (eitherDay ? day || weekday : day && weekday);
    }

    // The first count times from the start of the date on.
    QList<DateTime> fireTimes(QDate date, int count) const {
        QList<DateTime> times;
        // The year bound ends the search for a schedule that matches no date. It still leaves room
        // for rare ones: eight 29ths of February from 2027 on run from 2028 to 2056. Times come
        // out ascending as long as the hour and minute lists are ascending.
        for (; times.size() < count && date.year() < 2100; date = date.addDays(1))
            if (dayMatches(date))
                for (int hour : fields[1])
                    for (int minute : fields[0])
                        if (times.size() < count)
                            times << DateTime(date.year(), date.month(), date.day(), hour, minute);
        return times;
    }
};

TEST(KubernetesExportTest, schedulesFireWhenOrvaleWouldByCronsOwnRule) {
    struct Case {
        const char* expression;
        const char* schedule; // nullptr: refused with the reason
        const char* reason;
    };
    const Case cases[] = {
        {"*/15 * * * *", "0,15,30,45 * * * *", nullptr},
        {"0 9 * * 1-5", "0 9 * * 1-5", nullptr},
        {"0 9 * * 7", "0 9 * * 0", nullptr},
        {"0 9 * * 0,5-7", "0 9 * * 0,5,6", nullptr},
        {"0 */2 * * 1-5", "0 0,2,4,6,8,10,12,14,16,18,20,22 * * 1-5", nullptr},
        {"0 6 */2 * *", "0 6 2,4,6,8,10,12,14,16,18,20,22,24,26,28,30 * *", nullptr},
        {"1-5/2 8 * */3 *", "1,3 8 * 3,6,9,12 *", nullptr},
        {"0 0 29 2 *", "0 0 29 2 *", nullptr},
        {"0 30 4 1 * *", "30 4 1 * *", nullptr},
        {"0 9 1-7 * 1", nullptr,
         "fires only on days that match both day fields; a Kubernetes schedule fires when either matches"},
        {"*/10 * * * * *", nullptr, "fires at seconds other than 0; a Kubernetes schedule has no seconds"},
        {"60 * * * *", nullptr, "the expression \"60 * * * *\" never fires"},
    };
    // Half a minute before the new year, so the next possible minute is 2027-01-01 00:00, exactly
    // where CronRule starts counting below.
    const DateTime base(2026, 12, 31, 23, 59, 30);
    for (const Case& c : cases) {
        if (!c.schedule) {
            try {
                KubernetesExport::schedule(QString::fromUtf8(c.expression));
                // A non-fatal failure, so the remaining cases still run.
                ADD_FAILURE() << c.expression << " was accepted";
            } catch (const Error& refusal) {
                EXPECT_EQ(refusal.message().toStdString(), c.reason);
            }
            // The checks below would build a string from the null schedule.
            continue;
        }
        const QString schedule = KubernetesExport::schedule(QString::fromUtf8(c.expression));
        EXPECT_EQ(schedule.toStdString(), c.schedule) << c.expression;
        const QList<DateTime> orvale =
            CronSchedule::parse(QString::fromUtf8(c.expression)).nextFireTimes(base, 8);
        // The text check above pins the spelling; this one shows that the spelling fires at the
        // same eight moments as the source expression.
        EXPECT_EQ(CronRule(schedule).fireTimes(QDate(2027, 1, 1), 8), orvale) << c.expression;
    }
}

// The command mixes quotes, a dollar sign, line breaks, a document marker, a key-like line and a
// hash, each of which could change meaning if the YAML writer quoted it carelessly.
Task cronTask(const QString& id, const QString& name, const QString& expression) {
    Task task;
    task.id = id;
    task.name = name;
    task.command = QStringLiteral("echo \"it's\" $HOME\n: '---'\nkey: value # not yaml");
    task.cronExpression = expression;
    task.notifyMethod = NotifyMethod::none;
    return task;
}

// Of the four tasks the first two become CronJobs, the disabled one included, and the other two
// are refused with a reason each.
TEST(KubernetesExportTest, theObjectsPassTheKubernetesModelsAndCarryTheTaskExactly) {
    // The key is held by the class, not by an object, and is set before the values below are
    // encrypted. The Secret is later expected to hold the plain text again.
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    Task withSecret = cronTask(QStringLiteral("aaaa1111-x"), QStringLiteral("Nightly: \"backup\""),
                               QStringLiteral("0 3 * * *"));
    withSecret.encryptedEnv = {
        {QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("s3cret\n\""))},
        {QStringLiteral("BAD NAME"), EncryptionService::encrypt(QStringLiteral("x"))}};
    withSecret.workingDir = QStringLiteral("/srv/app");
    // The count can be carried over as backoffLimit 2; the interval of 5 seconds cannot, which
    // produces the first note below.
    withSecret.retryCount = 2;
    withSecret.retryInterval = 5;
    // The name has no ASCII letter or digit, so the object name is expected to use "task" in its
    // place: orvale-task-bbbb2222.
    Task disabled =
        cronTask(QStringLiteral("bbbb2222-y"), QStringLiteral("日本語"), QStringLiteral("*/5 * * * *"));
    disabled.enabled = false;
    Task once = cronTask(QStringLiteral("cccc3333-z"), QStringLiteral("once"), QString());
    once.scheduleType = ScheduleType::once;
    Settings settings;
    settings.defaultTimeout = 120;
    const KubernetesExport::Result result = KubernetesExport::translate(
        {withSecret, disabled, once,
         cronTask(QStringLiteral("dddd"), QStringLiteral("both days"), QStringLiteral("0 9 1-7 * 1"))},
        settings, QStringLiteral("example.test/tools:1"), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(result.cronJobs, 2);
    EXPECT_EQ(result.secrets, 1);
    EXPECT_EQ(
        result.refused,
        (QStringList{QStringLiteral("once: a one-time task; a CronJob repeats"),
                     QStringLiteral("both days: fires only on days that match both day fields; a Kubernetes "
                                    "schedule fires when either matches")}));
    EXPECT_EQ(result.notes,
              (QStringList{
                  QStringLiteral("Nightly: \"backup\": retries follow Kubernetes' growing back-off, not "
                                 "every 5 s; the deadline covers all of them"),
                  QStringLiteral("Nightly: \"backup\": the variable \"BAD NAME\" is left out: a Secret key "
                                 "takes only letters, digits, '-', '_' and '.'")}));

    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/objects.yaml");
    {
        // The inner block closes the file, which flushes it before Python opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(result.yaml.toUtf8());
    }
    // The models check the schema; a small script reads the values back for the comparison below.
    const auto python = [&](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        process.waitForFinished(60000);
        // Error output is joined to the result so that a Python traceback appears in the failure
        // message. Anything printed there on success would also end up in the JSON parsed below.
        return std::pair(process.exitCode(),
                         QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()));
    };
    const auto [valid, validation] = python({QStringLiteral(KUBERNETES_VALIDATE), file});
    // Exit code 2 skips the test here, including the comparison of values further down.
    if (valid == 2)
        GTEST_SKIP() << validation.toStdString();
    EXPECT_EQ(valid, 0) << validation.toStdString();
    EXPECT_TRUE(validation.contains(QStringLiteral("3 documents"))) << validation.toStdString();

    // The script unpacks exactly three documents in the order Secret, its CronJob, disabled
    // CronJob. Another count or order raises an exception, and the exit code is then no longer 0.
    const auto [read, values] = python(
        {QStringLiteral("-c"),
         QStringLiteral(
             "import base64, json, sys, yaml\n"
             "d = list(yaml.safe_load_all(open(sys.argv[1], encoding='utf-8')))\n"
             "s, j, k = d\n"
             "c = j['spec']['jobTemplate']['spec']['template']['spec']['containers'][0]\n"
             "print(json.dumps([base64.b64decode(s['data']['TOKEN']).decode(), c['command'],"
             " c['image'], c['workingDir'], c['envFrom'][0]['secretRef']['name'], s['metadata']['name'],"
             " j['spec']['schedule'], j['spec']['timeZone'], j['spec']['concurrencyPolicy'],"
             " j['spec']['suspend'], j['spec']['jobTemplate']['spec']['backoffLimit'],"
             " j['spec']['jobTemplate']['spec']['activeDeadlineSeconds'], k['spec']['suspend'],"
             " k['metadata']['name']]))"),
         file});
    ASSERT_EQ(read, 0) << values.toStdString();
    // Same order as the list printed by the script. The Secret's name appears twice because the
    // container's reference and the Secret itself must agree.
    const Json expected = Json::array(
        {"s3cret\n\"", Json::array({"bash", "-c", withSecret.command.toStdString()}), "example.test/tools:1",
         "/srv/app", "orvale-nightly-backup-aaaa1111-env", "orvale-nightly-backup-aaaa1111-env", "0 3 * * *",
         "Asia/Tokyo", "Forbid", false, 2, 120, true, "orvale-task-bbbb2222"});
    EXPECT_EQ(Json::parse(values.trimmed().toStdString()), expected) << values.toStdString();
}

} // namespace
