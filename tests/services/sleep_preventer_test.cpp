#include "services/sleep_preventer.h"

#include "fixtures/await_task.h"
#include "fixtures/eventually.h"
#include "fixtures/test_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::eventually;
using namespace std::chrono_literals;

namespace {

// One start of a stand-in inhibitor: its pid, the pid of the child it keeps (as systemd-inhibit keeps
// `sleep infinity`), the program name and its arguments.
struct Start {
    qint64 pid = 0;
    qint64 child = 0;
    QString program;
    QStringList arguments;
};

// A process that still runs (a zombie has ended and only waits to be reaped).
bool isRunning(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing file means the pid is gone. /proc has no entry 0 either, so the pid of an empty
    // Start counts as not running.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or a ')'. Counting from the last ')' skips it and one space: "12 (a) b) S 1" gives
    // "S".
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

class SleepPreventerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin.isValid());
        // The sleep goes to the background first so that $! is known when the line is written, and
        // the closing wait keeps the shell alive under its own pid $$. Killing just the shell
        // would leave the sleep running, which lets ended() notice when only the direct child was
        // ended.
        const QByteArray script = "#!/bin/bash\n"
                                  "sleep 1000 &\n"
                                  "printf '%s\\t%s\\t%s\\t%s\\n' $$ $! \"$(basename \"$0\")\" \"$*\" >> '" +
                                  QFile::encodeName(recordPath()) +
                                  "'\n"
                                  "wait\n";
        for (const char* name : {"systemd-inhibit", "caffeinate"}) {
            const QString path = bin.filePath(QString::fromLatin1(name));
            test::writeFile(path, script);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        oldPath = qgetenv("PATH");
        // The old PATH stays behind the new directory because the script itself still has to find
        // sleep and basename.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    }

    void TearDown() override {
        qputenv("PATH", oldPath);
        // The record can still be read, since bin is removed when the fixture is destroyed, after
        // TearDown. The isRunning check also keeps a pid of 0 away from kill, where it would mean
        // the whole process group of the tests.
        for (const Start& start : starts())
            for (qint64 pid : {start.pid, start.child})
                if (isRunning(pid))
                    ::kill(pid_t(pid), SIGKILL);
    }

    QString recordPath() const { return bin.filePath(QStringLiteral("starts")); }

    QList<Start> starts() const {
        QFile file(recordPath());
        QList<Start> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // The text after the final newline is a single empty field and is dropped here. The
            // script joined its arguments with spaces, so an argument that holds a space comes
            // back as several entries.
            if (fields.size() == 4)
                result.append({fields[0].toLongLong(), fields[1].toLongLong(), QString::fromUtf8(fields[2]),
                               QString::fromUtf8(fields[3]).split(QLatin1Char(' '))});
        }
        return result;
    }

    // Waits for the stand-in's record of its start number `count`.
    Start startNumber(qsizetype count) {
        eventually([&] { return starts().size() >= count; }, 3s);
        const QList<Start> all = starts();
        EXPECT_EQ(all.size(), count);
        return all.size() >= count ? all[count - 1] : Start{};
    }

    static bool ended(const Start& start) { return !isRunning(start.pid) && !isRunning(start.child); }

    QTemporaryDir bin;
    QByteArray oldPath;
};

TEST_F(SleepPreventerTest, RunsOneInhibitorWhileEnabledAndEndsItOnDisable) {
    struct Case {
        SleepPreventer::Platform platform;
        QString program;
        QStringList arguments; // without the free-text reason
        qsizetype reasons;     // how many "--why=<reason>" arguments
        QString startedLine;   // up to the pid
    };
    const Case cases[] = {
        {SleepPreventer::Platform::macOS,
         QStringLiteral("caffeinate"),
         {QStringLiteral("-i")},
         0,
         QStringLiteral("macOS: caffeinate プロセスを起動しました (PID: ")},
        {SleepPreventer::Platform::linuxDesktop,
         QStringLiteral("systemd-inhibit"),
         {QStringLiteral("--what=idle"), QStringLiteral("--mode=block"), QStringLiteral("--who=Orvale"),
          QStringLiteral("sleep"), QStringLiteral("infinity")},
         1,
         QStringLiteral("Linux: systemd-inhibit プロセスを起動しました (PID: ")},
    };
    qsizetype count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        SleepPreventer preventer(c.platform);

        testing::internal::CaptureStdout();
        auto first = preventer.enable();
        auto second = preventer.enable(); // while the first start is still in progress
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        awaitTask(preventer.enable()); // already active
        const Start start = startNumber(++count);
        EXPECT_EQ(start.program, c.program);
        QStringList arguments = start.arguments;
        const qsizetype reasons = arguments.removeIf(
            [](const QString& argument) { return argument.startsWith(QStringLiteral("--why=")); });
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(reasons, c.reasons);
        EXPECT_TRUE(isRunning(start.pid));

        preventer.disable();
        preventer.disable(); // already inactive
        EXPECT_TRUE(eventually([&] { return ended(start); }, 3s));
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
                  c.startedLine +
                      QStringLiteral("%1)\nUNIX: スリープ防止プロセス (PID: %1) を終了しました。\n")
                          .arg(start.pid));
        EXPECT_EQ(starts().size(), count);

        awaitTask(preventer.enable()); // on again after an off
        const Start again = startNumber(++count);
        EXPECT_TRUE(isRunning(again.pid));
        preventer.disable();
        EXPECT_TRUE(eventually([&] { return ended(again); }, 3s));
    }
}

TEST_F(SleepPreventerTest, DisableDuringAStartEndsTheNewChild) {
    SleepPreventer preventer;
    testing::internal::CaptureStdout();
    auto starting = preventer.enable();
    preventer.disable();
    awaitTask(std::move(starting));
    const QString lines = QString::fromStdString(testing::internal::GetCapturedStdout());

    // The child may be ended before it has recorded anything, so its pid comes from the lines.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Linux: systemd-inhibit プロセスを起動しました \\(PID: (\\d+)\\)\n"
                                          "UNIX: スリープ防止プロセス \\(PID: \\1\\) を終了しました。\n$"))
            .match(lines);
    ASSERT_TRUE(match.hasMatch()) << lines.toStdString();
    const qint64 pid = match.captured(1).toLongLong();
    EXPECT_TRUE(eventually([&] { return !isRunning(pid); }, 3s));
    EXPECT_TRUE(eventually([&] { return starts().isEmpty() || ended(starts().first()); }, 3s));
}

TEST_F(SleepPreventerTest, DestroyingThePreventerEndsTheChild) {
    Start start;
    {
        SleepPreventer preventer;
        awaitTask(preventer.enable());
        start = startNumber(1);
        EXPECT_TRUE(isRunning(start.pid));
    }
    EXPECT_TRUE(eventually([&] { return ended(start); }, 3s));
}

TEST_F(SleepPreventerTest, TheInhibitorEndsWhenTheProgramIsKilled) {
    QProcess holder; // a program holding a sleep preventer, enabled
    holder.start(QString::fromUtf8(SLEEP_PREVENTER_HOLDER), QStringList());
    QByteArray said;
    while (!said.endsWith("enabled\n") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.endsWith("enabled\n")) << said.toStdString();
    const Start start = startNumber(1);
    ASSERT_TRUE(isRunning(start.pid));

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished();
    EXPECT_TRUE(eventually([&] { return !isRunning(start.pid); }, 3s));
}

TEST_F(SleepPreventerTest, FailedStartLeavesItInactive) {
    SleepPreventer preventer;
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));

    testing::internal::CaptureStderr();
    awaitTask(preventer.enable());
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(errors.startsWith(QStringLiteral("スリープ防止機能の有効化中にエラーが発生しました: ")))
        << errors.toStdString();

    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    awaitTask(preventer.enable());
    // Being start number 1 shows that the failed attempt recorded nothing and did not leave the
    // preventer believing it was active.
    EXPECT_TRUE(isRunning(startNumber(1).pid));
}

} // namespace
