/*
 * Runs the update provider and its service against an HTTP server on the loopback interface, with
 * an installer that only records the paths it is given. A test first sets the server's answers,
 * then runs a check, and only then can it start an update, because the provider must already know
 * of a newer offer. The results are read from the provider's status and error text, the captured
 * stderr and a counter that takes the place of ending the process.
 */
#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "providers/app_update_provider.h"
#include "services/app_update_service.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::HttpAnswer;
using orvale::test::HttpRequest;
using orvale::test::LoopbackHttpServer;

namespace {

// Records what it is asked to install; fails when told to.
class RecordingInstaller : public UpdateInstaller {
public:
    // In call order. A failing install is listed too, since the path is added before the throw.
    QStringList installed;
    bool fails = false;

    QString remoteSuffix() const override { return QStringLiteral(".dmg"); }
    QString localExtension() const override { return QStringLiteral(".dmg"); }
    bool needsSignature() const override { return false; }
    QCoro::Task<> install(QString packagePath) override {
        installed.append(packagePath);
        if (fails)
            throw Error(QStringLiteral("DMGのマウントに失敗しました: no image"));
        co_return;
    }
};

// The text goes into the JSON unescaped, so it must hold no quote or backslash.
QByteArray versionAnswer(const char* text) {
    return QByteArray(R"({"latest_version_number":1,"latest_version_text":")") + text + "\"}";
}

class AppUpdateProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The version is global to the process, and the checks compare the server's answer with
        // it. TearDown clears it again for the tests that follow.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
        auto installer = std::make_unique<RecordingInstaller>();
        // The service takes ownership of the installer below, so the plain pointer is taken before
        // the move. It stays valid as long as m_service lives.
        m_installer = installer.get();
        m_service = std::make_unique<AppUpdateService>(
            UpdateDeployment{m_server.url(), QStringLiteral("pk"), QStringLiteral("product"), {}},
            std::move(installer));
        // Without this replacement a successful update would end the test program itself.
        m_service->setExitProcess([this] { ++m_exits; });
        m_provider = std::make_unique<AppUpdateProvider>(*m_service);
    }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }

    // The update server: this version, and the image.
    void serve(const QByteArray& versionBody, HttpAnswer image = {.body = "image"}) {
        // Both answers are captured by copy because the server calls this after serve has
        // returned. Every path other than the version query gets the image.
        m_server.answerWith([versionBody, image](const HttpRequest& request) {
            if (request.path == "/functions/v1/get-latest-version")
                return HttpAnswer{.body = versionBody};
            return image;
        });
    }
    void check(bool silent) {
        ::testing::internal::CaptureStderr();
        // GoogleTest allows one stderr capture at a time, so a test must not call check while it
        // holds a capture of its own.
        awaitTask(m_provider->checkForUpdates(silent));
        m_stderr = ::testing::internal::GetCapturedStderr();
    }

    LoopbackHttpServer m_server;
    RecordingInstaller* m_installer = nullptr;
    // The provider is built on a reference to this service. Members are destroyed in reverse
    // order, so the provider goes first.
    std::unique_ptr<AppUpdateService> m_service;
    std::unique_ptr<AppUpdateProvider> m_provider;
    int m_exits = 0;
    std::string m_stderr;
};

// The comparison asks for a difference, not for a higher number: 1.1.0 is offered to a running
// 1.2.0. Spaces around the version are ignored when comparing but kept in the text shown, and an
// answer without any fields counts as 0.0.0, which differs and is therefore offered.
TEST_F(AppUpdateProviderTest, anyOtherVersionIsOfferedTheSameIsNot) {
    EXPECT_EQ(m_provider->currentVersion(), QStringLiteral("1.2.0"));
    const struct {
        QByteArray answer;
        UpdateStatus status;
        QString latest;
    } cases[] = {
        {versionAnswer("1.3.0"), UpdateStatus::available, QStringLiteral("1.3.0")},
        {versionAnswer("1.1.0"), UpdateStatus::available, QStringLiteral("1.1.0")},
        {versionAnswer(" 1.2.0 "), UpdateStatus::idle, QStringLiteral(" 1.2.0 ")},
        {"{}", UpdateStatus::available, QStringLiteral("0.0.0")},
    };
    // All rounds share one provider, so the status also has to return from available to idle when
    // the third case follows the second.
    for (const bool silent : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.answer.toStdString());
            serve(c.answer);
            // A new spy for each round counts the signals of that check alone.
            QSignalSpy changed(m_provider.get(), &AppUpdateProvider::changed);
            check(silent);
            EXPECT_EQ(m_provider->status(), c.status);
            EXPECT_EQ(m_provider->isUpdateAvailable(), c.status == UpdateStatus::available);
            EXPECT_EQ(m_provider->latestVersion()->latestVersionText, c.latest);
            // A manual check also shows that it is checking.
            EXPECT_EQ(changed.size(), silent ? 1 : 2);
        }
    }
}

TEST_F(AppUpdateProviderTest, aFailedSilentCheckChangesNothingAManualOneShowsTheError) {
    serve(versionAnswer("1.3.0"));
    check(true);
    // From here every request gets a 500, the version query included.
    m_server.answerWith(HttpAnswer{.status = 500});
    // The silent failure goes to stderr only. The status and the empty error message stay as the
    // first check left them.
    check(true);
    EXPECT_EQ(m_provider->status(), UpdateStatus::available);
    EXPECT_EQ(m_provider->errorMessage(), std::nullopt);
    EXPECT_NE(
        m_stderr.find("アップデート確認エラー: バージョン情報の取得に失敗しました。ステータスコード: 500"),
        std::string::npos);
    check(false);
    EXPECT_EQ(m_provider->status(), UpdateStatus::error);
    EXPECT_EQ(m_provider->errorMessage(), QStringLiteral("アップデート情報の取得に失敗しました。"));
    // The update known before is still offered.
    EXPECT_TRUE(m_provider->isUpdateAvailable());
}

TEST_F(AppUpdateProviderTest, withoutAServerTheSilentChecksSayWhyOnceAndAskNobody) {
    // An empty deployment lacks all three values, so the message has to name all three variables.
    AppUpdateService unconfigured({}, std::make_unique<RecordingInstaller>());
    AppUpdateProvider provider(unconfigured);
    ::testing::internal::CaptureStderr();
    awaitTask(provider.checkForUpdates(true));
    awaitTask(provider.checkForUpdates(true));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Comparing the whole output of both checks proves that the second one printed nothing.
    EXPECT_EQ(said, "アップデートの確認は行いません: ORVALE_UPDATE_BASE_URL, ORVALE_UPDATE_API_KEY, "
                    "ORVALE_UPDATE_PRODUCT_ID が設定されていません。\n");
    EXPECT_EQ(provider.status(), UpdateStatus::idle);
}

TEST_F(AppUpdateProviderTest, anUpdateDownloadsAppliesAndEndsTheProcess) {
    const struct {
        const char* name;
        std::optional<qint64> contentLength;
        double progressWhenApplying;
    } cases[] = {{"with a length", std::nullopt, 1.0}, {"without a length", -1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(versionAnswer("1.3.0"), {.body = QByteArray(100000, 'i'), .contentLength = c.contentLength});
        check(true);
        QList<UpdateStatus> states;
        // Stays at -1 if the applying state is never seen, which would match neither expected
        // value.
        double progressWhenApplying = -1;
        // The signal can come several times within one state, so a state is added only when it
        // differs from the last one. With a known length the progress has reached 1.0 when
        // applying begins; without one it is still 0.0.
        QObject::connect(m_provider.get(), &AppUpdateProvider::changed, m_provider.get(), [&] {
            if (states.isEmpty() || states.last() != m_provider->status())
                states.append(m_provider->status());
            if (m_provider->status() == UpdateStatus::applying)
                progressWhenApplying = m_provider->progress();
        });
        // The counter runs on through both cases, so only its increase is compared.
        const int exitsBefore = m_exits;
        awaitTask(m_provider->startUpdate());
        // The lambda refers to locals of this round, while the provider lives on into the next
        // one. The connection must end before they do.
        QObject::disconnect(m_provider.get(), &AppUpdateProvider::changed, m_provider.get(), nullptr);
        EXPECT_EQ(states, (QList<UpdateStatus>{UpdateStatus::downloading, UpdateStatus::applying,
                                               UpdateStatus::restarting}));
        EXPECT_DOUBLE_EQ(progressWhenApplying, c.progressWhenApplying);
        EXPECT_EQ(m_exits, exitsBefore + 1);
        EXPECT_TRUE(m_installer->installed.last().endsWith(QStringLiteral("/orvale_update.dmg")));
    }
    EXPECT_TRUE(
        m_server.paths().contains(QStringLiteral("/storage/v1/object/public/apps/orvale/Orvale.dmg")));
}

TEST_F(AppUpdateProviderTest, aFailedUpdateShowsTheErrorAndDoesNotEndTheProcess) {
    serve(versionAnswer("1.3.0"));
    check(true);
    // The download succeeds and the installer throws, so the failure happens in the applying step.
    m_installer->fails = true;
    ::testing::internal::CaptureStderr();
    awaitTask(m_provider->startUpdate());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_provider->status(), UpdateStatus::error);
    EXPECT_EQ(
        m_provider->errorMessage(),
        QStringLiteral(
            "アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウンロードしてください。"));
    // The cause goes to stderr under two headings, while the user sees only the general text
    // above.
    EXPECT_NE(said.find("アップデート適用失敗: DMGのマウントに失敗しました: no image"), std::string::npos)
        << said;
    EXPECT_NE(said.find("アップデートのダウンロード・適用処理エラー: DMGのマウントに失敗しました: no image"),
              std::string::npos);
    EXPECT_EQ(m_exits, 0);
}

TEST_F(AppUpdateProviderTest, withoutAKnownUpdateStartingDoesNothing) {
    serve(versionAnswer("1.2.0"));
    check(true);
    awaitTask(m_provider->startUpdate());
    EXPECT_EQ(m_provider->status(), UpdateStatus::idle);
    // The one request is the version check; starting without an offer asks the server for nothing.
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(AppUpdateProviderTest, theTimerChecksSilentlyAgainAndAgain) {
    serve(versionAnswer("1.3.0"));
    // A second provider on the same service, checking every 30 ms. Nothing here calls
    // checkForUpdates, so each request comes from a timer.
    AppUpdateProvider often(*m_service, std::chrono::milliseconds(30));
    ::testing::internal::CaptureStderr();
    // A second request proves the timer repeats; the answer to one of them is what the status shows, once
    // it has been read (the request is counted when it arrives, before its answer is).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_server.requests().size() >= 2 && often.status() == UpdateStatus::available; }));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(often.status(), UpdateStatus::available);
}

} // namespace
