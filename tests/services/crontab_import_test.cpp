/*
 * Checks the translation of crontab text into cron expressions, commands and environments, and the
 * step from a translated job to a task. Crontab text goes through CrontabImport::translate, which
 * yields report rows holding a verdict, a reason and jobs, and the tests compare those rows with
 * expectations written by hand. Resulting expressions are parsed again by CronSchedule, and for
 * split jobs also matched against a small model of cron's day rule over two years. One test runs a
 * translated command in a real bash, so it needs /bin/bash. The last test skips translate and
 * hands toTask a job built by hand, after setting the encryption key.
 */
#include "services/cron_schedule.h"
#include "services/crontab_import.h"
#include "services/encryption_service.h"

#include <QDate>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orvale;
using Verdict = CrontabImport::Verdict;

namespace {

// Passed as the local zone so that results don't depend on the machine's own. The CRON_TZ cases
// rest on it: naming this zone is accepted, naming another is refused with both zones in the
// reason.
const QString kZone = QStringLiteral("Asia/Tokyo");

// The report row of the crontab's last line that has one.
CrontabImport::Line lastLine(const char* crontab) {
    // EXPECT and a default row stand in for ASSERT, which gtest allows only in functions returning
    // void. The default row also keeps last() from being called on an empty list.
    const QList<CrontabImport::Line> lines = CrontabImport::translate(QString::fromUtf8(crontab), kZone);
    EXPECT_FALSE(lines.isEmpty()) << crontab;
    return lines.isEmpty() ? CrontabImport::Line{} : lines.last();
}

// Keeps the order of the jobs, so comparing the result also checks that a split job's day-of-month
// expression comes before its weekday one.
QStringList expressionsOf(const CrontabImport::Line& line) {
    QStringList expressions;
    for (const CrontabImport::Job& job : line.jobs)
        expressions << job.expression;
    return expressions;
}

TEST(CrontabImportTest, eachFormOfJobBecomesTheExpressionOrvaleReadsTheSameWay) {
    // The number of expressions doubles as the expected verdict: two mean the job must be split.
    struct Case {
        const char* crontab;
        QStringList expressions;
        const char* command;
    };
    // Expected lists are ascending and free of duplicates after 7 is folded into 0: "sun,7" gives
    // a single 0, and "5-7" is 5, 6 and 0, written 0,5,6. A list covering its whole field is
    // expected as '*', so 0-59 becomes '*'. In a split, the second expression leaves out the days
    // of the first: for 13 and Friday, the Friday task gets days 1-12,14-31.
    const Case cases[] = {
        // plain numbers, ranges and lists mean the same in both grammars
        {"0 9 * * 1-5 backup.sh", {"0 9 * * 1-5"}, "backup.sh"},
        {"\t5,10  3\t* * *   echo  a  b", {"5,10 3 * * *"}, "echo  a  b"},
        {"0-59 0-23 1-31 1-12 0-7 true", {"* * * * *"}, "true"},
        // steps are written as the numbers cron means: 1-5/2 is 1, 3 and 5; a day-of-month */2 starts at 1
        {"1-5/2 * * * * true", {"1,3,5 * * * *"}, "true"},
        {"*/15 * * * * true", {"0,15,30,45 * * * *"}, "true"},
        {"0 6 */2 * * true", {"0 6 1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31 * *"}, "true"},
        {"0 0 1 */3 * true", {"0 0 1 1,4,7,10 *"}, "true"},
        // a/n runs from a to the end of the field
        {"5/20 * * * * true", {"5,25,45 * * * *"}, "true"},
        // names, in any case, also in ranges; Sunday is 0 or 7
        {"0 0 * jan,JUL mon-fri true", {"0 0 * 1,7 1-5"}, "true"},
        {"0 0 * * sun,7 true", {"0 0 * * 0"}, "true"},
        {"0 0 * * 5-7 true", {"0 0 * * 0,5,6"}, "true"},
        // a day field that starts with '*' makes cron test both days, as Orvale does: one task
        {"0 9 */2 * 1 true", {"0 9 1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31 * 1"}, "true"},
        {"0 9 1-7 * * true", {"0 9 1-7 * *"}, "true"},
        // either day field listing every day fires every day
        {"0 9 1-31 * 1 true", {"0 9 * * *"}, "true"},
        {"0 9 13 * 0-6 true", {"0 9 * * *"}, "true"},
        // keywords
        {"@yearly true", {"0 0 1 1 *"}, "true"},
        {"@annually true", {"0 0 1 1 *"}, "true"},
        {"@monthly true", {"0 0 1 * *"}, "true"},
        {"@weekly true", {"0 0 * * 0"}, "true"},
        {"@daily true", {"0 0 * * *"}, "true"},
        {"@midnight true", {"0 0 * * *"}, "true"},
        {"@HOURLY  true", {"0 * * * *"}, "true"},
        // both day fields listed: two tasks, the listed days and the listed weekdays on the other days
        {"30 6 13 * 5 true", {"30 6 13 * *", "30 6 1-12,14-31 * 5"}, "true"},
        {"0 0 1,15 * mon true", {"0 0 1,15 * *", "0 0 2-14,16-31 * 1"}, "true"},
        // "\%" is a plain '%'; a '%' starts the command's input, later ones are line breaks
        {"* * * * * date +\\%F", {"* * * * *"}, "date +%F"},
        {"* * * * * mail -s hi x%it's%done\\%",
         {"* * * * *"},
         "{ mail -s hi x\n} < <(printf %s 'it'\\''s\ndone%')"},
        // SHELL naming sh or bash, and CRON_TZ naming the local zone, change nothing
        {"SHELL=/bin/sh\nCRON_TZ=Asia/Tokyo\n* * * * * true", {"* * * * *"}, "true"},
    };
    for (const Case& c : cases) {
        const CrontabImport::Line line = lastLine(c.crontab);
        EXPECT_NE(line.verdict, Verdict::refused) << c.crontab << ": " << line.reason.toStdString();
        // Compares two conditions rather than testing one, so a split verdict with one expression
        // fails just as two expressions without that verdict do.
        EXPECT_EQ(line.verdict == Verdict::split, c.expressions.size() == 2) << c.crontab;
        EXPECT_EQ(expressionsOf(line), c.expressions) << c.crontab;
        for (const CrontabImport::Job& job : line.jobs) {
            // Both halves of a split job must carry the same complete command.
            EXPECT_EQ(job.command, QString::fromUtf8(c.command)) << c.crontab;
            // What is written must be read by Orvale itself.
            EXPECT_NO_THROW(CronSchedule::parse(job.expression)) << job.expression.toStdString();
        }
    }
}

TEST(CrontabImportTest, linesCronWouldReadDifferentlyOrNotAtAllAreRefusedWithTheReason) {
    struct Case {
        const char* crontab;
        // Null marks a line that must be imported instead of refused.
        const char* reason;
    };
    // In the SHELL and CRON_TZ cases the cause stands on a line above the job, while the refusal
    // is looked for in the last row.
    const Case cases[] = {
        {"@reboot start.sh", "@reboot: Orvale starts tasks by the clock only, not when the computer starts"},
        {"@fortnightly true", "unknown schedule keyword @fortnightly"},
        {"60 * * * * true", "minute: 60 is outside 0-59"},
        {"* 24 * * * true", "hour: 24 is outside 0-23"},
        {"* * 0 * * true", "day of month: 0 is outside 1-31"},
        {"* * * 13 * true", "month: 13 is outside 1-12"},
        {"* * * * 8 true", "day of week: 8 is outside 0-7"},
        {"* * * foo * true", "month: cannot read \"foo\""},
        {"5-1 * * * * true", "minute: range \"5-1\" runs backwards"},
        {"*/0 * * * * true", "minute: bad step \"0\""},
        {"1,,2 * * * * true", "minute: cannot read \"1,,2\""},
        {"* * * * *", "neither a job (five fields or @keyword, then a command), a variable nor a comment"},
        {"@daily", "the job has no command"},
        {"SHELL=/usr/bin/zsh\n* * * * * true",
         "SHELL=/usr/bin/zsh: Orvale runs every command with /bin/bash"},
        {"CRON_TZ=America/New_York\n* * * * * true",
         "CRON_TZ=America/New_York: Orvale reads schedules in the local zone Asia/Tokyo"},
        // a backslash before anything but '%' stays, so this command has no input
        {"* * * * * echo a\\\\%b", nullptr},
    };
    for (const Case& c : cases) {
        const CrontabImport::Line line = lastLine(c.crontab);
        // Has to come before the comparison of reasons, since comparing a std::string with a null
        // pointer is undefined behaviour.
        if (!c.reason) {
            EXPECT_EQ(line.verdict, Verdict::imported) << c.crontab;
            continue;
        }
        EXPECT_EQ(line.verdict, Verdict::refused) << c.crontab;
        EXPECT_EQ(line.reason.toStdString(), c.reason) << c.crontab;
        // A refused line must hand over no jobs at all, not even a partly translated one.
        EXPECT_TRUE(line.jobs.isEmpty()) << c.crontab;
    }
}

TEST(CrontabImportTest, variablesAboveAJobBecomeItsEnvironmentAndMailtoIsReported) {
    // Of the twelve lines only three get a row: the MAILTO with an address and the two jobs. The
    // empty MAILTO, SHELL=/bin/bash and the plain variables are taken in without one.
    const QList<CrontabImport::Line> lines = CrontabImport::translate(
        QStringLiteral(
            "# the first job\n"
            "PATH = /usr/local/bin:$PATH\n"
            "MAILTO=me@example.test\n"
            "GREETING=\"  hello  \"\n"
            "'ODD NAME'='x'\n"
            "SHELL=/bin/bash\n"
            "\n"
            "# nightly backup\n"
            "0 3 * * * backup.sh\n"
            "GREETING=bye   \n"
            "MAILTO=\"\"\n"
            "5 3 * * * /opt/a/really/long/path/to/a/program --with --many --options --that --go --on\n"),
        kZone);
    // Must stop the test on failure, because the rows are indexed below.
    ASSERT_EQ(lines.size(), 3);
    // Row numbers count from 1 and include comments and blank lines, which puts the first job at
    // 9.
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(lines[0].verdict, Verdict::reported);
    EXPECT_EQ(lines[0].reason,
              QStringLiteral("MAILTO=me@example.test: no mail is sent; each run's output is kept "
                             "in its log"));

    EXPECT_EQ(lines[1].number, 9);
    EXPECT_EQ(lines[1].name, QStringLiteral("nightly backup"));
    // Quotes are stripped but the blanks inside them stay, and $PATH is kept as literal text.
    // SHELL and MAILTO don't enter the environment.
    const StringMap first{{QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:$PATH")},
                          {QStringLiteral("GREETING"), QStringLiteral("  hello  ")},
                          {QStringLiteral("ODD NAME"), QStringLiteral("x")}};
    // value(0) returns a default job when the list is empty, so a missing job shows up as a failed
    // comparison instead of an out-of-range access.
    EXPECT_EQ(lines[1].jobs.value(0).environment, first);

    // Without a comment right above, the command names the job.
    EXPECT_EQ(lines[2].name, QStringLiteral("/opt/a/really/long/path/to/a/program --with --many --option…"));
    // Long names are cut to 59 characters plus the ellipsis, 60 in total.
    EXPECT_EQ(lines[2].name.size(), 60);
    // A job sees the variables as they stand at its own line: the later GREETING replaces the
    // first one here, without its trailing blanks, and leaves the earlier job's environment as it
    // was.
    const StringMap second{{QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:$PATH")},
                           {QStringLiteral("ODD NAME"), QStringLiteral("x")},
                           {QStringLiteral("GREETING"), QStringLiteral("bye")}};
    EXPECT_EQ(lines[2].jobs.value(0).environment, second);
}

// cron's rule for a job whose two day fields are both listed: minute, hour and month, and either day field.
struct EitherDayJob {
    // The text given to the translator. The other fields restate it by hand, so the expectation
    // doesn't come from the parser being tested.
    const char* line;
    int minute;
    int hour;
    QList<int> months; // empty: every month
    // Unlike months, an empty list here or in weekdays matches no day.
    QList<int> days;
    QList<int> weekdays; // 0 = Sunday
};

bool cronFires(const EitherDayJob& job, const QDate& date) {
    // Qt numbers weekdays from Monday = 1 to Sunday = 7, and % 7 turns Sunday into cron's 0 while
    // leaving the others alone. Hour and minute aren't tested, so callers must ask only about the
    // job's own time.
    return (job.months.isEmpty() || job.months.contains(date.month())) &&
           (job.days.contains(date.day()) || job.weekdays.contains(date.dayOfWeek() % 7));
}

TEST(CrontabImportTest, theTwoTasksOfASplitJobFireExactlyWhenCronWouldAndNeverTogether) {
    // The cases cover a single day, a range, days that some months lack (29 February exists only
    // in 2028, 30 and 31 February never) and a stepped range, where 1-31/10 gives 1, 11, 21 and
    // 31.
    const EitherDayJob jobs[] = {
        {"30 6 13 * 5 true", 30, 6, {}, {13}, {5}},
        {"0 9 1-7 * sun true", 0, 9, {}, {1, 2, 3, 4, 5, 6, 7}, {0}},
        {"15 12 29,30,31 feb,mar 1,3,5 true", 15, 12, {2, 3}, {29, 30, 31}, {1, 3, 5}},
        {"0 0 1-31/10 * 6-7 true", 0, 0, {}, {1, 11, 21, 31}, {6, 0}},
    };
    for (const EitherDayJob& job : jobs) {
        const CrontabImport::Line line = lastLine(job.line);
        ASSERT_EQ(line.verdict, Verdict::split) << job.line;
        ASSERT_EQ(line.jobs.size(), 2) << job.line;
        const CronSchedule byDay = CronSchedule::parse(line.jobs[0].expression);
        const CronSchedule byWeekday = CronSchedule::parse(line.jobs[1].expression);
        int firings = 0;
        // 2027 and the leap year 2028, every day at the job's minute and the minute after it.
        for (QDate date(2027, 1, 1); date.year() <= 2028; date = date.addDays(1)) {
            const DateTime due(date.year(), date.month(), date.day(), job.hour, job.minute);
            // Adding the matches instead of joining them with "or" exposes an overlap as 2. Friday
            // 13 August 2027 satisfies both day fields of the first job: the day task matches, the
            // weekday task excludes the 13th, and the sum is 1.
            const int fired = int(byDay.matches(due)) + int(byWeekday.matches(due));
            EXPECT_EQ(fired, cronFires(job, date) ? 1 : 0)
                << job.line << " on " << date.toString().toStdString();
            firings += fired;
            // Adding to the minute needs job.minute below 59; the largest used here is 30.
            const DateTime later(date.year(), date.month(), date.day(), job.hour, job.minute + 1);
            EXPECT_FALSE(byDay.matches(later) || byWeekday.matches(later)) << job.line;
        }
        // Without this, a job that never fired would pass whenever the model also said never.
        EXPECT_GT(firings, 0) << job.line;
    }
}

// The translated '%' command gives the command the input cron would give it.
TEST(CrontabImportTest, aCommandWithInputReadsWhatCronWouldHandIt) {
    // cat consumes the whole input, then echo prints [x], which shows that the command part still
    // expands variables. $HOME and the backquotes in the input must come through unexpanded. The
    // '#' comment must end before the closing brace the translation adds, or bash would never see
    // that brace.
    const CrontabImport::Line line =
        lastLine("* * * * * cat; echo \"[$X]\" # a comment%first line%it's 100\\% $HOME `x`%");
    ASSERT_EQ(line.jobs.size(), 1);
    QProcess bash;
    // Starts from the system's variables because setProcessEnvironment replaces the whole set, and
    // bash finds cat through PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("X"), QStringLiteral("x"));
    bash.setProcessEnvironment(environment);
    // The translated command uses <( ), which is bash syntax that a plain sh may not accept.
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line.jobs[0].command});
    ASSERT_TRUE(bash.waitForFinished(10000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()),
              QStringLiteral("first line\nit's 100% $HOME `x`\n[x]\n"));
}

TEST(CrontabImportTest, aJobBecomesATaggedSilentTaskWithItsEnvironmentEncrypted) {
    // toTask takes no key as an argument, so the one shared through EncryptionService is set
    // before it encrypts and the test decrypts.
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    const CrontabImport::Job job{QStringLiteral("nightly"),
                                 QStringLiteral("0 3 * * *"),
                                 QStringLiteral("run.sh"),
                                 {{QStringLiteral("TOKEN"), QStringLiteral("s3cret")}}};
    // Passed in rather than read from a clock, so createdAt can be compared exactly.
    const DateTime now(2027, 5, 1, 12, 0);
    const Task task = CrontabImport::toTask(job, QStringLiteral("id-1"), now);
    EXPECT_EQ(task.id, QStringLiteral("id-1"));
    EXPECT_EQ(task.name, QStringLiteral("nightly"));
    EXPECT_EQ(task.command, QStringLiteral("run.sh"));
    EXPECT_EQ(task.scheduleType, ScheduleType::cron);
    EXPECT_EQ(task.cronExpression, QStringLiteral("0 3 * * *"));
    EXPECT_TRUE(task.enabled);
    EXPECT_EQ(task.notifyMethod, NotifyMethod::none);
    EXPECT_EQ(task.tags, QStringList{QStringLiteral("crontab")});
    EXPECT_EQ(task.createdAt, now);
    ASSERT_EQ(task.encryptedEnv.size(), 1);
    EXPECT_EQ(task.encryptedEnv[0].first, QStringLiteral("TOKEN"));
    // Being different from the plain text isn't enough by itself; the decryption that follows
    // shows the value can be recovered. The variable's name stays readable.
    EXPECT_NE(task.encryptedEnv[0].second, QStringLiteral("s3cret"));
    EXPECT_EQ(EncryptionService::decrypt(task.encryptedEnv[0].second), QStringLiteral("s3cret"));
}

} // namespace
