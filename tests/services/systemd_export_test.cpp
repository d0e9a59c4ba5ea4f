/*
 * Checks that a task exported as systemd service, timer and environment text behaves as it would
 * in Orvale. Some tests compare the generated text and notes exactly, while others hand it to the
 * real systemd-analyze program and judge by its output and exit code. Most translation tests start
 * from one shared sample task full of characters that need escaping, then change the fields they
 * care about. The encryption key is static state, so tests that read the environment text set it
 * before building that task.
 */
#include "services/cron_schedule.h"
#include "services/encryption_service.h"
#include "services/export_name.h"
#include "services/systemd_export.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// The -1 marks a run that gave no result, so it can't be mistaken for a success with exit code 0.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most 20 seconds. A program that could not be started also
// makes waitForFinished return false, so a missing systemd-analyze and a timeout both come back as
// the default Ran with empty texts.
Ran systemdAnalyze(const QStringList& arguments, const QString& runtimeDir = {}) {
    QProcess process;
    if (!runtimeDir.isEmpty()) {
        // setProcessEnvironment replaces the whole environment, so the override goes into a copy
        // of the current one; otherwise the child would lose PATH and the rest.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("systemd-analyze"), arguments);
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Keeps the 19 characters of date and time and drops whatever follows, so 2026-12-31T23:59:30
// becomes "2026-12-31 23:59:30", the same form the pattern in systemdElapses captures.
QString wallClock(const DateTime& time) {
    return time.toIsoString().left(19).replace(u'T', u' ');
}

// The elapses systemd computes for the OnCalendar= value, as local wall-clock text.
QStringList systemdElapses(const QString& calendar, const DateTime& base, int count) {
    const Ran ran = systemdAnalyze({QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(count),
                                    QStringLiteral("--base-time=") + wallClock(base), calendar});
    // ASSERT can't be used in a function that returns a value. After a run without result the list
    // is empty, so the caller's comparison fails as well.
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // The first elapse is labelled "Next elapse" and later ones "Iter. #2" and so on; lines with
    // other labels are passed over. The \S+ skips the weekday, and the multiline option lets ^
    // match at every line start.
    static const QRegularExpression elapse(
        QStringLiteral(
            "^\\s*(?:Next elapse|Iter\\. #\\d+): \\S+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"),
        QRegularExpression::MultilineOption);
    QStringList times;
    for (auto match = elapse.globalMatch(ran.out); match.hasNext();)
        times << match.next().captured(1);
    return times;
}

TEST(SystemdExportTest, theTimerFiresWhenOrvaleWouldAsSystemdItselfComputesIt) {
    // Five fields start with minutes, six with seconds. Weekdays 0 and 7 both stand for Sunday.
    // The 29 February entry needs twelve leap years, so its list runs from 2028 to 2072.
    const char* expressions[] = {
        "*/15 * * * *",     "0 9 * * 1-5",      "0 9 * * 0",
        "0 9 * * 7",        "0 */2 * * 1-5",    "0 11,14,15,16,19 * * 1-5",
        "0 9 1-7 * 1",      "0 6 */2 * *",      "0 0 * */3 *",
        "1-5/2 * * * *",    "5 4 * * 6,0",      "0 0 29 2 *",
        "0 12 31 * *",      "15,45 8-18 * * *", "0 0 13 * 5",
        "*/10 * * * * *",   "30 0 0 1 1 *",     "0-59/20 30 2 * * 1",
        "0 0 1-15 1,6 2-4", "59 23 28-31 * *",
    };
    // Half a minute before a new year: day, month and year boundaries come early.
    const DateTime base(2026, 12, 31, 23, 59, 30);
    constexpr int kCount = 12;
    for (const char* expression : expressions) {
        const QString calendar = SystemdExport::onCalendar(QString::fromUtf8(expression));
        QStringList expected;
        for (const DateTime& time :
             CronSchedule::parse(QString::fromUtf8(expression)).nextFireTimes(base, kCount))
            expected << wallClock(time);
        // Without this, two equally short lists would compare equal and prove nothing. It ends the
        // test at once, while a mismatch below still lets the remaining expressions run.
        ASSERT_EQ(expected.size(), kCount) << expression;
        EXPECT_EQ(systemdElapses(calendar, base, kCount), expected)
            << expression << " as " << calendar.toStdString();
    }
}

// Minute 60 lies outside 0-59, so no time can match and the call must throw. The second case is
// accepted: day of month and weekday must both match, which leaves the first Monday of each month.
TEST(SystemdExportTest, anExpressionThatNeverFiresIsRefused) {
    EXPECT_THROW(SystemdExport::onCalendar(QStringLiteral("60 * * * *")), Error);
    EXPECT_EQ(SystemdExport::onCalendar(QStringLiteral("0 9 1-7 * 1")),
              QStringLiteral("Mon *-*-01..07 09:00:00"));
}

// Sample task whose texts hold characters with a meaning to systemd, bash or file paths.
// Notifications are off because any other method would add a note to the exact list expected
// below.
Task exportedTask() {
    Task task;
    task.id = QStringLiteral("3f2b9c1e-0000-4000-8000-000000000000");
    // Path parts, a percent sign and a trailing backslash: the base name reduces them to
    // "backup-100", while the description doubles the percent and drops the backslash, which would
    // join the next line to it.
    task.name = QStringLiteral("../Backup 100% \\");
    task.command = QStringLiteral("echo \"$HOME\" 100% \\\nsecond line");
    task.cronExpression = QStringLiteral("0 9 * * 1-5");
    task.workingDir = QStringLiteral("/srv/my files");
    task.notifyMethod = NotifyMethod::none;
    // The first value holds the four characters that get a backslash inside double quotes; the
    // second name has a space, so it must be left out and reported.
    task.encryptedEnv = {{QStringLiteral("TOKEN"), EncryptionService::encrypt(QStringLiteral("a\"b$c`d\\e"))},
                         {QStringLiteral("BAD NAME"), EncryptionService::encrypt(QStringLiteral("x"))}};
    return task;
}

TEST(SystemdExportTest, theUnitsRunTheCommandUnderBashWithItsFolderTimeoutAndPrivateEnvironment) {
    // Must come before exportedTask(), which encrypts with this key; translate then has to recover
    // the plain values for the environment text.
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    Settings settings;
    settings.defaultTimeout = 90;
    const SystemdExport::Units units =
        SystemdExport::translate(exportedTask(), settings, QStringLiteral("/home/u/units/x.env"));
    EXPECT_EQ(units.baseName, QStringLiteral("orvale-backup-100-3f2b9c1e"));
    // In ExecStart, $ and % are doubled so that systemd passes them on instead of expanding them;
    // quotes and backslashes are escaped, and the line break becomes \n to keep the command on one
    // line. RuntimeMaxSec is the default timeout of 90 set above.
    EXPECT_EQ(units.service,
              QStringLiteral("[Unit]\nDescription=Orvale task ../Backup 100%% \n\n[Service]\n"
                             "Type=exec\n"
                             "ExecStart=/bin/bash -c \"echo \\\"$$HOME\\\" 100%% \\\\\\nsecond line\"\n"
                             "WorkingDirectory=/srv/my files\n"
                             "EnvironmentFile=/home/u/units/x.env\n"
                             "RuntimeMaxSec=90\n"
                             "TimeoutStopSec=5\n"));
    // AccuracySec=1s matters because systemd may otherwise delay a timer by up to a minute.
    EXPECT_EQ(units.timer,
              QStringLiteral("[Unit]\nDescription=Timer of Orvale task ../Backup 100%% \n\n[Timer]\n"
                             "OnCalendar=Mon..Fri *-*-* 09:00:00\nAccuracySec=1s\n\n[Install]\n"
                             "WantedBy=timers.target\n"));
    EXPECT_EQ(units.environment, QStringLiteral("TOKEN=\"a\\\"b\\$c\\`d\\\\e\"\n"));
    EXPECT_EQ(units.notes,
              QStringList{QStringLiteral("the variable \"BAD NAME\" is left out: systemd takes only "
                                         "letters, digits and '_'")});
}

TEST(SystemdExportTest, whatAUnitCannotSayIsListed) {
    Task task = exportedTask();
    // With no variables left, the EnvironmentFile line must vanish even though a path is still
    // passed in.
    task.encryptedEnv.clear();
    task.runTarget = QStringLiteral("ssh");
    task.dependencies = {{QStringLiteral("parent-id"), DependencyRule::success}};
    task.retryCount = 2;
    task.retryInterval = 5;
    task.notifyMethod = NotifyMethod::slack;
    task.workingDir = QStringLiteral("relative/dir");
    task.enabled = false;
    task.scheduleType = ScheduleType::once;
    // Every part of the date differs, so swapped fields would show. The cron expression is still
    // set, but a one-time task must take its calendar from here.
    task.runAt = DateTime(2027, 3, 4, 5, 6, 7);
    Settings settings;
    settings.executeMissedTasksOnWake = true;
    const SystemdExport::Units units = SystemdExport::translate(task, settings, QStringLiteral("/x.env"));
    EXPECT_TRUE(units.environment.isEmpty());
    EXPECT_FALSE(units.service.contains(QStringLiteral("EnvironmentFile")));
    EXPECT_FALSE(units.service.contains(QStringLiteral("WorkingDirectory")));
    EXPECT_TRUE(units.timer.contains(QStringLiteral("\nOnCalendar=2027-03-04 05:06:07\nAccuracySec=1s\n"
                                                    "Persistent=true\n")));
    // The order of the notes counts too. The extra parentheses keep the macro from splitting the
    // braced list at its commas.
    EXPECT_EQ(
        units.notes,
        (QStringList{
            QStringLiteral("runs over SSH in Orvale: the unit runs the command on this machine"),
            QStringLiteral("started by task parent-id (success) in Orvale: chains are not carried over"),
            QStringLiteral("2 retries every 5 s are not carried over"),
            QStringLiteral("notifications (slack) are not carried over"),
            QStringLiteral("a one-time task: the timer stays after its run; Orvale would disable the task"),
            QStringLiteral("disabled in Orvale: enable the timer only if it should run"),
            QStringLiteral("the working directory \"relative/dir\" is left out: a unit takes only an "
                           "absolute path without line breaks or outer blanks")}));
}

TEST(SystemdExportTest, theTimerCatchesUpMissedFireTimesWhenOrvaleWould) {
    struct Case {
        ScheduleType schedule;
        bool catchUpMissed;
        bool executeMissedTasksOnWake;
        bool persistent;
    };
    // Cron tasks follow their own catchUpMissed, one-time tasks the global wake setting. Each row
    // sets the other flag to the opposite value, so reading the wrong one fails.
    const Case cases[] = {
        {ScheduleType::cron, true, false, true},
        {ScheduleType::cron, false, true, false},
        {ScheduleType::once, false, true, true},
        {ScheduleType::once, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << memberName(c.schedule).toStdString() << " catch-up "
                                          << c.catchUpMissed << " on wake " << c.executeMissedTasksOnWake);
        Task task = exportedTask();
        task.scheduleType = c.schedule;
        task.runAt = DateTime(2027, 3, 4, 5, 6, 7);
        task.catchUpMissed = c.catchUpMissed;
        Settings settings;
        settings.executeMissedTasksOnWake = c.executeMissedTasksOnWake;
        const SystemdExport::Units units = SystemdExport::translate(task, settings, QStringLiteral("/x.env"));
        EXPECT_EQ(units.timer.contains(QStringLiteral("\nPersistent=true\n")), c.persistent)
            << units.timer.toStdString();
    }
}

// systemd's own reading of the written units: syntax, settings and the command's program.
TEST(SystemdExportTest, systemdAcceptsTheWrittenUnits) {
    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // A runtime folder is expected to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The file is closed, and so flushed, when the lambda returns, before systemd-analyze reads
    // it. A failed ASSERT leaves just the lambda, not the test.
    const auto write = [](const QString& path, const QString& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    // Without a user manager's runtime folder, or in a container systemd refuses, nothing can be verified.
    const QString plain = dir.path() + QStringLiteral("/plain.service");
    // A trivial unit that needs nothing from the export, so a failure here points to the machine
    // and skips the test.
    write(plain, QStringLiteral("[Service]\nExecStart=/bin/true\n"));
    const Ran probe = systemdAnalyze({QStringLiteral("verify"), QStringLiteral("--user"), plain}, runtime);
    if (probe.exitCode != 0)
        GTEST_SKIP() << "systemd-analyze verify cannot run here: " << probe.err.toStdString();
    EncryptionService::setKey(QByteArrayLiteral("0123456789abcdef0123456789abcdef"));
    Task task = exportedTask();
    task.workingDir = dir.path();
    // One base for all three files: the service names the .env path, and a timer without Unit=
    // starts the service of the same name.
    const QString base = dir.path() + u'/' + exportName(task);
    const SystemdExport::Units units =
        SystemdExport::translate(task, Settings{}, base + QStringLiteral(".env"));
    write(base + QStringLiteral(".service"), units.service);
    write(base + QStringLiteral(".timer"), units.timer);
    write(base + QStringLiteral(".env"), units.environment);
    const Ran verified = systemdAnalyze({QStringLiteral("verify"), QStringLiteral("--user"),
                                         base + QStringLiteral(".service"), base + QStringLiteral(".timer")},
                                        runtime);
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    // verify can merely warn about a setting it doesn't know, so the exit code alone is not
    // enough.
    EXPECT_TRUE(verified.err.isEmpty()) << verified.err.toStdString();

    // The same check fails a unit systemd cannot read, so its success above means something.
    write(base + QStringLiteral(".service"),
          QStringLiteral("[Service]\nExecStart=/bin/bash -c \"unbalanced\n"));
    EXPECT_NE(
        systemdAnalyze(
            {QStringLiteral("verify"), QStringLiteral("--user"), base + QStringLiteral(".service")}, runtime)
            .exitCode,
        0);
}

} // namespace
