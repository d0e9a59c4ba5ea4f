/*
 * Runs the Linux updater against real tar archives and real Ed25519 signatures made with openssl,
 * in a temporary folder that holds an installed version and a new one side by side. A test packs
 * the new tree, signs the package and calls install, in that order, because the signature covers
 * the finished archive. The good case checks the replaced files, the cleanup and the restart. The
 * others go through refusal(), which compares the folder before and after and expects that nothing
 * was changed or started. The new program is a small script that writes down how it was started,
 * which makes the restart visible.
 */
#include "fixtures/await_task.h"
#include "fixtures/test_files.h"
#include "platform/linux/tarball_update_installer.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::readFile;
using orvale::test::writeFile;

namespace {

// Runs a tool of the test's own (tar, openssl) and fails the test when it fails.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    // A failed EXPECT does not stop the helper, so the test goes on with whatever output there was
    // and is reported as failed at the end.
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

void makeExecutable(const QString& path) {
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every entry under a folder and what it holds; a link by its target.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> entries;
    // Hidden entries are included so that leftovers with a leading dot show up, and System so that
    // links with a missing target are listed too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Names are kept relative to the folder with their leading slash, for example /bin/orvale.
        const QString name = entry.filePath().mid(folder.size());
        // The link check has to come first, because isFile follows a link and would record the
        // target's content instead.
        if (entry.isSymLink())
            entries.insert(name, "-> " + entry.symLinkTarget().toUtf8());
        else if (entry.isFile())
            entries.insert(name, readFile(entry.filePath()));
        else
            entries.insert(name, "folder");
    }
    return entries;
}

class TarballUpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed version.
        writeFile(prefix() + QStringLiteral("/bin/orvale"), "#!/bin/sh\necho old\n");
        makeExecutable(prefix() + QStringLiteral("/bin/orvale"));
        writeFile(prefix() + QStringLiteral("/lib/libOrvaleApp.so"), "old library");
        writeFile(prefix() + QStringLiteral("/share/applications/dev.orvale.Orvale.desktop"),
                  "[Desktop Entry]\n");
        // The new version: a program that records how it was started.
        writeFile(newTree() + QStringLiteral("/bin/orvale"),
                  "#!/bin/sh\n{ echo \"$ORVALE_UPDATED_FROM_PID\"; printf '%s\\n' \"$@\"; } > '" +
                      relaunched().toUtf8() + ".part' && mv '" + relaunched().toUtf8() + ".part' '" +
                      relaunched().toUtf8() + "'\n");
        // The script writes the old process id and its arguments, one per line, to a .part file
        // and then renames it. A test that waits for relaunched.txt therefore never reads it half
        // written.
        makeExecutable(newTree() + QStringLiteral("/bin/orvale"));
        writeFile(newTree() + QStringLiteral("/lib/libOrvaleApp.so"), "new library");
        // The target is given relative to lib, so the link stays valid when the tree is unpacked
        // or moved somewhere else.
        QFile::link(QStringLiteral("libOrvaleApp.so"), newTree() + QStringLiteral("/lib/libOrvaleApp.so.1"));
        writeFile(newTree() + QStringLiteral("/share/applications/dev.orvale.Orvale.desktop"),
                  "[Desktop Entry]\n");
        // Each test gets its own fresh key pair, from which the public key is derived when an
        // installer is made.
        m_key = makeKey(QStringLiteral("key.pem"));
    }

    QString prefix() const { return m_root.filePath(QStringLiteral("install")); }
    QString newTree() const { return m_root.filePath(QStringLiteral("new")); }
    QString relaunched() const { return m_root.filePath(QStringLiteral("relaunched.txt")); }
    QString package() const { return m_root.filePath(QStringLiteral("orvale_update.tar.gz")); }

    // An Ed25519 private key file, as the release's signer keeps it.
    QString makeKey(const QString& name) {
        const QString path = m_root.filePath(name);
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                        QStringLiteral("ed25519"), QStringLiteral("-out"), path});
        return path;
    }
    // Base64 of the 32 raw bytes: the last 32 of the DER form.
    QByteArray publicKeyOf(const QString& key) {
        // The DER form of an Ed25519 public key is 44 bytes: 12 that name the algorithm, then the
        // 32 of the key itself.
        const QByteArray der =
            run(QStringLiteral("openssl"),
                {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                 QStringLiteral("-outform"), QStringLiteral("DER")});
        return der.right(32).toBase64();
    }
    // Packs bin, lib and share at the top level of the archive, with no folder around them. The
    // extra options go in before the members they are meant to affect. A second call overwrites
    // the package but leaves an older .sig file in place.
    void pack(const QStringList& extra = {}) {
        QStringList arguments = {QStringLiteral("-czf"), package()};
        arguments += extra;
        arguments += {QStringLiteral("-C"), newTree(), QStringLiteral("bin"), QStringLiteral("lib"),
                      QStringLiteral("share")};
        run(QStringLiteral("tar"), arguments);
    }
    // Writes the signature beside the package under the same name plus .sig. It must run after the
    // last change to the package. Ed25519 signs the message itself and not a digest made
    // beforehand, hence -rawin.
    void sign(const QString& key) {
        run(QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
             QStringLiteral("-inkey"), key, QStringLiteral("-in"), package(), QStringLiteral("-out"),
             package() + QStringLiteral(".sig")});
    }
    // The arguments are those the new program is to be started with, and the one with a space
    // shows whether they are passed on without being split. The dpkg folder does not exist until a
    // test writes a list into it.
    TarballUpdateInstaller installer(const QString& program, QByteArray publicKey) const {
        return TarballUpdateInstaller({program,
                                       {QStringLiteral("--flag"), QStringLiteral("two words")},
                                       std::move(publicKey),
                                       m_root.filePath(QStringLiteral("dpkg"))});
    }
    TarballUpdateInstaller installed() {
        return installer(prefix() + QStringLiteral("/bin/orvale"), publicKeyOf(m_key));
    }
    // What the failure said; the prefix and its neighbours are as they were, and nothing started.
    QString refusal(TarballUpdateInstaller updater) {
        // The state is recorded here, so a test has to finish its packing and signing before it
        // calls this. The prefix is compared with its contents, its neighbours by name only.
        const QMap<QString, QByteArray> before = snapshot(prefix());
        const QStringList neighbours =
            QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QString message;
        try {
            awaitTask(updater.install(package()));
            // Reached only when install returned without throwing, which is a failure even if the
            // files happen to look unchanged.
            ADD_FAILURE() << "the package was installed";
        } catch (const Error& error) {
            message = error.message();
        }
        EXPECT_EQ(snapshot(prefix()), before);
        // A staging or backup folder left behind by the refused install would appear as a new name
        // here.
        EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  neighbours);
        // A started program needs a moment to write its file, so an immediate check could miss a
        // wrong start.
        QTest::qWait(100);
        EXPECT_FALSE(QFile::exists(relaunched()));
        return message;
    }

    QTemporaryDir m_root;
    QString m_key;
};

TEST_F(TarballUpdateInstallerTest, aSignedPackageReplacesTheProgramAndStartsIt) {
    pack();
    sign(m_key);
    TarballUpdateInstaller updater = installed();
    // The canonical path is expected because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(updater.installPrefix(), QFileInfo(prefix()).canonicalFilePath());
    awaitTask(updater.install(package()));

    EXPECT_EQ(readFile(prefix() + QStringLiteral("/lib/libOrvaleApp.so")), "new library");
    // The link must lead to the library in the final prefix. One that still pointed into the
    // staging folder would dangle once that folder is removed.
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/lib/libOrvaleApp.so.1")).symLinkTarget(),
              QFileInfo(prefix()).canonicalFilePath() + QStringLiteral("/lib/libOrvaleApp.so"));
    // The program starts on its own after the install, so its file is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(relaunched()); }));
    // For a process id of 4321 the file holds 4321, --flag and two words on three lines. The id is
    // this process's own, since the test plays the old version.
    EXPECT_EQ(readFile(relaunched()),
              QByteArray::number(QCoreApplication::applicationPid()) + "\n--flag\ntwo words\n");
    // The staging and backup folders are gone.
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("install"), QStringLiteral("new")}));
}

TEST_F(TarballUpdateInstallerTest, aPackageThatIsNotTheSignedOneChangesNothing) {
    // All rows use the same package path and begin by packing again, which undoes the damage of
    // the row before. Each row breaks one thing and names a part of the message that must be given
    // for it.
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool withKey;
        const char* says;
    } cases[] = {
        {"tampered after signing",
         [&] {
             pack();
             sign(m_key);
             // A single byte added after signing must be enough, as the signature covers every
             // byte of the package. The file is flushed and closed when the lambda ends.
             QFile file(package());
             file.open(QIODevice::Append);
             file.write("x");
         },
         true, "署名が一致しません"},
        {"signed with another key",
         [&] {
             pack();
             // This signature is valid in itself, but the installer is given the public key of
             // m_key.
             sign(makeKey(QStringLiteral("other.pem")));
         },
         true, "署名が一致しません"},
        {"without a signature",
         [&] {
             pack();
             // The row before left a signature, and pack does not touch it, so it has to be
             // removed here.
             QFile::remove(package() + QStringLiteral(".sig"));
         },
         true, "署名ファイルがありません"},
        {"without a public key",
         [&] {
             pack();
             sign(m_key);
         },
         false, "ORVALE_UPDATE_PUBLIC_KEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preparation runs before refusal takes its snapshot, otherwise the new package and
        // key files would count as changes.
        c.prepare();
        const QString message = refusal(installer(prefix() + QStringLiteral("/bin/orvale"),
                                                  c.withKey ? publicKeyOf(m_key) : QByteArray()));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    }
}

TEST_F(TarballUpdateInstallerTest, aSignedPackageThatReachesOutsideItsFolderChangesNothing) {
    // Nothing in this test creates this path, so if it exists after a run, the installer wrote it.
    const QString outside = m_root.filePath(QStringLiteral("outside"));
    // Every package here is signed with the right key, so the signature passes and it is the
    // contents that must be refused.
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* says;
    } cases[] = {
        {"a member going up",
         [&] {
             // The transform turns share/applications/... into ../share/applications/..., and -P
             // keeps tar from stripping the leading ../ while packing.
             pack({QStringLiteral("-P"), QStringLiteral("--transform=s,^share,../share,")});
         },
         "展開先の外を指すパス"},
        {"an absolute member",
         [&] {
             // Here share/applications/... becomes an absolute path below outside, and -P keeps
             // the leading slash.
             pack({QStringLiteral("-P"),
                   QStringLiteral("--transform=s,^share,") + outside + QStringLiteral(",")});
         },
         "展開先の外を指すパス"},
        {"a link leaving the folder",
         [&] {
             // The link is in the tree only while packing and is taken out again, so that the next
             // row does not meet it. Its target need not exist for tar to store it.
             QFile::link(outside, newTree() + QStringLiteral("/lib/plugins"));
             pack();
             QFile::remove(newTree() + QStringLiteral("/lib/plugins"));
         },
         "展開先の外を指すリンク"},
        {"no program",
         [&] {
             // Only lib is packed, so the archive unpacks cleanly but has no program to start.
             run(QStringLiteral("tar"),
                 {QStringLiteral("-czf"), package(), QStringLiteral("-C"), newTree(), QStringLiteral("lib")});
         },
         "bin/orvale がありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Signed here for all rows, after the preparation has written the final archive.
        sign(m_key);
        const QString message = refusal(installed());
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outside));
        // This is where ../share would land from a staging folder placed directly under the root.
        EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("share"))));
    }
}

TEST_F(TarballUpdateInstallerTest, aProgramNotStartedFromAnInstalledPrefixIsNotReplaced) {
    // The program exists, but its path has no bin folder as an installed one does, so no prefix
    // can be derived from it.
    const QString built = m_root.filePath(QStringLiteral("build/src/host/orvale"));
    writeFile(built, "#!/bin/sh\n");
    pack();
    sign(m_key);
    // The package and the key are both good, which leaves the program's location as the only
    // reason to refuse.
    TarballUpdateInstaller updater = installer(built, publicKeyOf(m_key));
    EXPECT_EQ(updater.installPrefix(), std::nullopt);
    // The updater is moved from here, so anything asked of it has to be asked before.
    const QString message = refusal(std::move(updater));
    EXPECT_TRUE(message.startsWith(QStringLiteral("インストールされたプログラムではないため更新できません")))
        << message.toStdString();
}

TEST_F(TarballUpdateInstallerTest, aProgramFromTheDebianPackageIsLeftToThePackageManager) {
    TarballUpdateInstaller updater = installed();
    // Without a list in the dpkg folder the program counts as its own to update.
    EXPECT_EQ(updater.updatesManagedElsewhere(), std::nullopt);
    // The list has one path per line, as dpkg keeps it, and the program's canonical path is among
    // them. The same updater gives a different answer afterwards, so the list is looked up on each
    // call and not remembered.
    writeFile(m_root.filePath(QStringLiteral("dpkg/orvale.list")),
              "/.\n/usr\n" +
                  QFileInfo(prefix() + QStringLiteral("/bin/orvale")).canonicalFilePath().toUtf8() + "\n");
    ASSERT_TRUE(updater.updatesManagedElsewhere());
    pack();
    sign(m_key);
    // Even a correctly signed package is refused, with the same text that updatesManagedElsewhere
    // gives. A new installer supplies the expected text because the first has been moved away.
    EXPECT_EQ(refusal(std::move(updater)), *installed().updatesManagedElsewhere());
}

} // namespace
