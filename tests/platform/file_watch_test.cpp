#include "fixtures/test_files.h"
#include "platform/file_watch.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;

namespace {

// Runs the script in the folder as another program would, with $1 a folder elsewhere.
void runInFolder(const QString& folder, const QString& elsewhere, const char* script) {
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), elsewhere});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0) << script << ": " << shell.readAllStandardError().toStdString();
}

} // namespace

TEST(FileWatchTest, notesEveryChangeOfTheFileAndNoneOfTheFolderOtherEntries) {
    struct Case {
        const char* name;
        const char* prepare; // before the watch is armed
        const char* change;
        bool noted;
    };
    const Case cases[] = {
        // Changes of the file, whoever makes them and however.
        {"rewritten in place, its modification time put back", "",
         "cp -p s.json s.was; printf '{\"b\":2}' > s.json; touch -m -r s.was s.json; rm s.was", true},
        {"appended to", "", "printf ' ' >> s.json", true},
        {"replaced by a rename", "", "printf '{}' > s.new && mv s.new s.json", true},
        {"removed", "", "rm s.json", true},
        {"its mode changed", "", "chmod 0600 s.json", true},
        {"made when it was missing", "rm s.json", "printf '{}' > s.json", true},
        {"the file a link points to, rewritten in place elsewhere",
         "mv s.json \"$1/t.json\" && ln -s \"$1/t.json\" s.json", "printf '{\"c\":3}' > \"$1/t.json\"", true},
        // What leaves the file as it is.
        {"read", "", "cat s.json > /dev/null", false},
        {"another file of the folder written and replaced", "",
         "printf x > o.json; printf y >> o.json; printf z > o.new && mv o.new o.json; rm o.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("s.json"));
        test::writeFile(file, "{\"a\":1}");
        runInFolder(folder.path(), elsewhere.path(), c.prepare);

        FileWatch watch(file);
        EXPECT_TRUE(watch.takeChanges()); // nothing is known before it is armed
        ASSERT_TRUE(watch.arm());
        EXPECT_FALSE(watch.takeChanges());
        runInFolder(folder.path(), elsewhere.path(), c.change);
        EXPECT_EQ(watch.takeChanges(), c.noted);
        EXPECT_FALSE(watch.takeChanges()); // each change is told once
    }
}
