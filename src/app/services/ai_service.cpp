/*
 * Turns a written instruction into one shell command by asking Gemini, OpenAI or Claude over HTTP.
 * generateCommand drives the whole path: it resolves the key, picks the provider, builds that
 * provider's request, posts it, finds the text in the JSON answer and strips the wrapping a model
 * may add. The free helpers above it share no mutable state and hand their results straight on.
 * Failures are thrown as Error with a message in Japanese, so a result that is returned is never
 * empty.
 */
#include "services/ai_service.h"

#include "services/encryption_service.h"
#include "utils/error.h"
#include "utils/json.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace orvale {

namespace {

enum class Provider { gemini, openai, claude };

// The instruction is appended directly after this text. It asks for a bare command, but
// _cleanGeneratedCommand still removes fences because a model may add them anyway.
const QString kPreamble =
    QStringLiteral("あなたは優秀なシェルスクリプト/コマンドの生成アシスタントです。以下の指示に従って、"
                   "実行可能な1行のシェルコマンドまたは簡潔なスクリプトを1つ作成してください。\n"
                   "※注意: 解説や挨拶、マークダウンのコードブロック(```)は一切含めず、"
                   "コマンド文字列のみをプレーンテキストで出力してください。\n\n指示: ");

const QString kNoApiKey = QStringLiteral("APIキーが設定されていません。");
const QString kCommandNotFound = QStringLiteral("生成されたコマンドが見つかりませんでした。");
const QString kGeminiNoSteps = QStringLiteral("コマンドの生成結果が空でした。");
const QString kGeminiNoContent = QStringLiteral("生成されたテキストが見つかりませんでした。");
const QString kGeminiEmptyCommand = QStringLiteral("生成されたコマンドが空です。");

const QString kAnswerFence = QStringLiteral("```");

struct ProviderRequest {
    QUrl url;
    HttpHeaders headers;
    Json body;
};

// The match is exact and case-sensitive, and anything unknown falls to Gemini: "claude" gives
// claude, while "Claude" gives gemini.
Provider providerOf(const QString& id) {
    if (id == u"claude")
        return Provider::claude;
    if (id == u"openai")
        return Provider::openai;
    return Provider::gemini;
}

// The environment variable replaces the public host when it is set and not empty. Trailing slashes
// are removed because each caller appends a path that begins with one; a base ending in "//" would
// otherwise give three in a row.
QString baseUrl(const char* variable, const QString& publicHost) {
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty())
        base = publicHost;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// --- The requests ---

ProviderRequest claudeRequest(const QString& key, const QString& model, const QString& prompt) {
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = json::value(prompt);
    Json body = Json::object();
    body["model"] = json::value(model);
    // The Messages API requires this limit. An answer that would need more tokens is cut off
    // there.
    body["max_tokens"] = 1024;
    body["messages"] = Json::array({message});
    const QUrl url(baseUrl("ORVALE_CLAUDE_BASE_URL", QStringLiteral("https://api.anthropic.com")) +
                   QStringLiteral("/v1/messages"));
    const HttpHeaders headers = {
        {"x-api-key", key.toUtf8()},
        {"anthropic-version", "2023-06-01"},
        {"content-type", "application/json"},
    };
    return {url, headers, body};
}

// The OpenAI and Gemini endpoints used here take the same two members, so both requests share this
// body; Claude's takes a message list instead.
Json modelAndInput(const QString& model, const QString& prompt) {
    Json body = Json::object();
    body["model"] = json::value(model);
    body["input"] = json::value(prompt);
    return body;
}

ProviderRequest openAiRequest(const QString& key, const QString& model, const QString& prompt) {
    const QUrl url(baseUrl("ORVALE_OPENAI_BASE_URL", QStringLiteral("https://api.openai.com")) +
                   QStringLiteral("/v1/responses"));
    const HttpHeaders headers = {
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer " + key.toUtf8()},
    };
    return {url, headers, modelAndInput(model, prompt)};
}

ProviderRequest geminiRequest(const QString& key, const QString& model, const QString& prompt) {
    const QUrl url(
        baseUrl("ORVALE_GEMINI_BASE_URL", QStringLiteral("https://generativelanguage.googleapis.com")) +
        QStringLiteral("/v1beta/interactions"));
    const HttpHeaders headers = {
        {"Content-Type", "application/json"},
        {"x-goog-api-key", key.toUtf8()},
    };
    return {url, headers, modelAndInput(model, prompt)};
}

ProviderRequest requestFor(Provider provider, const QString& key, const QString& model,
                           const QString& prompt) {
    switch (provider) {
    case Provider::claude:
        return claudeRequest(key, model, prompt);
    case Provider::openai:
        return openAiRequest(key, model, prompt);
    case Provider::gemini:
        // Leaves the switch for the return below it. With no default label, the compiler can warn
        // when a new enumerator is not handled.
        break;
    }
    return geminiRequest(key, model, prompt);
}

// --- Reading answers: a member of another type than expected counts as missing ---

// Anything that is not JSON reads as null, which has no members. Never copied: copying a deeply nested
// answer recurses once per level.
Json parsedAnswer(const QByteArray& body) {
    // The last argument turns exceptions off, so malformed text yields a discarded value instead
    // of throwing.
    Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded())
        return nullptr;
    return value;
}

// The pointer refers into value and is valid only while value lives. The other lookups below build
// on this one, so the same holds for the pointers they return.
const Json* memberOf(const Json& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const Json* objectAt(const Json& value, const char* key) {
    const Json* member = memberOf(value, key);
    return member && member->is_object() ? member : nullptr;
}

// An empty array counts as missing, which is what lets callers use front() and back() on the
// result without a further check.
const Json* nonEmptyArrayAt(const Json& value, const char* key) {
    const Json* member = memberOf(value, key);
    return member && member->is_array() && !member->empty() ? member : nullptr;
}

// An empty string is present here, not missing; callers that need real text test with isBlank.
std::optional<QString> textAt(const Json& value, const char* key) {
    const Json* member = memberOf(value, key);
    if (!member || !member->is_string())
        return std::nullopt;
    return json::text(member->get_ref<const std::string&>());
}

bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

// The content array of the last step, when it has one with something in it.
const Json* lastStepContent(const Json& steps) {
    // steps must not be empty, since back() on an empty array is undefined; both callers get it
    // from nonEmptyArrayAt.
    return nonEmptyArrayAt(steps.back(), "content");
}

// Only the first content block is read. If it has no text, the result is missing even when a later
// block has some.
std::optional<QString> claudeText(const Json& answer) {
    const Json* content = nonEmptyArrayAt(answer, "content");
    return content ? textAt(content->front(), "text") : std::nullopt;
}

// The first element of the array at key whose "type" is the given text.
const Json* firstOfType(const Json& value, const char* key, const char* type) {
    const Json* items = nonEmptyArrayAt(value, key);
    if (!items)
        return nullptr;
    const auto found = std::find_if(items->begin(), items->end(), [type](const Json& item) {
        // An element without a text "type", or one that is not an object, gives an empty optional,
        // which equals no string, so it is passed over.
        return textAt(item, "type") == QString::fromLatin1(type);
    });
    return found != items->end() ? &*found : nullptr;
}

// The Responses API's own shape: output items, of which the first message holds output_text parts.
std::optional<QString> responsesApiText(const Json& answer) {
    const Json* message = firstOfType(answer, "output", "message");
    const Json* part = message ? firstOfType(*message, "content", "output_text") : nullptr;
    return part ? textAt(*part, "text") : std::nullopt;
}

// Tries several answer shapes in a fixed order. The first usable "choices" or "steps" array
// decides the result: when its text is missing, the later shapes are not tried.
std::optional<QString> openAiText(const Json& answer) {
    const Json* choices = nonEmptyArrayAt(answer, "choices");
    if (choices && choices->front().is_object()) {
        const Json& choice = choices->front();
        if (const Json* message = objectAt(choice, "message"))
            return textAt(*message, "content");
        return textAt(choice, "text");
    }
    if (const Json* steps = nonEmptyArrayAt(answer, "steps")) {
        const Json* content = lastStepContent(*steps);
        return content ? textAt(content->front(), "text") : std::nullopt;
    }
    // "output" can be a plain string or an array of items. An array reads as missing here and is
    // left for responsesApiText at the end.
    if (std::optional<QString> output = textAt(answer, "output"))
        return output;
    if (std::optional<QString> response = textAt(answer, "response"))
        return response;
    return responsesApiText(answer);
}

// Each stage that can be missing throws its own message, so the error tells whether the steps, the
// content or the text was absent.
QString geminiText(const Json& answer) {
    const Json* steps = nonEmptyArrayAt(answer, "steps");
    if (!steps)
        throw Error(kGeminiNoSteps);
    const Json* content = lastStepContent(*steps);
    if (!content)
        throw Error(kGeminiNoContent);
    const std::optional<QString> text = textAt(content->front(), "text");
    if (isBlank(text))
        throw Error(kGeminiEmptyCommand);
    return *text;
}

const QString& emptyResultMessage(Provider provider) {
    return provider == Provider::gemini ? kGeminiEmptyCommand : kCommandNotFound;
}

// The text returned has something besides whitespace, but is not yet trimmed or freed of fences.
QString generatedText(Provider provider, const Json& answer) {
    if (provider == Provider::gemini)
        return geminiText(answer);
    const std::optional<QString> text =
        provider == Provider::claude ? claudeText(answer) : openAiText(answer);
    if (isBlank(text))
        throw Error(kCommandNotFound);
    return *text;
}

// --- Status errors ---

QString genericStatusError(Provider provider) {
    switch (provider) {
    case Provider::claude:
        return QStringLiteral("Claude APIエラーが発生しました");
    case Provider::openai:
        return QStringLiteral("OpenAI APIエラーが発生しました");
    case Provider::gemini:
        break;
    }
    return QStringLiteral("APIエラーが発生しました");
}

// The provider's own explanation from an error body {"error": {"message": ...}} or, except for Gemini,
// {"error": "..."}.
std::optional<QString> providerExplanation(Provider provider, const QByteArray& body) {
    const Json answer = parsedAnswer(body);
    // An error object settles the matter: without a text "message" the result is missing, and the
    // caller falls back to its generic wording.
    if (const Json* error = objectAt(answer, "error"))
        return textAt(*error, "message");
    if (provider == Provider::gemini)
        return std::nullopt;
    return textAt(answer, "error");
}

QString statusErrorText(Provider provider, const HttpResponse& response) {
    const std::optional<QString> explanation = providerExplanation(provider, response.body);
    // arg() applies to the suffix alone, so a "%1" inside the provider's explanation stays as it
    // is. For status 429 and the explanation "Quota exceeded" the result is "Quota exceeded
    // (Status Code: 429)".
    return explanation.value_or(genericStatusError(provider)) +
           QStringLiteral(" (Status Code: %1)").arg(response.status);
}

// --- Cleaning ---

QString withoutFences(const QString& text) {
    if (!text.startsWith(kAnswerFence))
        return text;
    const QStringList lines = text.split(u'\n');
    // With three or more lines the first and last are dropped, which also removes a language tag:
    // "```bash", "ls -la", "```" are 3 lines, and sliced(1, 1) leaves "ls -la".
    if (lines.size() > 2)
        return lines.sliced(1, lines.size() - 2).join(u'\n');
    // A shorter answer has its fences on the same lines as the command, so only the marks are
    // removed: "```ls```" becomes "ls".
    return QString(text).remove(kAnswerFence);
}

} // namespace

AiService::AiService(std::chrono::milliseconds timeLimit)
    : m_http(timeLimit) {}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. Errors reach the caller when it awaits the task.
QCoro::Task<QString> AiService::generateCommand(QString apiKey, QString model, QString instruction,
                                                QString provider) {
    const QString key = EncryptionService::decryptOrPlain(apiKey);
    // Checked before the request is built, so a blank key never causes a network call.
    if (key.trimmed().isEmpty())
        throw Error(kNoApiKey);
    const Provider chosen = providerOf(provider);
    const ProviderRequest request = requestFor(chosen, key, model, kPreamble + instruction);

    const HttpResponse response =
        co_await m_http.post(request.url, request.headers, json::dump(request.body));
    // Any status but 200 is an error, other 2xx codes included, and the body is then read for an
    // explanation instead of a command.
    if (response.status != 200)
        throw Error(statusErrorText(chosen, response));

    // Cleaning can leave nothing (an answer of bare fences); an empty command is no result either.
    const QString command = _cleanGeneratedCommand(generatedText(chosen, parsedAnswer(response.body)));
    if (command.isEmpty())
        throw Error(emptyResultMessage(chosen));
    co_return command;
}

// The text is trimmed before the fence check, since a leading blank line would hide the fence, and
// again afterwards for whitespace that was inside it.
QString AiService::_cleanGeneratedCommand(const QString& text) {
    // An answer with CRLF line breaks is cleaned as one with LF.
    const QString command =
        withoutFences(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed())
            .trimmed();
    // The space in each prefix keeps words such as "bashful" intact. Returning at the first match
    // removes one prefix at most: "```bash ls```" leaves withoutFences as "bash ls" and ends here
    // as "ls".
    for (const QString& shell : {QStringLiteral("bash "), QStringLiteral("sh ")})
        if (command.startsWith(shell))
            return command.sliced(shell.size()).trimmed();
    return command;
}

// "gemini" and "claude" name their provider; any other value, the empty one included, takes OpenAI's key
// and model (while the request itself goes to Gemini for any value but "claude" and "openai").
AiService::ProviderChoice AiService::providerChoice(const Settings& settings) {
    // A key that is not set is passed on as an empty string, so choosing a provider does not fail
    // by itself; generateCommand does the check for a blank key.
    if (settings.aiProvider == u"gemini")
        return {QStringLiteral("Gemini"), settings.geminiApiKey.value_or(QString()), settings.geminiModel};
    if (settings.aiProvider == u"claude")
        return {QStringLiteral("Claude"), settings.claudeApiKey.value_or(QString()), settings.claudeModel};
    return {QStringLiteral("OpenAI"), settings.openaiApiKey.value_or(QString()), settings.openaiModel};
}

} // namespace orvale
