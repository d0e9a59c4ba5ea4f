/*
 * Checks that a request to launch at startup ends in the right file on disk, and that bad requests
 * and failed writes are answered as agreed. A request travels as a method name with arguments
 * through a MethodChannel to a LaunchAtStartupHandler, which hands it to the LoginItem it owns;
 * that item writes, looks for or deletes an XDG autostart entry or a launch agent property list.
 * The fixture first points HOME and XDG_CONFIG_HOME into a temporary folder, because the paths of
 * these files follow from them.
 */
#include "fixtures/await_task.h"
#include "fixtures/test_files.h"
#include "launch_agent_plist.h"
#include "launch_at_startup_handler.h"
#include "login_item_factory.h"
#include "platform/app_paths.h"
#include "platform/launch_at_startup.h"
#include "utils/error.h"
#include "xdg_autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace orvale {
namespace {

QString fileText(const QString& path) {
    return QString::fromUtf8(test::readFile(path));
}

// Each test gets its own empty home and configuration folder; the run's own are restored afterwards.
class LaunchAtStartupTest : public ::testing::Test {
protected:
    // The members have already saved the old values when this runs. An unusable temporary folder
    // stops the test here, before it could write into the user's own configuration.
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    }
    void TearDown() override {
        qputenv("HOME", m_savedHome);
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }

    QString home() const { return m_home.path(); }
    QString configHome() const { return m_home.path() + QStringLiteral("/config"); }
    QString autostartPath() const {
        return configHome() + QStringLiteral("/autostart/") + AppPaths::appId() + QStringLiteral(".desktop");
    }

    // A channel answered by a handler over the given login item, as the program sets it up.
    MethodChannel& channelOver(std::unique_ptr<LoginItem> loginItem) {
        // The handler owns the item and stays in the fixture for as long as the test uses the
        // channel. A second call in one test destroys the previous handler and installs the new
        // one on the same channel.
        m_handler = std::make_unique<LaunchAtStartupHandler>(std::move(loginItem));
        m_handler->install(m_channel);
        return m_channel;
    }

    static MethodResult call(MethodChannel& channel, const QString& method, const QVariant& arguments = {}) {
        return test::awaitTask(channel.invokeMethod(method, arguments));
    }
    static MethodResult setEnabled(MethodChannel& channel, bool value) {
        return call(channel, QStringLiteral("launchAtStartupSetEnabled"),
                    QVariantMap{{QStringLiteral("setEnabledValue"), value}});
    }
    static QVariant isEnabled(MethodChannel& channel) {
        const MethodResult result = call(channel, QStringLiteral("launchAtStartupIsEnabled"));
        EXPECT_EQ(result.kind, MethodResult::Kind::Success);
        return result.value;
    }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome = qgetenv("HOME");
    QByteArray m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    MethodChannel m_channel{LaunchAtStartupHandler::channelName()};
    // Declared after the channel, so it is destroyed first, while the channel it was installed on
    // still exists.
    std::unique_ptr<LaunchAtStartupHandler> m_handler;
};

void expectSuccessWithoutValue(const MethodResult& result) {
    EXPECT_EQ(result.kind, MethodResult::Kind::Success);
    EXPECT_FALSE(result.value.isValid());
}

// Goes through createLoginItem(), so it covers the item the program picks for itself. The entry
// must name the running executable, which here is the test binary.
TEST_F(LaunchAtStartupTest, ProgramsLoginItemWritesReadsAndRemovesTheAutostartEntryOfThisProgram) {
    MethodChannel& channel = channelOver(createLoginItem());
    EXPECT_EQ(isEnabled(channel), QVariant(false));

    expectSuccessWithoutValue(setEnabled(channel, true));
    EXPECT_TRUE(fileText(autostartPath())
                    .contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + u'"'));
    EXPECT_EQ(isEnabled(channel), QVariant(true));

    expectSuccessWithoutValue(setEnabled(channel, false));
    EXPECT_FALSE(QFileInfo::exists(autostartPath()));
    EXPECT_EQ(isEnabled(channel), QVariant(false));
}

TEST_F(LaunchAtStartupTest, AutostartEntryRunsTheProgramPathQuotedAsOneArgument) {
    XdgAutostartEntry("/opt/Orvale/orvale").setEnabled(true);
    EXPECT_EQ(fileText(autostartPath()), QStringLiteral("[Desktop Entry]\n"
                                                        "Type=Application\n"
                                                        "Name=Orvale\n"
                                                        "Exec=\"/opt/Orvale/orvale\"\n"
                                                        "X-GNOME-Autostart-enabled=true\n"));

    struct Case {
        QString programPath;
        QString execLine;
    };
    const Case cases[] = {
        {QStringLiteral("/home/a b/orvale"), QStringLiteral("Exec=\"/home/a b/orvale\"")},
        {QStringLiteral("/x/$y`z\"/orvale"), QStringLiteral("Exec=\"/x/\\\\$y\\\\`z\\\\\"/orvale\"")},
        {QStringLiteral("/x\\y/orvale"), QStringLiteral("Exec=\"/x\\\\\\\\y/orvale\"")},
        {QStringLiteral("/100%/orvale"), QStringLiteral("Exec=\"/100%%/orvale\"")},
    };
    for (const Case& c : cases) {
        XdgAutostartEntry(c.programPath).setEnabled(true);
        EXPECT_TRUE(fileText(autostartPath()).contains(u'\n' + c.execLine + u'\n'))
            << c.programPath.toStdString();
    }
}

TEST_F(LaunchAtStartupTest, AutostartFolderFollowsTheConfigurationHome) {
    struct Case {
        QByteArray configured;
        QString folder;
    };
    // An empty or relative value does not count, and the folder falls back to .config in the home.
    const Case cases[] = {
        {configHome().toUtf8(), configHome() + QStringLiteral("/autostart")},
        {QByteArray(), home() + QStringLiteral("/.config/autostart")},
        {QByteArrayLiteral("relative/config"), home() + QStringLiteral("/.config/autostart")},
    };
    for (const Case& c : cases) {
        // The static path() has to follow the variable as it is now, so it changes between the
        // rounds. Each round also removes its entry, since the last two cases share one folder and
        // would otherwise find each other's file.
        qputenv("XDG_CONFIG_HOME", c.configured);
        XdgAutostartEntry entry("/opt/Orvale/orvale");
        entry.setEnabled(true);
        const QString expected = c.folder + u'/' + AppPaths::appId() + QStringLiteral(".desktop");
        EXPECT_EQ(XdgAutostartEntry::path(), expected);
        EXPECT_TRUE(QFileInfo::exists(expected)) << c.configured.toStdString();
        entry.setEnabled(false);
        EXPECT_FALSE(QFileInfo::exists(expected));
    }
}

TEST_F(LaunchAtStartupTest, SetEnabledWithInvalidArgumentsIsRejectedAndChangesNothing) {
    MethodChannel& channel = channelOver(std::make_unique<XdgAutostartEntry>("/opt/Orvale/orvale"));
    // The argument must be a map that holds setEnabledValue as a real boolean. QVariant would
    // convert both the text "true" and the number 1 to true, so a check by toBool() alone would
    // accept the last two cases.
    const QVariant invalid[] = {
        QVariant(),
        QVariant(QVariantList{true}),
        QVariant(true),
        QVariant(QVariantMap{}),
        QVariant(QVariantMap{{QStringLiteral("enabled"), true}}),
        QVariant(QVariantMap{{QStringLiteral("setEnabledValue"), QStringLiteral("true")}}),
        QVariant(QVariantMap{{QStringLiteral("setEnabledValue"), 1}}),
    };
    for (const QVariant& arguments : invalid) {
        const MethodResult result = call(channel, QStringLiteral("launchAtStartupSetEnabled"), arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::Error) << arguments.toString().toStdString();
        EXPECT_EQ(result.errorCode, QStringLiteral("INVALID_ARGUMENT"));
        EXPECT_EQ(result.errorMessage, QStringLiteral("Arguments are invalid"));
    }
    EXPECT_FALSE(QFileInfo::exists(autostartPath()));
}

TEST_F(LaunchAtStartupTest, UnknownMethodsAndChannelsWithoutHandlerAreNotImplemented) {
    MethodChannel& channel = channelOver(std::make_unique<XdgAutostartEntry>("/opt/Orvale/orvale"));
    for (const QString& method : {QStringLiteral("launchAtStartupEnable"), QStringLiteral("")})
        EXPECT_EQ(call(channel, method, QVariantMap{{QStringLiteral("setEnabledValue"), true}}).kind,
                  MethodResult::Kind::NotImplemented);
    EXPECT_FALSE(QFileInfo::exists(autostartPath()));

    // The same channel name without an installed handler gives the same answer as an unknown
    // method.
    MethodChannel unanswered(LaunchAtStartupHandler::channelName());
    EXPECT_EQ(call(unanswered, QStringLiteral("launchAtStartupIsEnabled")).kind,
              MethodResult::Kind::NotImplemented);
}

TEST_F(LaunchAtStartupTest, LaunchAgentPropertyListIsWrittenReadAndDeleted) {
    const QString path = home() + QStringLiteral("/Library/LaunchAgents/dev.orvale.Orvale.plist");
    test::writeFile(path, QByteArray(4096, 'x')); // an older, longer file is replaced as a whole
    // The path holds &, < and >, which have to appear as entities in the XML expected below.
    MethodChannel& channel = channelOver(
        std::make_unique<LaunchAgentPlist>("dev.orvale.Orvale", "/Applications/A&B <1>.app/Orvale"));

    expectSuccessWithoutValue(setEnabled(channel, true));
    EXPECT_EQ(fileText(path),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n"
                             "\t<dict>\n"
                             "\t\t<key>Label</key>\n"
                             "\t\t<string>dev.orvale.Orvale</string>\n"
                             "\t\t<key>ProgramArguments</key>\n"
                             "\t\t<array>\n"
                             "\t\t\t<string>/Applications/A&amp;B &lt;1&gt;.app/Orvale</string>\n"
                             "\t\t</array>\n"
                             "\t\t<key>RunAtLoad</key>\n"
                             "\t\t<true/>\n"
                             "\t</dict>\n"
                             "</plist>\n"));
    EXPECT_EQ(isEnabled(channel), QVariant(true));

    expectSuccessWithoutValue(setEnabled(channel, false));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(isEnabled(channel), QVariant(false));
    // Disabling what is already absent is a success, not an error about a missing file.
    expectSuccessWithoutValue(setEnabled(channel, false));
}

TEST_F(LaunchAtStartupTest, LaunchAgentWithoutExecutablePathRunsAnEmptyString) {
    LaunchAgentPlist("dev.orvale.Orvale", "").setEnabled(true);
    EXPECT_TRUE(fileText(home() + QStringLiteral("/Library/LaunchAgents/dev.orvale.Orvale.plist"))
                    .contains(QStringLiteral("<array>\n\t\t\t<string></string>\n\t\t</array>")));
}

TEST_F(LaunchAtStartupTest, AFailedWriteIsPrintedAndTheCallStillSucceeds) {
    struct Case {
        std::function<std::unique_ptr<LoginItem>()> loginItem;
        QString blockedFolder;
        QString printedPrefix;
    };
    // A file standing where the folder belongs makes the write fail for root too, whom permissions
    // would not stop. The items come from functions because a unique_ptr held in this constant
    // array could not be moved into the handler.
    const Case cases[] = {
        {[] { return std::make_unique<XdgAutostartEntry>("/opt/Orvale/orvale"); },
         configHome() + QStringLiteral("/autostart"), QStringLiteral("Failed to write autostart entry: ")},
        {[] { return std::make_unique<LaunchAgentPlist>("dev.orvale.Orvale", "/Applications/Orvale"); },
         home() + QStringLiteral("/Library/LaunchAgents"),
         QStringLiteral("Failed to write launch agent plist: ")},
    };
    for (const Case& c : cases) {
        test::writeFile(c.blockedFolder, "a file where the folder belongs");
        MethodChannel& channel = channelOver(c.loginItem());
        ::testing::internal::CaptureStdout();
        // Nothing but the awaited call runs during the capture, so the failure messages of the
        // checks below still reach the test's own output.
        const MethodResult result = setEnabled(channel, true);
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        expectSuccessWithoutValue(result);
        EXPECT_TRUE(printed.startsWith(c.printedPrefix)) << printed.toStdString();
        EXPECT_EQ(printed.count(u'\n'), 1);
        EXPECT_EQ(isEnabled(channel), QVariant(false));
    }
}

// A login item that counts the changes it is asked for.
class CountingLoginItem : public LoginItem {
public:
    explicit CountingLoginItem(int& changes)
        : m_changes(changes) {}
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        ++m_changes;
    }

private:
    // The count lives in the test, which cannot reach the item once the handler owns it; the
    // counter must outlive the handler.
    int& m_changes;
    bool m_enabled = false;
};

TEST_F(LaunchAtStartupTest, TheLibrarySendsAChangeOnlyWhenTheStateDiffers) {
    int changes = 0;
    LaunchAtStartupHandler handler(std::make_unique<CountingLoginItem>(changes));
    LaunchAtStartup facility;
    handler.install(facility.channel());

    // Each pair is a request and the number of changes the item has seen by then. The second
    // enable leaves the count at 1 because the item already says enabled; the disable after it
    // makes it 2, and the last enable 3.
    const struct {
        bool enable;
        int changesAfter;
    } steps[] = {{true, 1}, {true, 1}, {false, 2}, {false, 2}, {true, 3}};
    for (const auto& step : steps) {
        test::awaitTask(step.enable ? facility.enable() : facility.disable());
        EXPECT_EQ(changes, step.changesAfter);
        EXPECT_EQ(test::awaitTask(facility.isEnabled()), step.enable);
    }
}

TEST_F(LaunchAtStartupTest, TheLibraryFailsWhenNoProgramAnswersTheChannel) {
    LaunchAtStartup facility;
    // Nothing is installed on the facility's channel, so the unanswered request is raised as an
    // Error out of the awaited task instead of passing for a success.
    EXPECT_THROW(test::awaitTask(facility.enable()), Error);
}

} // namespace
} // namespace orvale
