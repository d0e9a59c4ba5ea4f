#include "fixtures/await_task.h"
#include "fixtures/stand_in_programs.h"
#include "platform/macos/disk_image_update_installer.h"
#include "utils/error.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::StandInPrograms;

namespace {

// The macOS replacement with stand-ins for hdiutil, codesign, ditto and open. The image's volume is a real
// folder under /Volumes, where the text looks for it; the test skips where it cannot make one.
class DiskImageUpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers whether /Volumes was made here, so that TearDown removes only a folder of its
        // own. On a Mac it exists already and stays.
        m_madeVolumes =
            !QDir(QStringLiteral("/Volumes")).exists() && QDir().mkdir(QStringLiteral("/Volumes"));
        m_volume = std::make_unique<QTemporaryDir>(QStringLiteral("/Volumes/orvale-test-XXXXXX"));
        if (!m_volume->isValid())
            GTEST_SKIP() << "cannot make a folder under /Volumes";
        // Only attach prints the partition table. Its first line names no mount point and its
        // second ends in the volume's path, so the installer has to pick the path out of the right
        // line. A detach is just recorded.
        m_programs.addRecorder(QStringLiteral("hdiutil"), 0,
                               "[ \"$1\" = attach ] && printf '/dev/disk4\\tGUID_partition_scheme\\t\\n"
                               "/dev/disk4s1\\tApple_HFS\\t" +
                                   m_volume->path().toUtf8() + "\\n'");
        m_programs.addRecorder(QStringLiteral("ditto"));
        m_programs.addRecorder(QStringLiteral("open"));
    }
    void TearDown() override {
        // The volume folder must go first, because rmdir removes only an empty folder.
        m_volume.reset();
        if (m_madeVolumes)
            QDir().rmdir(QStringLiteral("/Volumes"));
    }

    QString bundle() const { return m_root.filePath(QStringLiteral("Applications/Orvale.app")); }
    QString image() const { return m_root.filePath(QStringLiteral("orvale_update.dmg")); }
    // codesign: a valid signature unless told otherwise, by TEAM1 for the running bundle and by team for the
    // new one.
    void codesign(bool valid, const QByteArray& team) {
        // A --verify call exits at once with the chosen result. Other calls are taken as the
        // question for the team and answered by their third argument: a path under /Volumes gets
        // the given team, any other path TEAM1. The answer goes to stderr, where codesign prints
        // its details.
        m_programs.addRecorder(QStringLiteral("codesign"), 0,
                               "case \"$1\" in --verify) exit " + QByteArray(valid ? "0" : "1") +
                                   ";; esac\ncase \"$3\" in /Volumes/*) echo 'TeamIdentifier=" + team +
                                   "' >&2 ;; *) echo 'TeamIdentifier=TEAM1' >&2 ;; esac");
    }
    // Gives an empty string when the install went through and the error's message when it threw,
    // so both outcomes can be compared with EXPECT_EQ.
    QString failure(const QString& executable) {
        try {
            awaitTask(DiskImageUpdateInstaller(executable).install(image()));
        } catch (const Error& error) {
            return error.message();
        }
        return {};
    }
    QStringList detached() const { return {QStringLiteral("detach"), m_volume->path()}; }

    QTemporaryDir m_root;
    bool m_madeVolumes = false;
    std::unique_ptr<QTemporaryDir> m_volume;
    StandInPrograms m_programs;
};

TEST_F(DiskImageUpdateInstallerTest, aSignedBundleOfTheSameTeamIsCopiedOverAndOpened) {
    QDir().mkpath(m_volume->filePath(QStringLiteral("Orvale.app")));
    codesign(true, "TEAM1");
    // The target bundle is worked out from this path alone. Neither the executable nor the bundle
    // exists on disk, which is enough because ditto only records its arguments.
    EXPECT_EQ(failure(bundle() + QStringLiteral("/Contents/MacOS/Orvale")), QString());
    const QString source = m_volume->filePath(QStringLiteral("Orvale.app"));
    EXPECT_EQ(m_programs.calls(QStringLiteral("hdiutil")),
              (QList<QStringList>{{QStringLiteral("attach"), QStringLiteral("-nobrowse"),
                                   QStringLiteral("-readonly"), image()},
                                  detached()}));
    // Only the first codesign call is the verification, so the later ones that ask for teams are
    // left out of the comparison.
    EXPECT_EQ(m_programs.calls(QStringLiteral("codesign")).first(),
              (QStringList{QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"),
                           source}));
    EXPECT_EQ(m_programs.calls(QStringLiteral("ditto")), (QList<QStringList>{{source, bundle()}}));
    // The recorded call to open may come after install has returned, so the test waits for it
    // instead of checking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_programs.calls(QStringLiteral("open")).isEmpty(); }));
    EXPECT_EQ(m_programs.calls(QStringLiteral("open")),
              (QList<QStringList>{{QStringLiteral("-n"), bundle()}}));
}

TEST_F(DiskImageUpdateInstallerTest, aBundleThatFailsItsChecksIsDetachedWithoutCopying) {
    // The messages are compared by their beginning, so a row may leave out details that follow,
    // such as what codesign itself printed.
    const struct {
        const char* name;
        bool hasApp;
        bool valid;
        QByteArray team;
        const char* says;
    } cases[] = {
        {"no Orvale.app", false, true, "TEAM1", "マウントされたボリュームに Orvale.app が見つかりません。"},
        {"unsigned", true, false, "TEAM1", "コード署名の検証に失敗しました (codesign --verify)"},
        {"another team", true, true, "OTHER",
         "コード署名の検証に失敗しました (署名チームが一致しません: OTHER / TEAM1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one volume, so a bundle left by the row before would hide the missing
        // one.
        QDir(m_volume->filePath(QStringLiteral("Orvale.app"))).removeRecursively();
        if (c.hasApp)
            QDir().mkpath(m_volume->filePath(QStringLiteral("Orvale.app")));
        codesign(c.valid, c.team);
        // The count before the run is needed because the list still holds the earlier rows. Each
        // failed run adds exactly two calls, attach and detach, and the detach comes last.
        const qsizetype hdiutilCalls = m_programs.calls(QStringLiteral("hdiutil")).size();
        EXPECT_TRUE(failure(bundle() + QStringLiteral("/Contents/MacOS/Orvale"))
                        .startsWith(QString::fromUtf8(c.says)));
        EXPECT_EQ(m_programs.calls(QStringLiteral("hdiutil")).size(), hdiutilCalls + 2);
        EXPECT_EQ(m_programs.calls(QStringLiteral("hdiutil")).last(), detached());
    }
    // Checked once after the loop, which covers all three rows since the records are never
    // cleared.
    EXPECT_TRUE(m_programs.calls(QStringLiteral("ditto")).isEmpty());
    EXPECT_TRUE(m_programs.calls(QStringLiteral("open")).isEmpty());
}

TEST_F(DiskImageUpdateInstallerTest, aProgramOutsideABundleMountsNothing) {
    // The signature is set up as good, so only the program's path can be the reason for the
    // refusal.
    codesign(true, "TEAM1");
    EXPECT_EQ(failure(m_root.filePath(QStringLiteral("build/src/host/orvale"))),
              QStringLiteral("macOSアプリケーションの実行ディレクトリ構造が不正です。"));
    EXPECT_TRUE(m_programs.calls(QStringLiteral("hdiutil")).isEmpty());
}

} // namespace
