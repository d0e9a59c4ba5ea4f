/*
 * Checks how AiService turns an instruction into a provider's HTTP request, and the reply into a
 * cleaned command or an error text. The provider addresses come from environment variables, which
 * the fixture points at a loopback server before each test, so calls run through real HTTP. A
 * typical test sets the server's answer, runs the call to its end, then compares the returned
 * command or failure text, and often the recorded requests. The encryption key has to be set
 * before a secret is encrypted, and an answer stays in force for later requests until another
 * replaces it. The cleaning rules are also tested directly at the end, without a server.
 */
#include "services/ai_service.h"

#include "services/encryption_service.h"
#include "utils/error.h"

#include "fixtures/await_task.h"
#include "fixtures/loopback_http_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace orvale;
using namespace std::chrono_literals;
using orvale::test::awaitTask;
using orvale::test::HttpAnswer;
using orvale::test::HttpRequest;
using orvale::test::LoopbackHttpServer;

namespace {

// 32 bytes long. SetUp installs it before a test body runs, so encrypting in a test and decrypting
// in the service use the same key.
const QByteArray kEncryptionKey = "0123456789abcdef0123456789ABCDEF";
// Handed to the service in encrypted form, expected decrypted in the request headers, and searched
// for in failure texts, where it must not appear.
const QString kSecret = QStringLiteral("sk-live-9f8e7d6c5b4a");
const QString kModel = QStringLiteral("model-x");
// The quotation marks and the non-ASCII text make the body comparison cover JSON escaping: quotes
// must be sent as \" while the Japanese characters go out as plain UTF-8.
const QString kInstruction = QStringLiteral("ホームのディスク使用量を \"人間向け\" に表示");

// The prompt as it appears inside the JSON body: the preamble, then the instruction.
const QByteArray kJsonPrompt =
    R"(あなたは優秀なシェルスクリプト/コマンドの生成アシスタントです。以下の指示に従って、実行可能な1行のシェルコマンドまたは簡潔なスクリプトを1つ作成してください。\n※注意: 解説や挨拶、マークダウンのコードブロック(```)は一切含めず、コマンド文字列のみをプレーンテキストで出力してください。\n\n指示: ホームのディスク使用量を \"人間向け\" に表示)";

// Shared by Claude and OpenAI, whatever the reason no command was found. Gemini instead has three
// texts, depending on how far into the answer the reading got.
const QString kNotFound = QStringLiteral("生成されたコマンドが見つかりませんでした。");
const QString kGeminiNoSteps = QStringLiteral("コマンドの生成結果が空でした。");
const QString kGeminiNoContent = QStringLiteral("生成されたテキストが見つかりませんでした。");
const QString kGeminiEmpty = QStringLiteral("生成されたコマンドが空です。");

// SetUp and TearDown both walk this list, so a variable added here is set and also removed again.
const char* const kBaseUrlVariables[] = {"ORVALE_GEMINI_BASE_URL", "ORVALE_OPENAI_BASE_URL",
                                         "ORVALE_CLAUDE_BASE_URL"};

// The status is a parameter because the error tests need JSON bodies on statuses other than 200 as
// well.
HttpAnswer jsonAnswer(int status, const QByteArray& body) {
    return {.status = status, .body = body, .contentType = "application/json"};
}

// Each expected header is sent once, under exactly this name, in this order among the others.
void expectHeaders(const HttpRequest& request, const QList<QPair<QByteArray, QByteArray>>& expected) {
    // Index of the first header not yet matched. It only moves forward, which is what enforces the
    // order while still allowing unrelated headers in between.
    qsizetype next = 0;
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name.toStdString());
        // Counted without regard to case, so a second copy under another spelling, such as
        // content-type beside Content-Type, is caught too.
        qsizetype sameName = 0;
        for (const auto& header : request.headers)
            sameName += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
        EXPECT_EQ(sameName, 1);
        // The search itself is case-sensitive: a header with the right name in the wrong case runs
        // to the end of the list and fails the assertion below.
        qsizetype at = next;
        while (at < request.headers.size() && request.headers[at].first != name)
            ++at;
        // Guards the index used on the next line. A fatal assertion leaves only this helper, so
        // the calling test carries on with its remaining checks.
        ASSERT_LT(at, request.headers.size()) << "missing, misspelt or out of order";
        EXPECT_EQ(request.headers[at].second, value);
        next = at + 1;
    }
}

// Gives each test its own server and service, so recorded requests start from none. GoogleTest
// builds the members before SetUp runs, which means the service exists before the address
// variables are set and has to pick them up later.
class AiServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any encrypt call. The default arguments below are evaluated at each
        // call, so they already see this key.
        EncryptionService::setKey(kEncryptionKey);
        for (const char* variable : kBaseUrlVariables)
            qputenv(variable, server.url().toUtf8());
    }
    void TearDown() override {
        // The environment belongs to the whole process; without this, later tests would inherit
        // the address of a server that is gone. It also clears values that a test replaced itself.
        for (const char* variable : kBaseUrlVariables)
            qunsetenv(variable);
    }

    // Waits for the task and returns its command. A failed call leaves here as an Error exception,
    // which failureOf relies on.
    QString generate(const QString& provider,
                     const QString& storedKey = EncryptionService::encrypt(kSecret)) {
        return awaitTask(service.generateCommand(storedKey, kModel, kInstruction, provider));
    }

    // The text of the failure, or a test failure when the call succeeded.
    QString failureOf(const QString& provider,
                      const QString& storedKey = EncryptionService::encrypt(kSecret)) {
        // Only Error is caught; an exception of another type passes through and fails the test.
        try {
            const QString command = generate(provider, storedKey);
            // Not fatal, so control goes on to the empty return below, and the caller's comparison
            // with the expected text fails as well.
            ADD_FAILURE() << "expected a failure, got " << command.toStdString();
        } catch (const Error& error) {
            // Runs for every expected failure that goes through this helper, so each error table
            // also checks that the key does not leak into messages.
            EXPECT_FALSE(error.message().contains(kSecret));
            return error.message();
        }
        return {};
    }

    // Declared before the service and therefore destroyed after it, so the server outlives the
    // object that talks to it.
    LoopbackHttpServer server;
    AiService service;
};

TEST_F(AiServiceTest, EachProviderGetsItsRequestWithTheDecryptedKey) {
    struct Case {
        QString provider;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray answer;
    };
    const QByteArray key = kSecret.toUtf8();
    // Bodies are compared byte for byte, so the order of the JSON keys and the absence of spaces
    // are part of the expectation. Header names are exact too: Claude's are lower case, while the
    // other two send Content-Type.
    const Case cases[] = {
        {QStringLiteral("claude"),
         "/v1/messages",
         {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}},
         R"({"model":"model-x","max_tokens":1024,"messages":[{"role":"user","content":")" + kJsonPrompt +
             R"("}]})",
         R"({"content":[{"type":"text","text":"du -sh ~"}]})"},
        {QStringLiteral("openai"),
         "/v1/responses",
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}},
         R"({"model":"model-x","input":")" + kJsonPrompt + R"("})",
         R"({"output":"du -sh ~"})"},
        {QStringLiteral("gemini"),
         "/v1beta/interactions",
         {{"Content-Type", "application/json"}, {"x-goog-api-key", key}},
         R"({"model":"model-x","input":")" + kJsonPrompt + R"("})",
         R"({"steps":[{"content":[{"text":"du -sh ~"}]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        // A new server per round keeps the request count at one for each provider. The service is
        // the same throughout, so this also requires the addresses to be read again for each call.
        LoopbackHttpServer provider;
        qputenv("ORVALE_CLAUDE_BASE_URL", provider.url().toUtf8());
        qputenv("ORVALE_OPENAI_BASE_URL", provider.url().toUtf8());
        // The trailing slash is deliberate: the expected path is still /v1beta/interactions, so
        // joining base and path must not produce a double slash.
        qputenv("ORVALE_GEMINI_BASE_URL", (provider.url() + u'/').toUtf8());
        provider.answerWith(jsonAnswer(200, c.answer));

        EXPECT_EQ(generate(c.provider), QStringLiteral("du -sh ~"));

        // Fatal because the next line takes the first element, which an empty list does not have.
        ASSERT_EQ(provider.requests().size(), 1);
        const HttpRequest& request = provider.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        expectHeaders(request, c.headers);
        EXPECT_EQ(request.body, c.body);
    }
}

TEST_F(AiServiceTest, ThePromptIsThePreambleOf152CharactersFollowedByTheInstruction) {
    server.answerWith(jsonAnswer(200, R"({"output":"ls"})"));
    generate(QStringLiteral("openai"));

    ASSERT_EQ(server.requests().size(), 1);
    // Parsing undoes the escapes, so a line break counts as one character here although it takes
    // two in the raw body.
    const Json body = Json::parse(server.requests().first().body.toStdString());
    const QString prompt = json::text(body["input"].get<std::string>());
    // Counts UTF-16 units. The 152 include the closing label checked on the next line, that is,
    // two line breaks, 指示, a colon and a space.
    EXPECT_EQ(prompt.size(), 152 + kInstruction.size());
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("\n\n指示: ") + kInstruction));
}

TEST_F(AiServiceTest, AnyProviderOtherThanClaudeOrOpenAiIsGemini) {
    server.answerWith(jsonAnswer(200, R"({"steps":[{"content":[{"text":"ls"}]}]})"));
    // The capitalised Claude shows that provider names are matched case-sensitively. An empty name
    // is not an error either.
    for (const QString& provider :
         {QString(), QStringLiteral("gemini"), QStringLiteral("Claude"), QStringLiteral("mistral")})
        EXPECT_EQ(generate(provider), QStringLiteral("ls")) << provider.toStdString();

    // One entry per call, four in all, each on the Gemini path.
    EXPECT_EQ(server.paths(), QStringList(4, QStringLiteral("/v1beta/interactions")));
}

TEST_F(AiServiceTest, AKeyStoredAsPlainTextIsUsedAsItStands) {
    server.answerWith(jsonAnswer(200, R"({"output":"ls"})"));
    // Not a value encrypt produced, so the service has to fall back to the text itself rather than
    // fail.
    generate(QStringLiteral("openai"), QStringLiteral(" old-plain-key "));

    ASSERT_EQ(server.requests().size(), 1);
    // Two spaces: one separates Bearer from the key, the other is the key's own leading space. The
    // trailing space no longer shows in the received header.
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer  old-plain-key");
}

TEST_F(AiServiceTest, ABlankKeyFailsBeforeAnyRequest) {
    // The third value is not blank as stored, only after decryption, so the blank check has to
    // come after decrypting.
    for (const QString& stored :
         {QString(), QStringLiteral("   "), EncryptionService::encrypt(QStringLiteral(" \t "))})
        for (const QString& provider :
             {QStringLiteral("claude"), QStringLiteral("openai"), QStringLiteral("gemini")})
            EXPECT_EQ(failureOf(provider, stored), QStringLiteral("APIキーが設定されていません。"));

    // Covers all nine combinations at once, since they share this server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AiServiceTest, ProvidersAnswerShapesGiveTheCleanedCommand) {
    struct Case {
        const char* provider;
        QByteArray answer;
        QString command;
    };
    // The OpenAI rows fix an order of precedence: a first choice that is an object, then the last
    // step, then output, then response. A form with the wrong type is passed over: the string in
    // choices leads on to output and gives id. Within a choice, message content comes before text.
    // Claude reads the first content part, Gemini the first part of the last step, so early and x
    // are ignored.
    const Case cases[] = {
        {"claude", R"({"content":[{"type":"text","text":"```bash\nls -la\n```"},{"text":"other"}]})",
         QStringLiteral("ls -la")},
        {"openai", R"({"choices":[{"message":{"content":"  df -h  "}}]})", QStringLiteral("df -h")},
        {"openai", R"({"choices":[{"text":"pwd"}],"output":"ignored"})", QStringLiteral("pwd")},
        {"openai", R"({"choices":[{"message":"not an object","text":"hostname"}]})",
         QStringLiteral("hostname")},
        {"openai", R"({"choices":["not an object"],"output":"id"})", QStringLiteral("id")},
        {"openai",
         R"({"choices":[],"steps":[{"content":[{"text":"early"}]},{"content":[{"text":"uptime"}]}]})",
         QStringLiteral("uptime")},
        {"openai", R"({"output":"whoami","response":"ignored"})", QStringLiteral("whoami")},
        {"openai", R"({"output":["not text"],"response":"date"})", QStringLiteral("date")},
        // The Responses API: the first message item, its first output_text part.
        {"openai",
         R"({"id":"resp_1","output":[{"type":"reasoning","summary":[]},{"type":"message","role":"assistant",)"
         R"("content":[{"type":"refusal","refusal":"no"},{"type":"output_text","text":"```bash\r\nls -la\r\n```",)"
         R"("annotations":[]},{"type":"output_text","text":"later"}]},)"
         R"({"type":"message","content":[{"type":"output_text","text":"second"}]}]})",
         QStringLiteral("ls -la")},
        // CRLF line breaks are cleaned as LF ones.
        {"claude", R"({"content":[{"text":"```sh\r\necho a\r\necho b\r\n```\r\n"}]})",
         QStringLiteral("echo a\necho b")},
        {"gemini",
         R"({"steps":[{"content":[{"text":"early"}]},{"content":[{"text":"bash  echo hi "},{"text":"x"}]}]})",
         QStringLiteral("echo hi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // Replaces the previous row's answer, so it has to precede the call.
        server.answerWith(jsonAnswer(200, c.answer));
        EXPECT_EQ(generate(QString::fromLatin1(c.provider)), c.command);
    }
}

TEST_F(AiServiceTest, AnAnswerWithoutUsableTextFailsWithTheProvidersMessage) {
    struct Case {
        const char* provider;
        QByteArray answer;
        QString message;
    };
    // Falling back stops once a form has been chosen: a first choice of {} or a last step with
    // empty content fails even though output holds ls. Text that is not JSON gives the same
    // message as a missing field, not a parser error. For Gemini, the first text means no
    // non-empty steps array, the second that the last step has no usable content list, and the
    // third that its first part yields nothing after cleaning.
    const Case cases[] = {
        {"claude", R"({"content":[]})", kNotFound},
        {"claude", R"({"content":"ls"})", kNotFound},
        {"claude", R"({"content":[{"text":" \n "}]})", kNotFound},
        {"claude", R"({"content":[{"text":7}]})", kNotFound},
        {"claude", R"({"content":[{"text":"```\n```"}]})", kNotFound},
        {"claude", "ls -la", kNotFound},
        {"claude", R"(["ls"])", kNotFound},
        {"openai", R"({"output":[{"type":"message","content":[{"type":"refusal","refusal":"no"}]}]})",
         kNotFound},
        {"openai", R"({"output":[{"type":"reasoning","content":[{"type":"output_text","text":"ls"}]}]})",
         kNotFound},
        {"openai", R"({"output":[{"type":"message","content":[{"type":"output_text","text":7}]}]})",
         kNotFound},
        {"openai", R"({"choices":[{"message":{"content":null}}],"output":"ls"})", kNotFound},
        {"openai", R"({"choices":[{}],"output":"ls"})", kNotFound},
        {"openai", R"({"steps":[{"content":[]}],"output":"ls"})", kNotFound},
        {"openai", R"({"response":"   "})", kNotFound},
        {"openai", "", kNotFound},
        {"gemini", "{}", kGeminiNoSteps},
        {"gemini", R"({"steps":[]})", kGeminiNoSteps},
        {"gemini", R"({"steps":{"content":[{"text":"ls"}]}})", kGeminiNoSteps},
        {"gemini", "<html>busy</html>", kGeminiNoSteps},
        {"gemini", R"({"steps":[{"content":[{"text":"ls"}]},{"content":[]}]})", kGeminiNoContent},
        {"gemini", R"({"steps":[{"content":[{"text":"ls"}]},"last"]})", kGeminiNoContent},
        {"gemini", R"({"steps":[{"content":"ls"}]})", kGeminiNoContent},
        {"gemini", R"({"steps":[{"content":[{"text":"  "}]}]})", kGeminiEmpty},
        {"gemini", R"({"steps":[{"content":[{"type":"text"},{"text":"ls"}]}]})", kGeminiEmpty},
        {"gemini", R"({"steps":[{"content":["ls"]}]})", kGeminiEmpty},
        {"gemini", R"({"steps":[{"content":[{"text":"```\n\n```"}]}]})", kGeminiEmpty},
    };
    for (const Case& c : cases) {
        // Names the provider as well, because the same body can appear under more than one of
        // them.
        SCOPED_TRACE(std::string(c.provider) + " " + c.answer.toStdString());
        server.answerWith(jsonAnswer(200, c.answer));
        EXPECT_EQ(failureOf(QString::fromLatin1(c.provider)), c.message);
    }
}

TEST_F(AiServiceTest, AStatusOtherThan200FailsWithTheProvidersExplanationOrTheGenericText) {
    struct Case {
        const char* provider;
        int status;
        QByteArray body;
        QString message;
    };
    // Only 200 counts as success: the 201 row carries a usable command and still fails. The
    // explanation is error.message, or error itself when that is a string, though the latter not
    // for Gemini. Otherwise a generic text is used, and the status is appended in both cases.
    const Case cases[] = {
        {"claude", 401,
         R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         QStringLiteral("invalid x-api-key (Status Code: 401)")},
        {"claude", 400, R"({"error":"model not found"})",
         QStringLiteral("model not found (Status Code: 400)")},
        {"claude", 500, "upstream crashed",
         QStringLiteral("Claude APIエラーが発生しました (Status Code: 500)")},
        {"claude", 201, R"({"content":[{"text":"ls"}]})",
         QStringLiteral("Claude APIエラーが発生しました (Status Code: 201)")},
        {"openai", 429, R"({"error":{"message":"Rate limit reached","type":"requests"}})",
         QStringLiteral("Rate limit reached (Status Code: 429)")},
        {"openai", 403, R"({"error":"forbidden"})", QStringLiteral("forbidden (Status Code: 403)")},
        {"openai", 503, R"({"detail":"overloaded"})",
         QStringLiteral("OpenAI APIエラーが発生しました (Status Code: 503)")},
        {"openai", 400, R"({"error":{"code":"bad"}})",
         QStringLiteral("OpenAI APIエラーが発生しました (Status Code: 400)")},
        {"gemini", 403,
         R"({"error":{"code":403,"message":"API key not valid.","status":"PERMISSION_DENIED"}})",
         QStringLiteral("API key not valid. (Status Code: 403)")},
        {"gemini", 400, R"({"error":"plain text is not read for Gemini"})",
         QStringLiteral("APIエラーが発生しました (Status Code: 400)")},
        {"gemini", 404, "", QStringLiteral("APIエラーが発生しました (Status Code: 404)")},
        {"gemini", 500, R"(["error"])", QStringLiteral("APIエラーが発生しました (Status Code: 500)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + c.body.toStdString());
        server.answerWith(jsonAnswer(c.status, c.body));
        EXPECT_EQ(failureOf(QString::fromLatin1(c.provider)), c.message);
    }
}

TEST_F(AiServiceTest, HugeAnswersAreReadWhole) {
    // 4 << 20 is 4,194,304 letters, so the body arrives in many pieces, and comparing the full
    // string shows that none is lost.
    const QString longCommand = QStringLiteral("echo ") + QString(4 << 20, u'a');
    server.answerWith(jsonAnswer(200, R"({"content":[{"text":")" + longCommand.toUtf8() + R"("}]})"));
    EXPECT_EQ(generate(QStringLiteral("claude")), longCommand);

    // Large and not JSON, so the error path must read it and still end at the generic text.
    server.answerWith(jsonAnswer(502, QByteArray(4 << 20, '<')));
    EXPECT_EQ(failureOf(QStringLiteral("openai")),
              QStringLiteral("OpenAI APIエラーが発生しました (Status Code: 502)"));

    // Deep nesting must not exhaust the stack, in an answer or in an error body.
    const int depth = 200'000;
    // 200,000 opening brackets followed by as many closing ones: well-formed JSON, so the depth is
    // the only unusual thing about it.
    const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    server.answerWith(jsonAnswer(200, R"({"choices":)" + nested + "}"));
    EXPECT_EQ(failureOf(QStringLiteral("openai")), kNotFound);
    server.answerWith(jsonAnswer(500, R"({"error":)" + nested + "}"));
    EXPECT_EQ(failureOf(QStringLiteral("claude")),
              QStringLiteral("Claude APIエラーが発生しました (Status Code: 500)"));
}

TEST_F(AiServiceTest, ASilentProviderRunsIntoTheTimeLimit) {
    // Uses its own short limit, but finds the fixture's server through the same environment
    // variables.
    AiService impatient(300ms);
    server.answerWith(HttpAnswer::never());
    QElapsedTimer clock;
    clock.start();

    try {
        awaitTask(impatient.generateCommand(EncryptionService::encrypt(kSecret), kModel, kInstruction,
                                            QStringLiteral("claude")));
        ADD_FAILURE() << "a silent provider must not give a command";
    } catch (const Error& error) {
        // The limit is shown in seconds, so 300 ms becomes 0.3.
        EXPECT_EQ(error.message(), QStringLiteral("制限時間 (0.3秒) 内に応答がありませんでした"));
    }
    // The lower bound leaves 50 ms for coarse timers and shows that the call really waited; the
    // upper one shows that the short limit ended it.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
    // The request did arrive, so the wait was for the answer and not the connection, and it was
    // not repeated after the timeout.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AiServiceTest, AnUnreachableProviderFailsWithTheConnectionError) {
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the server then leaves a port where
    // nothing listens, so connecting is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before closing, because a QTcpServer that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("ORVALE_GEMINI_BASE_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());

    EXPECT_EQ(failureOf(QStringLiteral("gemini")), QStringLiteral("接続が拒否されました"));
}

// Calls the static cleaning function directly, so neither the fixture nor a key is needed.
TEST(AiServiceCleanTest, StripsSpaceFencesAndALeadingShell) {
    struct Case {
        QString answer;
        QString command;
    };
    // Three backticks are taken from each end, so four leave one on each side. A closing fence
    // without an opening one stays, as in echo ```, while an unclosed opening one loses its
    // backticks but keeps the word bash. A leading shell name goes only as a whole word, which
    // spares bashful and shutdown, and only once: bash sh x becomes sh x. Blank input gives an
    // empty string.
    const Case cases[] = {
        {QStringLiteral("```bash\nls -la\n```"), QStringLiteral("ls -la")},
        {QStringLiteral("```ls```"), QStringLiteral("ls")},
        {QStringLiteral("bash ls"), QStringLiteral("ls")},
        {QStringLiteral("sh -c 'echo hi'"), QStringLiteral("-c 'echo hi'")},
        {QStringLiteral(" \n```\n  find . -name '*.log'  \n```\n "), QStringLiteral("find . -name '*.log'")},
        {QStringLiteral("```sh\nset -e\nmake\n```"), QStringLiteral("set -e\nmake")},
        {QStringLiteral("```\nbash   deploy.sh\n```"), QStringLiteral("deploy.sh")},
        {QStringLiteral("```bash\nls"), QStringLiteral("bash\nls")},
        {QStringLiteral("````ls````"), QStringLiteral("`ls`")},
        {QStringLiteral("echo ```"), QStringLiteral("echo ```")},
        {QStringLiteral("bashful"), QStringLiteral("bashful")},
        {QStringLiteral("shutdown -h now"), QStringLiteral("shutdown -h now")},
        {QStringLiteral("bash sh x"), QStringLiteral("sh x")},
        {QStringLiteral("  \t "), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AiService::_cleanGeneratedCommand(c.answer), c.command) << c.answer.toStdString();
}

} // namespace
