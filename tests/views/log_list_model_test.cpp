#include "views/log_list_model.h"

#include "fixtures/sample_task.h"
#include "fixtures/test_files.h"
#include "services/log_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// Runs of three tasks, oldest first, with what a lazy reader could get wrong: ids with escapes and non-ASCII
// text, a catch-up run, a run still running, no exit code, outputs of several lines.
QList<ExecutionLog> lazyRowsTestRuns() {
    const QString ids[] = {QStringLiteral("r1"), QStringLiteral("a\"b\\"),    QStringLiteral("日本-3"),
                           QStringLiteral("r4"), QStringLiteral("tab\there"), QStringLiteral("r6"),
                           QStringLiteral("r7"), QStringLiteral("r8"),        QStringLiteral("末尾-9"),
                           QStringLiteral("r10")};
    const ExecutionStatus statuses[] = {ExecutionStatus::success, ExecutionStatus::failed,
                                        ExecutionStatus::running};
    QList<ExecutionLog> runs;
    for (int i = 0; i < int(std::size(ids)); ++i) {
        ExecutionLog log;
        log.id = ids[i];
        log.taskId = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone")}[i % 3];
        log.startedAt = DateTime(2025, 3, 4, 10, i, 5);
        log.status = statuses[i % std::size(statuses)];
        if (log.status != ExecutionStatus::running)
            log.finishedAt = DateTime(2025, 3, 4, 10, i, 9);
        log.exitCode = i == 4 ? std::nullopt : std::optional<qint64>(i % 2);
        log.stdout = QStringLiteral("\n  出力 %1 \"引用\" }]\nつぎの行").arg(i);
        log.stderr = QStringLiteral("err %1").arg(i);
        if (i == 3)
            log.missedFireTime = DateTime(2025, 3, 4, 9, 0);
        runs.append(log);
    }
    return runs;
}

// The runs as logs.json holds them (newest first), its records spaced or packed.
QByteArray lazyRowsTestFile(const QList<ExecutionLog>& oldestFirst, bool spaced) {
    QByteArrayList records;
    for (const ExecutionLog& log : oldestFirst)
        records.prepend(json::dump(log.toJson()));
    return spaced ? "[\n  " + records.join(",\n  ") + "\n]\n" : "[" + records.join(',') + "]";
}

// What each row shows and holds.
QStringList lazyRowsTestShown(const LogListModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const ExecutionLog log = model.log(row);
        rows.append(QStringList{
            index.data(LogListModel::NameRole).toString(), index.data(LogListModel::TimeRole).toString(),
            index.data(LogListModel::LineRole).toString(), index.data(LogListModel::StatusRole).toString(),
            model.task(row).id, log.id, QString::fromUtf8(json::dump(log.toJson()))}
                        .join(u'|'));
    }
    return rows;
}

// The rows of runs read lazily from logs.json and the journal are those of the same runs decoded whole, in
// the same newest-first order, under every filter and a retention limit.
TEST(LogListModelTest, lazilyReadRowsEqualTheRowsOfTheRunsDecodedWhole) {
    const QList<ExecutionLog> runs = lazyRowsTestRuns();
    const qsizetype inFile = 6; // the older runs are in logs.json, the newer ones in the journal
    QList<ExecutionLog> newestFirst(runs.crbegin(), runs.crend());
    LogList decoded;
    for (const ExecutionLog& log : runs)
        decoded.prepend(log, json::dump(log.toJson()));
    const QList<Task> tasks{test::sampleTask(QStringLiteral("a"), QStringLiteral("true")),
                            test::sampleTask(QStringLiteral("b"), QStringLiteral("false"))};
    const struct {
        const char* name;
        LogListModel::Filter filter;
        std::optional<qint64> retention;
    } filters[] = {
        {"everything", {}, std::nullopt},
        {"one task", {QStringLiteral("b"), QStringLiteral("all")}, std::nullopt},
        {"a deleted task", {QStringLiteral("gone"), QStringLiteral("all")}, std::nullopt},
        {"failed runs", {std::nullopt, QStringLiteral("failed")}, std::nullopt},
        {"one task's successes", {QStringLiteral("a"), QStringLiteral("success")}, std::nullopt},
        {"running runs", {std::nullopt, QStringLiteral("running")}, std::nullopt},
        {"two runs a task", {}, 2},
    };
    for (const bool spaced : {false, true}) {
        QTemporaryDir dir;
        const auto path = [&](const char* name) { return dir.path() + u'/' + QLatin1String(name); };
        test::writeFile(path("logs.json"), lazyRowsTestFile(runs.first(inFile), spaced));
        LogStore(path("logs.json"), path("logs.journal"), path("run_summary.json")).append(runs.mid(inFile));
        ASSERT_TRUE(QFile::exists(path("logs.journal")));
        LogStore store(path("logs.json"), path("logs.journal"), path("run_summary.json"));
        const LogList lazy = store.load();
        ASSERT_FALSE(store.loadFailure());

        for (const LogList* list : {&lazy, static_cast<const LogList*>(&decoded)}) {
            ASSERT_EQ(list->size(), runs.size());
            for (qsizetype i = 0; i < list->size(); ++i) {
                SCOPED_TRACE(newestFirst[i].id.toStdString());
                EXPECT_EQ(list->summary(i), LogList::summaryOf(newestFirst[i]));
                EXPECT_EQ(list->at(i), newestFirst[i]);
                EXPECT_EQ(list->indexOf(LogList::summaryOf(newestFirst[i])), i);
            }
        }
        for (const auto& f : filters) {
            SCOPED_TRACE(std::string(f.name) + (spaced ? ", spaced file" : ", packed file"));
            LogListModel lazyModel;
            lazyModel.setRuns(lazy, {}, tasks, f.retention, f.filter);
            LogListModel decodedModel;
            decodedModel.setRuns(decoded, {}, tasks, f.retention, f.filter);
            EXPECT_GT(decodedModel.rowCount(), 0);
            EXPECT_EQ(lazyRowsTestShown(lazyModel), lazyRowsTestShown(decodedModel));
        }
    }
}

} // namespace
