/*
 * Drives the update service against an HTTP server on the loopback interface, so its requests,
 * error texts and downloaded files can be checked without a real backend. Each test sets the
 * server's answer, builds a service through the fixture, runs one of its coroutines to the end
 * with awaitTask, then compares the result with what the server recorded. A stub installer
 * supplies the file names and asks for a signature. Failures are checked twice, as the thrown
 * Error and as the line printed to standard error, so the capture has to start before the call.
 */
#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"
#include "fixtures/test_files.h"
#include "services/app_update_service.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvale;
using orvale::test::awaitTask;
using orvale::test::HttpAnswer;
using orvale::test::HttpRequest;
using orvale::test::LoopbackHttpServer;

namespace {

// The Linux package layout, without installing anything.
class PackageOnly : public UpdateInstaller {
public:
    // Completes the remote file name: the tests expect "Orvale" plus this suffix at the end of
    // kPackagePath.
    QString remoteSuffix() const override { return QStringLiteral("-linux-x86_64.tar.gz"); }
    QString localExtension() const override { return QStringLiteral(".tar.gz"); }
    // Makes downloadPackage fetch a second file, the package path plus ".sig"; the download test
    // counts on both requests.
    bool needsSignature() const override { return true; }
    QCoro::Task<> install(QString) override { co_return; }
};

// Must agree with PackageOnly::remoteSuffix(), because the download test's server answers 404 to a
// path that is neither this one nor this one plus ".sig".
const QByteArray kPackagePath = "/storage/v1/object/public/apps/orvale/Orvale-linux-x86_64.tar.gz";

class AppUpdateServiceTest : public ::testing::Test {
protected:
    // Reads the server's address at the moment of the call and gives each service its own
    // installer. The key and product id set here come back in the header and body checks of the
    // version test.
    AppUpdateService service() {
        return AppUpdateService({m_server.url(),
                                 QStringLiteral("pk_test_key"),
                                 QStringLiteral("3f0e1c9a-0000-4000-8000-000000000001"),
                                 {}},
                                std::make_unique<PackageOnly>());
    }
    LoopbackHttpServer m_server;
};

TEST_F(AppUpdateServiceTest, theLatestVersionIsAskedForWithTheProductAndKey) {
    const struct {
        HttpAnswer answer;
        AppVersion expected;
    } cases[] = {
        {{.body = R"({"latest_version_number":13,"latest_version_text":"1.3.0"})"},
         {13, QStringLiteral("1.3.0")}},
        // Missing keys take their defaults.
        {{.body = "{}"}, {0, QStringLiteral("0.0.0")}},
    };
    // A new service for each case keeps one answer from influencing the next.
    for (const auto& c : cases) {
        m_server.answerWith(c.answer);
        AppUpdateService updates = service();
        EXPECT_EQ(awaitTask(updates.fetchLatestVersion()), c.expected);
    }
    // The server keeps the requests of both cases; the last one is enough, since the request does
    // not depend on the answer.
    const HttpRequest& request = m_server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/functions/v1/get-latest-version");
    EXPECT_EQ(request.header("Authorization"), "Bearer pk_test_key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"productId":"3f0e1c9a-0000-4000-8000-000000000001"})");
}

TEST_F(AppUpdateServiceTest, aFailedAnswerFailsWithItsStatusAndIsPrinted) {
    m_server.answerWith(HttpAnswer{.status = 500, .body = "oops"});
    AppUpdateService updates = service();
    ::testing::internal::CaptureStderr();
    try {
        awaitTask(updates.fetchLatestVersion());
        // FAIL() leaves the test at once, so the check of the printed line below is reached only
        // after an Error was thrown and caught.
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: 500"));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "バージョンAPI通信エラー: バージョン情報の取得に失敗しました。ステータスコード: 500\n");
}

TEST_F(AppUpdateServiceTest, withoutAServerNothingIsAsked) {
    AppUpdateService updates({}, std::make_unique<PackageOnly>());
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(awaitTask(updates.fetchLatestVersion()), Error);
    ::testing::internal::GetCapturedStderr();
    // The list is compared in order: base URL, key, product id. With an empty deployment all three
    // are reported, not just the first.
    EXPECT_EQ(updates.deployment().missingServerSettings(),
              (QStringList{QStringLiteral("ORVALE_UPDATE_BASE_URL"), QStringLiteral("ORVALE_UPDATE_API_KEY"),
                           QStringLiteral("ORVALE_UPDATE_PRODUCT_ID")}));
}

// The comparison asks for difference, not for newer: 1.1.0 counts against 1.2.0 although it is
// lower, and so does the default 0.0.0. White space around a text is ignored.
TEST_F(AppUpdateServiceTest, anyDifferenceOfTheVersionTextsCounts) {
    const struct {
        const char* current;
        const char* latest;
        bool different;
    } cases[] = {
        {"1.2.0", "1.3.0", true},
        {"1.2.0", "1.1.0", true},
        {"1.2.0", " 1.2.0 ", false},
        {"1.2.0", "0.0.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            AppUpdateService::isDifferentVersion(QString::fromUtf8(c.current), QString::fromUtf8(c.latest)),
            c.different)
            << c.current << " " << c.latest;
}

TEST_F(AppUpdateServiceTest, thePackageAndItsSignatureAreStreamedToTheTemporaryFolder) {
    // Three MiB make 768 blocks of 4096 bytes, and the loop stamps each block's first byte with
    // its number, which wraps after 256. Lost or swapped neighbouring blocks therefore change the
    // content, which a uniform fill would hide.
    QByteArray package(3 * 1024 * 1024, 'p');
    for (int i = 0; i < package.size(); i += 4096)
        package[i] = char(i / 4096);
    const struct {
        const char* name;
        // No value leaves the length to the server fixture, and progress is then expected; -1
        // stands for an answer without a length, where no fraction can be computed and no report
        // may come.
        std::optional<qint64> contentLength;
        bool reportsProgress;
    } cases[] = {{"with a length", std::nullopt, true}, {"without a length", -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures by reference, which holds because the package and the current case outlive the
        // awaited download; the next round installs a new handler.
        m_server.answerWith([&](const HttpRequest& request) {
            if (request.path == kPackagePath)
                return HttpAnswer{.body = package, .contentLength = c.contentLength};
            if (request.path == kPackagePath + ".sig")
                return HttpAnswer{.body = QByteArray(64, 's')};
            return HttpAnswer{.status = 404};
        });
        AppUpdateService updates = service();
        QList<double> reports;
        const QString file =
            awaitTask(updates.downloadPackage([&](double progress) { reports.append(progress); }));
        // The name is fixed, so both cases write to the same path in the temporary folder.
        EXPECT_EQ(file, QDir::tempPath() + QStringLiteral("/orvale_update.tar.gz"));
        EXPECT_EQ(test::readFile(file), package);
        EXPECT_EQ(test::readFile(file + QStringLiteral(".sig")), QByteArray(64, 's'));
        if (c.reportsProgress) {
            ASSERT_FALSE(reports.isEmpty());
            EXPECT_DOUBLE_EQ(reports.last(), 1.0);
            // Progress may repeat a value but must not fall back.
            EXPECT_TRUE(std::is_sorted(reports.cbegin(), reports.cend()));
        } else {
            EXPECT_TRUE(reports.isEmpty());
        }
        // The server still holds the first round's requests, so only the last two paths belong to
        // this one: the package first, its signature second.
        EXPECT_EQ(m_server.paths().mid(m_server.paths().size() - 2),
                  (QStringList{QString::fromUtf8(kPackagePath), QString::fromUtf8(kPackagePath + ".sig")}));
    }
}

TEST_F(AppUpdateServiceTest, aRefusedDownloadFailsWithItsStatus) {
    m_server.answerWith(HttpAnswer{.status = 404});
    AppUpdateService updates = service();
    ::testing::internal::CaptureStderr();
    try {
        // Runs with an empty progress callback; the refusal has to surface as an Error all the
        // same.
        awaitTask(updates.downloadPackage({}));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: 404"));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ダウンロードエラー: ダウンロードリクエストが失敗しました。ステータスコード: 404\n");
}

} // namespace
