/*
 * Checks how the Linux and macOS power sources decide whether the machine runs on mains. On Linux
 * UPower is asked over a private bus first, and the kernel's power supply folder decides when
 * UPower cannot be reached. On macOS the answer comes from the first line of the pmset report.
 * When there is nothing to go by, no supply listed or an empty report, the answer is mains.
 */
#include "platform/linux/upower_power_source.h"
#include "platform/macos/pmset_power_source.h"

#include "fixtures/await_task.h"
#include "fixtures/session_bus.h"
#include "fixtures/stand_in_programs.h"
#include "fixtures/stand_in_upower.h"
#include "fixtures/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;

namespace {

class UPowerPowerSourceTest : public ::testing::Test {
protected:
    // One bus serves the whole suite, and the tests open their own named connections on it.
    static void SetUpTestSuite() { bus = std::make_unique<test::SessionBus>(); }
    static void TearDownTestSuite() { bus.reset(); }

    // A power supply folder as the kernel shows it: one folder per supply with its type and online state.
    QString supplies(const QList<std::pair<QByteArray, QByteArray>>& typeAndOnline) {
        // Each call gets a new root, power_supply1, then power_supply2 and so on, so the supplies
        // of one row never mix with those of another.
        const QString root = m_dir.path() + QStringLiteral("/power_supply") + QString::number(++m_roots);
        // The placeholder file makes the root exist even when the list of supplies is empty.
        test::writeFile(root + QStringLiteral("/.keep"), {});
        int n = 0;
        for (const auto& [type, online] : typeAndOnline) {
            const QString supply = root + QStringLiteral("/supply") + QString::number(n++);
            test::writeFile(supply + QStringLiteral("/type"), type + '\n');
            // An empty online value means that the supply has no such file at all, as the battery
            // rows use it.
            if (!online.isEmpty())
                test::writeFile(supply + QStringLiteral("/online"), online + '\n');
        }
        return root;
    }

    static std::unique_ptr<test::SessionBus> bus;
    QTemporaryDir m_dir;
    int m_roots = 0;
};

std::unique_ptr<test::SessionBus> UPowerPowerSourceTest::bus;

TEST_F(UPowerPowerSourceTest, upowerAnswersWhetherTheMachineRunsOnBattery) {
    test::StandInUPower upower(bus->connect(QStringLiteral("upower")));
    // Supplies that say the opposite: UPower's answer wins while it answers.
    UPowerPowerSource source(bus->connect(QStringLiteral("orvale")), supplies({{"Battery", ""}}));
    // The answer changes on every round, so a remembered first answer would fail the second. The
    // three questions counted below confirm that UPower is asked each time.
    for (const bool onBattery : {true, false, true}) {
        upower.setOnBattery(onBattery);
        EXPECT_EQ(awaitTask(source.onMainsPower()), !onBattery);
    }
    EXPECT_EQ(upower.questions(), 3);
}

TEST_F(UPowerPowerSourceTest, withoutUPowerTheKernelsSuppliesTell) {
    // One online Mains supply is enough for mains, whatever else is listed. A battery without one
    // means battery power, and an online USB supply does not change that. An empty folder counts
    // as mains, since a desktop may list nothing.
    const struct {
        const char* what;
        QList<std::pair<QByteArray, QByteArray>> supplies;
        bool mains;
    } cases[] = {
        {"charger plugged in", {{"Mains", "1"}, {"Battery", ""}}, true},
        {"charger unplugged", {{"Mains", "0"}, {"Battery", ""}}, false},
        {"a desktop with no supply listed", {}, true},
        {"a desktop with its mains supply", {{"Mains", "1"}}, true},
        {"battery only", {{"Battery", ""}}, false},
        {"a USB supply is no mains", {{"USB", "1"}, {"Battery", ""}}, false},
        {"one of two mains supplies online", {{"Mains", "0"}, {"Mains", "1"}, {"Battery", ""}}, true},
    };
    // A bus where nobody answers for UPower.
    for (const auto& c : cases) {
        UPowerPowerSource source(bus->connect(QStringLiteral("lonely")), supplies(c.supplies));
        EXPECT_EQ(awaitTask(source.onMainsPower()), c.mains) << c.what;
    }
    // This connection never opens, which is a different case from a bus where UPower is absent.
    // The supplies must still decide, and the offline charger makes the answer false.
    UPowerPowerSource noBus(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")),
        supplies({{"Mains", "0"}, {"Battery", ""}}));
    EXPECT_FALSE(awaitTask(noBus.onMainsPower()));
    // Qt keeps a named connection until it is told to drop it, even one that failed to open.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(PmsetPowerSourceTest, theReportsFirstLineNamesThePowerSource) {
    // The second line of a report, with the charge, plays no part: the third row leaves it out and
    // gets the same answer as the first.
    const struct {
        QByteArray report;
        bool mains;
    } cases[] = {
        {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1234)\t100%; charged; 0:00 remaining\n", true},
        {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1234)\t80%; discharging;\n", false},
        {"Now drawing from 'AC Power'\n", true},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PmsetPowerSource::mainsFromReport(c.report), c.mains) << c.report.constData();

    test::StandInPrograms programs;
    // The parser was checked directly above. This part checks that the source really runs pmset
    // with the right arguments and passes its output on.
    programs.addRecorder(QStringLiteral("pmset"), 0, "echo \"Now drawing from 'Battery Power'\"");
    PmsetPowerSource source;
    EXPECT_FALSE(awaitTask(source.onMainsPower()));
    const QList<QStringList> expected{QStringList{"-g", "batt"}};
    EXPECT_EQ(programs.calls(QStringLiteral("pmset")), expected);
}

} // namespace
