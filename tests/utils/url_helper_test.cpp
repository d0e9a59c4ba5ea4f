/*
 * Pins which folder openFolder hands to xdg-open and what it reports when that program cannot be
 * found. A recorder takes the place of the real program, so no file manager opens and its
 * arguments can be compared.
 */
#include "utils/url_helper.h"

#include "fixtures/await_task.h"
#include "fixtures/stand_in_programs.h"
#include "fixtures/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::StandInPrograms;

TEST(OpenFolderTest, opensAFolderOrTheFolderThatHoldsAFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/orvale_log_x_1.csv");
    orvale::test::writeFile(file, "id\n");
    StandInPrograms programs;
    programs.addRecorder(QStringLiteral("xdg-open"));

    EXPECT_TRUE(awaitTask(openFolder(dir.path())));
    awaitTask(openFolder(file));
    // Neither the file nor its folder exists, yet the parent path is still passed on.
    awaitTask(openFolder(dir.path() + QStringLiteral("/gone/report.json")));

    EXPECT_EQ(programs.calls(QStringLiteral("xdg-open")),
              QList<QStringList>({{dir.path()}, {dir.path()}, {dir.path() + QStringLiteral("/gone")}}));
}

TEST(OpenFolderTest, aMissingFileManagerIsOnlyReported) {
    QTemporaryDir dir;
    // With the system path hidden, an installed xdg-open cannot be found either.
    StandInPrograms programs(StandInPrograms::SystemPath::hidden);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(awaitTask(openFolder(dir.path())));
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the start of the line is fixed; the reason after it may vary.
    EXPECT_EQ(out.rfind("フォルダ起動中にエラーが発生しました: ", 0), 0u) << out;
}
