#include "views/dialogs/crontab_import_dialog.h"

#include "fixtures/provider_setup.h"
#include "fixtures/sample_task.h"
#include "fixtures/shown_dialog.h"
#include "fixtures/stand_in_programs.h"
#include "services/encryption_service.h"
#include "views/dialogs/crontab_import_model.h"
#include "views/main_window.h"
#include "views/task_list_view.h"
#include "views/widgets/data_table.h"
#include "views/widgets/material_button.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

// One of each kind of line: a job, @reboot, MAILTO, a job on both day fields, a job that is stored already.
constexpr char kCrontab[] = "# バックアップ\n"
                            "0 3 * * * /usr/bin/backup\n"
                            "@reboot /usr/bin/boot\n"
                            "MAILTO=me@example.com\n"
                            "0 0 1 * 1 echo both\n"
                            "*/15 * * * * echo present\n";

// Reads the text the model gives for display, so the tests compare what the table shows.
QString cell(const CrontabImportModel& model, int row, int column) {
    return model.index(row, column).data().toString();
}

// The box sits in the line column, so that cell's flags tell for the whole row.
bool tickable(const CrontabImportModel& model, int row) {
    return model.flags(model.index(row, CrontabImportModel::LineColumn)) & Qt::ItemIsUserCheckable;
}

class CrontabImportDialogTest : public ::testing::Test {
protected:
    // The QFile is local: its destructor flushes and closes it when SetUp returns, so the dialog
    // later reads the complete text.
    void SetUp() override {
        EncryptionService::setKey("0123456789abcdef0123456789ABCDEF");
        m_path = m_dir.filePath(QStringLiteral("crontab"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kCrontab);
    }

    // The dialog over nothing, with the task "echo present" stored, once it has read source.
    CrontabImportDialog* open(const QString& source) {
        Task present = test::sampleTask(QStringLiteral("p"), QStringLiteral("echo present"));
        present.cronExpression = QStringLiteral("0,15,30,45 * * * *");
        // The pending answer is kept in the fixture, because it comes only after the test has
        // acted on the dialog.
        m_choosing = CrontabImportDialog::choose(nullptr, {present}, CrontabSource(source));
        // A dialog that did not appear is returned as null, without waiting on it; the callers
        // assert on that first.
        auto* dialog = test::shownDialog<CrontabImportDialog>();
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isLoading(); }));
        }
        return dialog;
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Empty until open() has run. A QCoro task can be moved but not copied, so a test moves it out
    // and awaits it once.
    std::optional<QCoro::Task<std::optional<CrontabImportDialog::Choice>>> m_choosing;
};

TEST_F(CrontabImportDialogTest, eachLineSaysWhatItBecomesAndOnlyLinesThatAddATaskCanBeTicked) {
    CrontabImportDialog* dialog = open(m_path);
    ASSERT_NE(dialog, nullptr);
    const CrontabImportModel& model = dialog->model();
    struct Row {
        const char* line;
        const char* verdict;
        const char* names;
        const char* expressions;
        bool tickable;
    };
    const Row rows[] = {
        {"2", "取り込み", "バックアップ", "0 3 * * *", true},
        {"3", "取り込めません", "", "", false},
        {"4", "注意", "", "", false},
        {"5", "2 つに分割", "echo both (日付)\necho both (曜日)", "0 0 1 * *\n0 0 2-31 * 1", true},
        {"6", "登録済み", "echo present", "0,15,30,45 * * * *", false},
    };
    ASSERT_EQ(model.rowCount(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].line);
        EXPECT_EQ(cell(model, i, CrontabImportModel::LineColumn), QString::fromUtf8(rows[i].line));
        EXPECT_EQ(cell(model, i, CrontabImportModel::VerdictColumn), QString::fromUtf8(rows[i].verdict));
        // An empty name in the table means the cell is not checked, as for @reboot and MAILTO.
        if (!QByteArray(rows[i].names).isEmpty()) {
            EXPECT_EQ(cell(model, i, CrontabImportModel::NameColumn), QString::fromUtf8(rows[i].names));
        }
        EXPECT_EQ(cell(model, i, CrontabImportModel::ExpressionColumn),
                  QString::fromUtf8(rows[i].expressions));
        EXPECT_EQ(tickable(model, i), rows[i].tickable);
    }
    EXPECT_TRUE(cell(model, 1, CrontabImportModel::ReasonColumn).startsWith(QStringLiteral("@reboot")));
    EXPECT_TRUE(cell(model, 2, CrontabImportModel::ReasonColumn).startsWith(QStringLiteral("MAILTO")));

    auto* summary = dialog->findChild<QLabel*>(QStringLiteral("importSummary"));
    EXPECT_EQ(summary->text(), QStringLiteral("3 件のタスクを取り込みます。"));
    // Space unticks the split line from any cell of its row; a line that adds nothing has no box to tick.
    auto* table = dialog->findChild<DataTable*>(QStringLiteral("importTable"));
    // Row 3 is the split line. Unticking it takes both its tasks away, 3 - 2 = 1.
    table->setCurrentIndex(model.index(3, CrontabImportModel::ExpressionColumn));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(summary->text(), QStringLiteral("1 件のタスクを取り込みます。"));
    // Row 4 is the job stored already, so the same key must leave the count alone.
    table->setCurrentIndex(model.index(4, CrontabImportModel::NameColumn));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(summary->text(), QStringLiteral("1 件のタスクを取り込みます。"));

    QTest::mouseClick(dialog->findChild<MaterialButton*>(QStringLiteral("importButton")), Qt::LeftButton);
    // The click settles the answer, which is awaited only now; awaiting it before the click would
    // wait for an answer nobody had given.
    const std::optional<CrontabImportDialog::Choice> choice = awaitTask(std::move(*m_choosing));
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->tasks.size(), 1);
    const Task& task = choice->tasks.constFirst();
    EXPECT_EQ(task.name, QStringLiteral("バックアップ"));
    EXPECT_EQ(task.cronExpression, QStringLiteral("0 3 * * *"));
    EXPECT_EQ(task.command, QStringLiteral("/usr/bin/backup"));
    EXPECT_EQ(task.tags, QStringList{QStringLiteral("crontab")});
    // A crontab line carries no id, so the import has to supply one.
    EXPECT_FALSE(task.id.isEmpty());
    EXPECT_EQ(choice->description, m_path + QStringLiteral(" から 1 件のタスクを取り込み"));
}

TEST_F(CrontabImportDialogTest, aCrontabThatCannotBeReadSaysWhyAndOffersNothingToImport) {
    // This path is never created, so reading it fails.
    CrontabImportDialog* dialog = open(m_dir.filePath(QStringLiteral("missing")));
    ASSERT_NE(dialog, nullptr);
    const QString message = dialog->findChild<QLabel*>(QStringLiteral("importMessage"))->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("crontab を読み込めませんでした。\nCannot read ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("missing")));
    EXPECT_FALSE(dialog->findChild<MaterialButton*>(QStringLiteral("importButton"))->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("importSummary"))->text(),
              QStringLiteral("取り込むタスクはありません。"));
    dialog->reject();
    // Rejecting gives an empty optional, which a caller can tell from a choice.
    EXPECT_FALSE(awaitTask(std::move(*m_choosing)));
}

// From the task page's menu, the user's crontab becomes stored, scheduled tasks in one commit; opened again
// it offers nothing more.
TEST(CrontabImportFlowTest, theTaskPageMenuImportsTheUsersCrontabInOneCommit) {
    qputenv("ORVALE_QUIET", "1");
    test::StandInPrograms programs;
    // Two jobs with an assignment between them. Cron applies A=1 to the lines below it, so the
    // checks further down look for it on the second job.
    programs.addRecorder(QStringLiteral("crontab"), 0,
                         "printf '0 4 * * * cleanup.sh\\nA=1\\n30 5 * * 1-5 report.sh\\n'");
    test::ProviderSetup setup;
    setup.load({});
    MainWindow window;
    auto* view = new TaskListView(setup.provider);
    window.setContent(view);
    window.resize(1000, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The second time, every job is there already.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        view->findChild<QAction*>(QStringLiteral("importCrontabAction"))->trigger();
        CrontabImportDialog* dialog = test::shownDialog<CrontabImportDialog>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isLoading(); }));
        auto* import = dialog->findChild<MaterialButton*>(QStringLiteral("importButton"));
        // On the second pass both jobs are stored, nothing is left to add, and the button stays
        // disabled.
        EXPECT_EQ(import->isEnabled(), pass == 0);
        if (pass == 0)
            QTest::mouseClick(import, Qt::LeftButton);
        else
            dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }));
        // Storing may still be going on when the dialog has closed, hence the wait. On the second
        // pass the count must still be 2, not 4.
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.provider.tasks().size() == 2; }));
    }
    // Read back from storage, not from the provider's list in memory, to prove that the tasks were
    // written.
    const QList<Task> stored = awaitTask(setup.storage.loadTasks());
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].command, QStringLiteral("report.sh"));
    EXPECT_EQ(stored[1].cronExpression, QStringLiteral("30 5 * * 1-5"));
    ASSERT_EQ(stored[1].encryptedEnv.size(), 1);
    EXPECT_EQ(stored[1].encryptedEnv[0].first, QStringLiteral("A"));
    // The value must differ from the plain text and still decrypt to it; either check alone would
    // let a wrong result through.
    EXPECT_NE(stored[1].encryptedEnv[0].second, QStringLiteral("1"));
    EXPECT_EQ(EncryptionService::decrypt(stored[1].encryptedEnv[0].second), QStringLiteral("1"));
    EXPECT_EQ(view->shownRows().size(), 2);
    QProcess git;
    // The commit may land after the tasks are visible, so git log is run again until the subject
    // turns up. That one subject names both tasks.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), setup.data(), QStringLiteral("log"), QStringLiteral("--format=%s")});
        git.waitForFinished();
        return git.readAllStandardOutput().contains("crontab -l から 2 件のタスクを取り込み");
    }));
    // The environment belongs to the whole process, so the variable is taken out again for the
    // tests that follow.
    qunsetenv("ORVALE_QUIET");
}

} // namespace
