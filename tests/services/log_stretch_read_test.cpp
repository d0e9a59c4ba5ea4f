#include "services/log_store.h"
#include "utils/log_export_file.h"
#include "utils/log_exporter.h"

#include "fixtures/address_space.h"
#include "fixtures/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace orvale;

namespace {

class LogStretchReadTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }
    LogStore openStore() const {
        return LogStore(file(QStringLiteral("logs.json")), file(QStringLiteral("logs.journal")),
                        file(QStringLiteral("run_summary.json")));
    }

    QTemporaryDir m_dir;
};

// An output that misleads a scanner that does not follow strings and their escapes.
const QByteArray kCountTestTricky = R"(quote \" brace } bracket ] \\\\ slash \\\" end {[)";

// A stored run whose texts hold what could mislead a scanner that does not follow strings.
QByteArray countTestRecord(int i, const QByteArray& output) {
    return QByteArrayLiteral("{\"id\":\"r") + QByteArray::number(i) + "\",\"taskId\":\"t" +
           QByteArray::number(i % 3) +
           "\",\"startedAt\":\"2026-02-01T10:00:00.000\",\"finishedAt\":null,\"exitCode\":0,\"stdout\":\"" +
           output + "\",\"stderr\":\"\",\"status\":\"success\"}";
}

QByteArray countTestArray(int count, const QByteArray& output, const QByteArray& separator = ",") {
    QByteArray text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? separator : QByteArray()) + countTestRecord(i, output);
    return text + "]";
}

// Counting by stretches gives what a whole load gives, and the same failure for a file that does not load.
TEST_F(LogStretchReadTest, aCountByStretchesAgreesWithTheWholeLoad) {
    const QByteArray good = countTestRecord(1, "ok");
    const struct {
        const char* name;
        QByteArray logs;
        QByteArray journal;
    } cases[] = {
        {"no runs", "[]", {}},
        {"texts with quotes, braces and backslashes", countTestArray(50, kCountTestTricky), {}},
        {"whitespace between the tokens", " \n[ " + countTestArray(20, "x", " ,\n  ").mid(1) + " \n", {}},
        // Several stretches, each read in several pieces.
        {"many runs", countTestArray(14000, kCountTestTricky + QByteArray(400, 'y')), {}},
        {"a journal beside the file", countTestArray(30, "x"), good + "\n" + good + "\n"},
        {"a journal already in the file", "[" + good + "," + countTestRecord(2, "x") + "]", good + "\n"},
        {"a journal line that does not decode", countTestArray(3, "x"), "{\"id\":1}\n" + good + "\n"},
        {"no array", "{}", {}},
        {"an element that is no object", "[" + good + ",3]", {}},
        {"two commas", "[" + good + ",," + good + "]", {}},
        {"a comma before the end", "[" + good + ",]", {}},
        {"no comma", "[" + good + good + "]", {}},
        {"data after the array", countTestArray(3, "x") + " x", {}},
        {"an array that never closes", countTestArray(3, "x").chopped(1), {}},
        {"a string that never closes", "[" + good.chopped(3), {}},
        {"a field missing", "[" + good + ",{\"id\":\"a\"}]", {}},
        {"a date that does not read", countTestArray(3, "x").replace("2026-02-01T10", "2026-99-01T10"), {}},
        {"a text that is no UTF-8", countTestArray(3, "\xff\xfe"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file(QStringLiteral("logs.json")), c.logs);
        QFile::remove(file(QStringLiteral("logs.journal")));
        if (!c.journal.isEmpty())
            test::writeFile(file(QStringLiteral("logs.journal")), c.journal);
        LogStore whole = openStore();
        const qsizetype loaded = whole.load().size();
        LogStore counting = openStore();
        EXPECT_EQ(counting.checkedCount(), loaded);
        EXPECT_EQ(counting.loadFailure(), whole.loadFailure());
    }
}

// A task's runs exported as they are read equal the export of the same runs decoded all at once, in both
// formats; a read that starts over from a whole load leaves nothing of the first attempt.
TEST_F(LogStretchReadTest, anExportAsTheRunsAreReadEqualsTheExportOfTheWholeLoad) {
    const QByteArray good = countTestRecord(1, "journal");
    const struct {
        const char* name;
        QByteArray logs;
        QByteArray journal;
    } cases[] = {
        {"no file", {}, {}},
        {"many stretches and a journal", countTestArray(14000, kCountTestTricky + QByteArray(400, 'y')),
         good + "\n" + countTestRecord(4, "other task") + "\n"},
        {"a journal already in the file", "[" + good + "," + countTestRecord(2, "x") + "]", good + "\n"},
        {"damage after the first stretch",
         countTestArray(14000, QByteArray(400, 'y')).chopped(1) + ",7]",
         {}},
        {"no run of the task", "[" + countTestRecord(2, "x") + "]", {}},
    };
    Task task;
    task.id = QStringLiteral("t1");
    task.name = QStringLiteral("書き出し");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file(QStringLiteral("logs.json")));
        QFile::remove(file(QStringLiteral("logs.journal")));
        if (!c.logs.isEmpty())
            test::writeFile(file(QStringLiteral("logs.json")), c.logs);
        if (!c.journal.isEmpty())
            test::writeFile(file(QStringLiteral("logs.journal")), c.journal);
        const QList<ExecutionLog> whole = openStore().load().ofTask(task.id);
        for (const ExportFormat format : {ExportFormat::csv, ExportFormat::json}) {
            const QString path = file(QStringLiteral("export"));
            LogExportFile exported(path, format, task);
            LogStore reading = openStore();
            reading.forEachRunOf(
                task.id, [&] { exported.begin(); }, [&](const ExecutionLog& log) { exported.add(log); });
            exported.commit();
            EXPECT_EQ(QString::fromUtf8(test::readFile(path)), format == ExportFormat::csv
                                                                   ? LogExporter::toCsv(whole, task)
                                                                   : LogExporter::toJson(whole));
        }
    }
}

// A load that reads logs.json a stretch at a time and decodes a run only when it is opened gives the rows a
// whole decode of the file gives; a compact file of many stretches is still copied as it stands by a fold.
TEST_F(LogStretchReadTest, rowsReadByStretchesEqualTheRowsOfAWholeDecode) {
    const struct {
        const char* name;
        QByteArray logs;
        bool compact;
    } cases[] = {
        {"a compact file of many stretches", countTestArray(14000, kCountTestTricky + QByteArray(400, 'y')), true},
        {"whitespace between the runs", countTestArray(9000, kCountTestTricky + QByteArray(500, 'y'), ",\n "),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file(QStringLiteral("logs.journal")));
        test::writeFile(file(QStringLiteral("logs.json")), c.logs);
        const Json eager = json::parse(c.logs);
        LogStore store = openStore();
        const LogList lazy = store.load();
        ASSERT_EQ(lazy.size(), qsizetype(eager.size()));
        for (qsizetype i = 0; i < lazy.size(); i += 997) {
            const ExecutionLog decoded = ExecutionLog::fromJson(eager[size_t(i)]);
            EXPECT_EQ(lazy.summary(i), LogList::summaryOf(decoded));
            EXPECT_EQ(lazy.at(i), decoded);
        }
        EXPECT_EQ(lazy.at(lazy.size() - 1), ExecutionLog::fromJson(eager.back()));

        const QByteArray newer = countTestRecord(-1, "new");
        store.append({ExecutionLog::fromJson(json::parse(newer))});
        store.fold();
        const QByteArray folded = test::readFile(file(QStringLiteral("logs.json")));
        if (c.compact) {
            EXPECT_EQ(folded, "[" + newer + "," + c.logs.mid(1));
        }
        EXPECT_EQ(openStore().load().size(), lazy.size() + 1);
    }
}

// Counts the runs with far less memory than their summaries take, then ends: 0 when the count is right and a
// load in the same room fails (so the room was too small to hold every run), 1 for a wrong count, 2 when the
// load fitted after all.
[[noreturn]] void countInLittleMemory(const QString& folder, qsizetype expected) {
    const auto open = [&] {
        return LogStore(folder + QStringLiteral("/logs.json"), folder + QStringLiteral("/logs.journal"),
                        folder + QStringLiteral("/run_summary.json"));
    };
    LogStore counting = open();
    const rlimit limit{orvale::test::addressSpace() + 64 * 1024 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    if (counting.checkedCount() != expected)
        std::_Exit(1);
    LogStore whole = open();
    std::_Exit(whole.load().size() == expected ? 2 : 0);
}

TEST_F(LogStretchReadTest, aCountHoldsAStretchOfTheHistoryNotAllOfIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
    constexpr int kRuns = 400000;
    test::writeFile(file(QStringLiteral("logs.json")), countTestArray(kRuns, kCountTestTricky));
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(countInLittleMemory(m_dir.path(), kRuns), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
