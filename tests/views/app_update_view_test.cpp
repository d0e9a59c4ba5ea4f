/*
 * Drives the update page through a real service and state holder against a local HTTP server, and
 * checks the texts, colours and buttons for each update status. A test sets the server's answer,
 * starts a check or download by a click or a direct call, waits for the status, and then reads
 * widgets by object name. The installer does nothing and the exit hook is empty, so a download can
 * run to its end without changing the machine. Widgets are looked up below m_view, which tests
 * with a view of their own have to redirect.
 */
#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/stand_in_programs.h"
#include "providers/app_update_provider.h"
#include "services/app_update_service.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "views/app_update_view.h"
#include "views/main_window.h"
#include "views/widgets/material_button.h"
#include "views/widgets/message_bar.h"
#include "views/widgets/tinted_panel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::HttpAnswer;
using orvale::test::HttpRequest;
using orvale::test::LoopbackHttpServer;

namespace {

// Asks for no signature, so the filler bytes served as an image can pass as a finished download.
class NoInstall : public UpdateInstaller {
public:
    // Empty for a program that updates itself; otherwise the notice that the page shows in place
    // of the download button.
    std::optional<QString> managedBy;
    std::optional<QString> updatesManagedElsewhere() const override { return managedBy; }
    QString remoteSuffix() const override { return QStringLiteral(".dmg"); }
    QString localExtension() const override { return QStringLiteral(".dmg"); }
    bool needsSignature() const override { return false; }
    // Finishes at once without touching the file, which lets a completed download move on to the
    // restarting status.
    QCoro::Task<> install(QString) override { co_return; }
};

// The running version, set before the update state holder reads it.
struct RunningVersion {
    explicit RunningVersion(const QString& version) { QCoreApplication::setApplicationVersion(version); }
    // The version is global to the application, so it is cleared for the tests that follow.
    ~RunningVersion() { QCoreApplication::setApplicationVersion(QString()); }
};

class AppUpdateViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reaching the restarting status must not end the test program.
        m_service.setExitProcess([] {});
        m_view = new AppUpdateView(m_provider);
        m_window.setContent(m_view);
        m_window.resize(900, 600);
        m_window.show();
        // A widget counts as visible only while its window is shown, so each check of shown()
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        ::testing::internal::CaptureStderr();
    }
    // Ends the capture begun in SetUp and drops its text. gtest allows one capture of stderr at a
    // time, so the next SetUp needs this one closed.
    void TearDown() override { ::testing::internal::GetCapturedStderr(); }

    // The server's latest version and what it answers for the image.
    void serve(const char* version, HttpAnswer image = {.status = 404}) {
        const QByteArray body = QByteArray(R"({"latest_version_text":")") + version + "\"}";
        // The answers are captured by value because the handler runs after this function has
        // returned. Any path other than the version query gets the image answer, a 404 unless the
        // test passes one.
        m_server.answerWith([body, image](const HttpRequest& request) {
            if (request.path == "/functions/v1/get-latest-version")
                return HttpAnswer{.body = body};
            return image;
        });
    }
    void click(const QString& name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    // Searches below m_view, so a test that builds its own view must assign m_view before using
    // any of these helpers.
    template <typename T> T* find(const QString& name) const {
        T* widget = m_view->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    // Also false when a widget is itself enabled to show but sits in a hidden parent.
    bool shown(const QString& name) const { return find<QWidget>(name)->isVisible(); }
    // The buttons on offer, left to right.
    QStringList buttons() const {
        // Collected in the order of the list below, so expected lists must name the buttons in
        // that order.
        QStringList shownButtons;
        for (const char* name :
             {"downloadButton", "checkButton", "checkingIndicator", "manualDownloadButton"})
            if (shown(QString::fromLatin1(name)))
                shownButtons.append(QString::fromLatin1(name));
        return shownButtons;
    }

    // The order of these members matters. They are built from top to bottom, so the version and
    // the server's address exist before the service and state holder need them, and destroyed in
    // reverse, so the window goes before the provider, service and server behind it.
    RunningVersion m_version{QStringLiteral("1.2.0")};
    LoopbackHttpServer m_server;
    AppUpdateService m_service{{m_server.url(), QStringLiteral("pk"), QStringLiteral("product"), {}},
                               std::make_unique<NoInstall>()};
    AppUpdateProvider m_provider{m_service};
    MainWindow m_window;
    AppUpdateView* m_view = nullptr;
};

TEST_F(AppUpdateViewTest, theSameVersionIsTheLatestAndOnlyACheckIsOffered) {
    serve("1.2.0");
    click(QStringLiteral("checkButton"));
    // The click only starts the check. Waiting for idle alone would not show that an answer
    // arrived, so a known latest version is required too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_provider.status() == UpdateStatus::idle && m_provider.latestVersion(); }));
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")), QStringLiteral("最新バージョンを使用しています"));
    EXPECT_EQ(text(QStringLiteral("currentVersion")), QStringLiteral("現在のバージョン: v1.2.0"));
    EXPECT_FALSE(shown(QStringLiteral("latestVersion")));
    // rgb() leaves out the alpha value, so only the colour itself is compared.
    EXPECT_EQ(find<TintedPanel>(QStringLiteral("updateStatusCard"))->borderColor().rgb(),
              Theme::successColor().rgb());
    EXPECT_EQ(buttons(), QStringList{QStringLiteral("checkButton")});
}

TEST_F(AppUpdateViewTest, theLatestIsClaimedOnlyWhileTheLastCheckSucceeded) {
    // Shared by the state before any check and the state after each failed one, which must look
    // the same to the user.
    const auto expectUnconfirmed = [&] {
        EXPECT_EQ(text(QStringLiteral("updateStatusTitle")), QStringLiteral("最新バージョンか未確認です"));
        EXPECT_EQ(text(QStringLiteral("currentVersion")), QStringLiteral("現在のバージョン: v1.2.0"));
        EXPECT_TRUE(shown(QStringLiteral("updateStatusNote")));
        EXPECT_NE(find<TintedPanel>(QStringLiteral("updateStatusCard"))->borderColor().rgb(),
                  Theme::successColor().rgb());
    };
    // before any check
    expectUnconfirmed();
    serve("1.2.0");
    awaitTask(m_provider.checkForUpdates(true));
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")), QStringLiteral("最新バージョンを使用しています"));
    EXPECT_FALSE(shown(QStringLiteral("updateStatusNote")));
    // after a check that failed, silent or not
    for (const bool silent : {true, false}) {
        // The successful check above must not keep its claim: one failed check, even a silent one,
        // takes it back.
        m_server.answerWith(HttpAnswer{.status = 500});
        awaitTask(m_provider.checkForUpdates(silent));
        SCOPED_TRACE(silent);
        expectUnconfirmed();
    }
}

TEST_F(AppUpdateViewTest, withoutAnUpdateServerThePageSaysSo) {
    AppUpdateService service({{}, {}, {}, {}}, std::make_unique<NoInstall>());
    AppUpdateProvider provider(service);
    // Declared after the service and the provider, so it is destroyed before both.
    const std::unique_ptr<AppUpdateView> view = std::make_unique<AppUpdateView>(provider);
    m_window.setContent(view.get());
    m_view = view.get();
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")),
              QStringLiteral("アップデートサーバーが設定されていません"));
    EXPECT_EQ(text(QStringLiteral("updateStatusNote")),
              QStringLiteral("このビルドでは更新を確認できません。"));
    EXPECT_EQ(text(QStringLiteral("currentVersion")), QStringLiteral("現在のバージョン: v1.2.0"));
    // A check changes nothing here; the page keeps the same title instead of turning to an error.
    awaitTask(provider.checkForUpdates(true));
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")),
              QStringLiteral("アップデートサーバーが設定されていません"));
}

TEST_F(AppUpdateViewTest, aDownloadPageThatCannotBeOpenedIsReportedInTheWindow) {
    test::StandInPrograms programs;
    // With this second argument the recorder still notes its calls, but the opening counts as
    // failed.
    programs.addRecorder(QStringLiteral("xdg-open"), 3);
    // The manual download button is offered after a failed check, so one is provoked first.
    m_server.answerWith(HttpAnswer{.status = 500});
    click(QStringLiteral("checkButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.status() == UpdateStatus::error; }));
    ::testing::internal::CaptureStdout();
    click(QStringLiteral("manualDownloadButton"));
    MessageBar* bar = MessageBar::of(m_view);
    ASSERT_NE(bar, nullptr);
    // The program runs asynchronously, so the message appears some time after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(bar->text(), QStringLiteral("ダウンロードページを開けませんでした。"));
    // The page's address was tried exactly once, and it is the one the service reports.
    EXPECT_EQ(programs.calls(QStringLiteral("xdg-open")),
              QList<QStringList>{QStringList{m_service.downloadUrl()}});
}

TEST_F(AppUpdateViewTest, anotherVersionIsOfferedForDownload) {
    serve("1.3.0");
    awaitTask(m_provider.checkForUpdates(true));
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")), QStringLiteral("新しいアップデートが利用可能です"));
    EXPECT_EQ(text(QStringLiteral("latestVersion")), QStringLiteral("最新バージョン: v1.3.0"));
    EXPECT_TRUE(shown(QStringLiteral("latestVersion")));
    // A new version adds the download button and keeps the check button, so the user can still ask
    // again.
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("downloadButton"), QStringLiteral("checkButton")}));
}

TEST_F(AppUpdateViewTest, aProgramThePackageManagerUpdatesSaysSoInsteadOfOfferingTheDownload) {
    auto installer = std::make_unique<NoInstall>();
    // Has to be set before the installer is moved into the service, after which the test no longer
    // holds it.
    installer->managedBy = QStringLiteral("apt で更新してください。");
    AppUpdateService service({m_server.url(), QStringLiteral("pk"), QStringLiteral("product"), {}},
                             std::move(installer));
    AppUpdateProvider provider(service);
    // Goes before its state holder does.
    const std::unique_ptr<AppUpdateView> view = std::make_unique<AppUpdateView>(provider);
    m_window.setContent(view.get());
    m_view = view.get();
    serve("1.3.0");
    awaitTask(provider.checkForUpdates(true));
    EXPECT_EQ(text(QStringLiteral("updateStatusTitle")), QStringLiteral("新しいアップデートが利用可能です"));
    EXPECT_EQ(buttons(), QStringList{QStringLiteral("checkButton")});
    EXPECT_TRUE(shown(QStringLiteral("managedElsewhereNotice")));
    EXPECT_EQ(text(QStringLiteral("managedElsewhereNotice")), QStringLiteral("apt で更新してください。"));
    // Starting the update directly, past the hidden button, must not download either: the status
    // stays available.
    awaitTask(provider.startUpdate());
    EXPECT_EQ(provider.status(), UpdateStatus::available);
}

TEST_F(AppUpdateViewTest, whileCheckingOnlyTheIndicatorShows) {
    // The server holds back its answer, so the checking state lasts long enough to be looked at.
    m_server.answerWith(HttpAnswer::never());
    click(QStringLiteral("checkButton"));
    // No wait is needed: the click itself switches the status before returning.
    EXPECT_EQ(m_provider.status(), UpdateStatus::checking);
    EXPECT_EQ(buttons(), QStringList{QStringLiteral("checkingIndicator")});
    EXPECT_FALSE(shown(QStringLiteral("updateError")));
    // The check ends, before the state holder goes (Qt asks again once when a connection ends unanswered).
    m_server.answerWith(HttpAnswer{.status = 500});
    // Ends the unanswered request, so the check fails and nothing is left running when the fixture
    // is destroyed.
    m_server.closeConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.status() == UpdateStatus::error; }));
}

TEST_F(AppUpdateViewTest, aFailedManualCheckShowsTheErrorAndEveryWayOn) {
    // This first check makes version 1.3.0 known. It stays known when the next check fails, which
    // is why the download button is still among the three offered.
    serve("1.3.0");
    awaitTask(m_provider.checkForUpdates(true));
    m_server.answerWith(HttpAnswer{.status = 500});
    click(QStringLiteral("checkButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.status() == UpdateStatus::error; }));
    EXPECT_TRUE(shown(QStringLiteral("updateError")));
    EXPECT_EQ(text(QStringLiteral("updateErrorMessage")),
              QStringLiteral("アップデート情報の取得に失敗しました。"));
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("downloadButton"), QStringLiteral("checkButton"),
                                      QStringLiteral("manualDownloadButton")}));
}

TEST_F(AppUpdateViewTest, aDownloadShowsItsProgressCutToWholePercents) {
    // In both cases 999 bytes arrive and the connection stays open. With a length of 1000 that is
    // 99.9 percent, cut to 99 so that it never reads 100 too early; without a length no share can
    // be worked out and the label stays at 0.
    const struct {
        const char* name;
        HttpAnswer image;
        const char* percent;
        UpdateStatus whenTheConnectionEnds;
    } cases[] = {
        // 999 of 1000 bytes, and the server stalls: the end of the connection cuts the download short.
        {"with a length",
         {.body = QByteArray(999, 'i'), .contentLength = 1000, .keepOpen = true},
         "99%",
         UpdateStatus::error},
        // Without a length the end of the connection is the end of the body.
        {"without a length",
         {.body = QByteArray(999, 'i'), .contentLength = -1, .keepOpen = true},
         "0%",
         UpdateStatus::restarting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass begins with a fresh check, which brings the page from the end state of the
        // previous case back to offering the download.
        serve("1.3.0", c.image);
        awaitTask(m_provider.checkForUpdates(true));
        click(QStringLiteral("downloadButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The version query and the image request make two; the status shows that the download
            // has not ended yet.
            return m_server.requests().size() >= 2 && m_provider.status() == UpdateStatus::downloading;
        }));
        // Gives the bytes already sent time to arrive and reach the label, since the status alone
        // does not tell how many were counted.
        QTest::qWait(100);
        EXPECT_EQ(text(QStringLiteral("downloadPercent")), QString::fromLatin1(c.percent));
        EXPECT_TRUE(shown(QStringLiteral("downloadProgress")));
        // While a download runs, neither another check nor a second download can be started from
        // the page.
        EXPECT_EQ(buttons(), QStringList());
        // The bar is filled to the progress: its middle is the primary colour only when it got that far.
        const QImage bar = find<QWidget>(QStringLiteral("downloadTrack"))->grab().toImage();
        // Compares two truth values, so it fails both when a bar at 99 percent is unfilled in the
        // middle and when a bar at 0 percent is filled there.
        EXPECT_EQ(bar.pixelColor(bar.width() / 2, 4).rgb() == Theme::scheme().primary.rgb(),
                  c.percent[0] != '0');

        // The same event ends the cases differently: one byte short of the announced length is an
        // error, while a body without a length is complete and goes on to the restarting status.
        m_server.closeConnections();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.status() == c.whenTheConnectionEnds; }));
        EXPECT_FALSE(shown(QStringLiteral("downloadProgress")));
        // Only the cut-off download leaves an error behind, and it offers all three ways on, as a
        // failed check with a known version does.
        if (c.whenTheConnectionEnds == UpdateStatus::error) {
            EXPECT_EQ(text(QStringLiteral("updateErrorMessage")),
                      QStringLiteral("アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウン"
                                     "ロードしてください。"));
            EXPECT_EQ(buttons(), (QStringList{QStringLiteral("downloadButton"), QStringLiteral("checkButton"),
                                              QStringLiteral("manualDownloadButton")}));
        }
    }
}

} // namespace
