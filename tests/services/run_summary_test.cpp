/*
 * Holds the run summary, the per-task newest run and counts by status, to what a full reading of
 * the stored logs gives. Runs come from one numbered generator, go through LogStore or straight
 * into the files, and the resulting summary is compared with a scan by a store that has no summary
 * to lean on. Stores opened on the same folder share nothing but the files, so they play the part
 * of separate processes. The steps of the long test build on each other and cannot be reordered or
 * run alone.
 */
#include "services/durable_file.h"
#include "services/log_journal.h"
#include "services/log_store.h"
#include "services/run_summary.h"
#include "utils/json.h"

#include "fixtures/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace orvale;

namespace {

class RunSummaryTest : public ::testing::Test {
protected:
    // Paths are built anew at each call from the test's own temporary folder, so stores opened at
    // different moments meet on the same three files.
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }

    // A store as a process opens the folder; each is a program of its own.
    std::unique_ptr<LogStore> openStore() const {
        return std::make_unique<LogStore>(file(QStringLiteral("logs.json")),
                                          file(QStringLiteral("logs.journal")),
                                          file(QStringLiteral("run_summary.json")));
    }

    // Run numbers give each run its own id and a later start than the one before: run 75 starts at
    // 04:01:15. A running run gets neither an end nor an exit code, and the other statuses get
    // both, so the optional fields are covered in both forms.
    ExecutionLog summaryTestRun(const QString& taskId, ExecutionStatus status) {
        ++m_runs;
        ExecutionLog log;
        log.id = QStringLiteral("run-%1").arg(m_runs);
        log.taskId = taskId;
        log.startedAt = DateTime(2026, 3, 1, 4, m_runs / 60, m_runs % 60, 250000);
        if (status != ExecutionStatus::running) {
            log.finishedAt = DateTime(2026, 3, 1, 5, m_runs / 60, m_runs % 60, 999);
            log.exitCode = status == ExecutionStatus::success ? 0 : 3;
        }
        log.stdout = QStringLiteral("出力 %1").arg(m_runs);
        log.status = status;
        // Every fourth run also carries a missed fire time, which puts that optional field into
        // some of the stored runs without the callers asking for it.
        if (m_runs % 4 == 0)
            log.missedFireTime = DateTime(2026, 3, 1, 3, m_runs / 60, m_runs % 60);
        return log;
    }

    // What every run of the files comes to, read whole by a process that has no summary file.
    QHash<QString, RunSummary::TaskRuns> fullScan() const {
        // The summary path differs from the one openStore() uses, so a wrong count in
        // run_summary.json cannot leak into the expected value. Callers compare tasks() alone,
        // because the origin given here is empty and would differ from that of a summary read from
        // the files.
        LogStore whole(file(QStringLiteral("logs.json")), file(QStringLiteral("logs.journal")),
                       file(QStringLiteral("no_summary.json")));
        return RunSummary::of(whole.load(), {}).tasks();
    }

    QTemporaryDir m_dir;
    int m_runs = 0;
};

// Every step changes the files as the program does (or as a crash leaves them); after each one, the store
// that made the change, a process that reads the summary file afterwards, and a process that has none agree.
TEST_F(RunSummaryTest, theSummaryEqualsAFullScanAfterEveryKindOfChange) {
    auto engine = openStore();
    const auto append = [&](const QString& taskId, ExecutionStatus status) {
        engine->append({summaryTestRun(taskId, status)});
    };
    const auto writeJournalBytes = [&](const QByteArray& bytes) {
        // QFile closes when the lambda returns, so the bytes have reached the file before the next
        // step looks at it. The ASSERT leaves just this lambda, not the test, which is why the
        // lambda has to return void.
        QFile raw(file(QStringLiteral("logs.journal")));
        ASSERT_TRUE(raw.open(QIODevice::Append));
        raw.write(bytes);
    };
    QByteArray halfWritten;
    const auto crashedAppend = [&](const QByteArray& tail) {
        // Another engine wrote these lines and died before it could count them.
        LogJournal journal(file(QStringLiteral("logs.journal")));
        // Writing through LogJournal goes round the store, so the journal grows while
        // run_summary.json keeps its old counts. The tail follows the two whole lines, as a third
        // append cut off midway would.
        journal.append({json::dump(summaryTestRun(QStringLiteral("c"), ExecutionStatus::failed).toJson()),
                        json::dump(summaryTestRun(QStringLiteral("a"), ExecutionStatus::timeout).toJson())});
        writeJournalBytes(tail);
    };
    // The lambdas hold references to engine and halfWritten, so a later step sees what an earlier
    // one left: the half line is finished by the step after it, and the engine replaced midway
    // serves the rest of the table.
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"no files yet", [] {}},
        {"appends to a new journal",
         [&] {
             append(QStringLiteral("a"), ExecutionStatus::success);
             append(QStringLiteral("b"), ExecutionStatus::failed);
             append(QStringLiteral("a"), ExecutionStatus::running);
             // Two runs in one append, of different tasks, so a batch has to be counted run by run
             // and not as one change to one task.
             engine->append({summaryTestRun(QStringLiteral("b"), ExecutionStatus::skipped),
                             summaryTestRun(QStringLiteral("a"), ExecutionStatus::success)});
         }},
        {"a fold", [&] { engine->fold(); }},
        {"appends after the fold",
         [&] {
             for (int i = 0; i < 5; ++i)
                 append(i % 2 ? QStringLiteral("a") : QStringLiteral("c"), ExecutionStatus::success);
         }},
        {"a line half written while the summary is read",
         [&] {
             const QByteArray record =
                 json::dump(summaryTestRun(QStringLiteral("b"), ExecutionStatus::failed).toJson()) + '\n';
             // The newline is in the second half, so the record stays an unfinished line until the
             // next step appends the rest. A reader that counted the half line would be one run
             // off here or in the following step.
             writeJournalBytes(record.left(record.size() / 2));
             halfWritten = record.mid(record.size() / 2);
         }},
        {"the line completed", [&] { writeJournalBytes(halfWritten); }},
        {"the journal cut short by another program",
         [&] {
             const QByteArray journal = test::readFile(file(QStringLiteral("logs.journal")));
             // Keeps the journal up to and including its first newline. The file is now shorter
             // than what the engine has counted, so counting on from the old position would give
             // wrong totals.
             ASSERT_TRUE(QFile::resize(file(QStringLiteral("logs.journal")), journal.indexOf('\n') + 1));
         }},
        {"a crash between an append and the summary's update", [&] { crashedAppend({}); }},
        {"a crash that tore the journal's last line", [&] { crashedAppend("{\"id\":\"torn"); }},
        {"a new engine recovers the journal on its first append",
         [&] {
             engine = openStore();
             append(QStringLiteral("b"), ExecutionStatus::success);
         }},
        {"a journal line that does not decode",
         [&] {
             // The line is valid JSON, but its id is a number and the rest is absent. The good run
             // appended after it must still be counted.
             LogJournal(file(QStringLiteral("logs.journal"))).append({"{\"id\":1}"});
             append(QStringLiteral("c"), ExecutionStatus::timeout);
         }},
        {"retention at a fold",
         [&] {
             // i % 3 gives failed, success, success twice over, so both statuses are among the
             // runs of a when the fold applies the retention of 2 and the counts have to go down
             // again.
             for (int i = 0; i < 6; ++i)
                 append(QStringLiteral("a"), i % 3 ? ExecutionStatus::success : ExecutionStatus::failed);
             engine->setRetention(2);
             engine->fold();
         }},
        {"another process folds and clears under a store that counted before",
         [&] {
             append(QStringLiteral("c"), ExecutionStatus::success);
             // The other store changes the files while engine still holds counts from its own last
             // append. The comparison after the step asks engine first, so it has to notice the
             // change by itself.
             auto other = openStore();
             other->append({summaryTestRun(QStringLiteral("d"), ExecutionStatus::success)});
             other->clear(QStringLiteral("b"));
         }},
        {"the clear of one task", [&] { engine->clear(QStringLiteral("c")); }},
        {"logs.json replaced by another program",
         [&] {
             auto other = openStore();
             const LogList runs = other->load();
             // The new run goes in front of the old ones because the list is stored newest first.
             // The old runs are copied as their stored text, so they stay the same runs under a
             // file the store did not write.
             QByteArray text =
                 "[" + json::dump(summaryTestRun(QStringLiteral("e"), ExecutionStatus::success).toJson());
             for (qsizetype i = 0; i < runs.size(); ++i)
                 text += "," + runs.text(i);
             test::writeFile(file(QStringLiteral("logs.json")), text + "]");
         }},
        {"a summary file that does not read",
         [&] { test::writeFile(file(QStringLiteral("run_summary.json")), "{\"version\":1,\"tasks\":"); }},
        {"a summary file that was deleted", [&] { QFile::remove(file(QStringLiteral("run_summary.json"))); }},
        {"the clear of every run", [&] { engine->clear(std::nullopt); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The expected value is taken after the change and before the summaries are asked for, so
        // a summary that alters the files while it is read would show up as a difference.
        const QHash<QString, RunSummary::TaskRuns> expected = fullScan();
        EXPECT_EQ(engine->summary().tasks(), expected);
        EXPECT_EQ(openStore()->summary().tasks(), expected);
        // Read again from the file the last one left.
        EXPECT_EQ(openStore()->summary().tasks(), expected);
    }
    // The last step cleared every run. Without this check a clear that did nothing would pass,
    // since the summaries and the scan would still agree with each other.
    EXPECT_TRUE(fullScan().isEmpty());
}

// The file names the logs.json it was made from as a reader stamps it, so a reader takes it as current instead
// of reading the whole history again.
TEST_F(RunSummaryTest, theSummaryFileNamesTheLogsItWasMadeFromAsAReaderSeesThem) {
    auto store = openStore();
    store->append({summaryTestRun(QStringLiteral("a"), ExecutionStatus::success)});
    store->fold();
    // The file is parsed directly. Asking a store instead could hide a wrong stamp, as a store
    // that finds the summary out of date can make it again from the logs.
    const RunSummary stored = RunSummary::fromText(test::readFile(file(QStringLiteral("run_summary.json"))));
    EXPECT_EQ(stored.origin().logs, durable::stampOf(file(QStringLiteral("logs.json"))));
    EXPECT_EQ(stored, store->summary());
}

TEST_F(RunSummaryTest, aTaskTellsItsNewestRunAndItsRunsByStatus) {
    auto store = openStore();
    // This run is made first, so it has the earliest start time of the five, yet it is appended
    // last and expected as the newest. The newest run therefore goes by its place in the log and
    // not by startedAt.
    const ExecutionLog newest = summaryTestRun(QStringLiteral("a"), ExecutionStatus::failed);
    store->append({summaryTestRun(QStringLiteral("a"), ExecutionStatus::success),
                   summaryTestRun(QStringLiteral("b"), ExecutionStatus::success),
                   summaryTestRun(QStringLiteral("a"), ExecutionStatus::success)});
    store->fold();
    store->append({summaryTestRun(QStringLiteral("a"), ExecutionStatus::timeout), newest});

    const RunSummary read = openStore()->summary();
    const RunSummary::TaskRuns* a = read.task(QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->newest, LogList::summaryOf(newest));
    EXPECT_EQ(a->count(ExecutionStatus::success), 2);
    EXPECT_EQ(a->count(ExecutionStatus::timeout), 1);
    EXPECT_EQ(a->count(ExecutionStatus::failed), 1);
    EXPECT_EQ(a->count(ExecutionStatus::running), 0);
    EXPECT_EQ(read.task(QStringLiteral("b"))->count(ExecutionStatus::success), 1);
    EXPECT_EQ(read.task(QStringLiteral("c")), nullptr);
}

// The file is written piece by piece: every text a task id or run id may hold, and every field a run may
// lack, reads back as it was.
TEST_F(RunSummaryTest, theSummaryTextReadsBackAsTheSummaryItWasWrittenFrom) {
    const QStringList taskIds = {QStringLiteral("plain"), QStringLiteral("引用\"符\\と\t制御\u0001"),
                                 QStringLiteral("emoji 🗓️ </script>"), QString()};
    RunSummary written;
    for (const QString& taskId : taskIds)
        for (const ExecutionStatus status : {ExecutionStatus::success, ExecutionStatus::running,
                                             ExecutionStatus::skipped, ExecutionStatus::failed}) {
            // The four statuses repeat for each task id, so every fourth run, the one with a
            // missed fire time, is the failed one, and the running one lacks its end and exit
            // code. The 16 runs thus cover each optional field present and absent.
            ExecutionLog log = summaryTestRun(taskId, status);
            log.id = taskId + QStringLiteral(" run \"%1\"").arg(m_runs);
            written.addNewest(LogList::summaryOf(log));
        }
    // The numbers reach past 32 bits and include a negative one. The largest qint64 would come
    // back as 2^63 if it passed through a double on the way, so the origin has to be written and
    // read as whole integers.
    written.origin() = {durable::Stamp{quint64(1) << 40, 12345, -1, 4'000'000'000'000'000'000},
                        quint64(std::numeric_limits<qint64>::max()), 77};
    const QByteArray text = written.toText();
    EXPECT_EQ(RunSummary::fromText(text), written);
    EXPECT_EQ(json::dump(json::parse(text)), text); // compact, as a dump spells it

    RunSummary empty;
    EXPECT_EQ(RunSummary::fromText(empty.toText()), empty);
}

// A store nobody reads runs from holds none between folds; one that was read keeps its list in step. Either
// way every run is stored once, newest first, across appends, folds and a clear.
TEST_F(RunSummaryTest, everyRunIsStoredOnceAcrossFoldsWhetherOrNotTheStoreWasRead) {
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "never read");
        // Both rounds share one temporary folder, so the second must begin without the files of
        // the first. The run counter goes on, which keeps the ids of the two rounds apart.
        for (const char* name : {"logs.json", "logs.journal", "run_summary.json"})
            QFile::remove(file(QString::fromLatin1(name)));
        auto store = openStore();
        if (read)
            store->load();
        QList<std::pair<QString, QString>> expected; // task and run ids, newest first
        const auto append = [&](const QString& taskId) {
            const ExecutionLog log = summaryTestRun(taskId, ExecutionStatus::success);
            store->append({log});
            expected.prepend({taskId, log.id});
        };
        const auto storedIds = [](const LogList& runs) {
            QList<std::pair<QString, QString>> ids;
            for (qsizetype i = 0; i < runs.size(); ++i)
                ids.append({runs.entry(i).taskId, runs.id(i)});
            return ids;
        };
        append(QStringLiteral("a"));
        append(QStringLiteral("b"));
        store->fold();
        append(QStringLiteral("a"));
        store->fold();
        append(QStringLiteral("b"));
        append(QStringLiteral("c"));
        store->clear(QStringLiteral("a"));
        // The model follows the store's clear by hand. In the first round it holds runs 4 and 2 of
        // b and run 5 of c at this point, and ends as 7, 6, 5, 4, 2, read from newest to oldest.
        expected.removeIf([](const auto& run) { return run.first == QStringLiteral("a"); });
        append(QStringLiteral("a"));
        store->fold();
        append(QStringLiteral("c"));

        // The files are read by a new store, so in the round that never reads, the store under
        // test is not made to load its runs for this check.
        EXPECT_EQ(storedIds(openStore()->load()), expected);
        if (read) {
            EXPECT_EQ(storedIds(store->load()), expected);
        }
        EXPECT_EQ(store->summary().tasks(), fullScan());
    }
}

} // namespace
