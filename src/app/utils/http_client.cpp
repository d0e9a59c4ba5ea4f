/*
 * Sends HTTP requests through a transport obtained from the feature library. postJson() and
 * postForm() encode the body, add the matching Content-Type and go on to post(), which checks the
 * URL and applies the client's time limit; download() passes its arguments straight on, with a
 * limit given by the caller.
 */
#include "utils/http_client.h"

#include "platform/feature_library.h"
#include "platform/features.h"
#include "utils/error.h"

namespace orvale {

namespace {

QPair<QByteArray, QByteArray> contentType(const char* type) {
    return {"Content-Type", type};
}

bool isUsable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}

HttpClient::~HttpClient() = default;

HttpTransport& HttpClient::transport() {
    // Created at the first request and kept for later ones.
    if (!m_transport)
        m_transport = FeatureLibrary::features().createHttpTransport();
    return *m_transport;
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body) {
    // Inside a coroutine this Error reaches whoever awaits the task; it is not thrown at the call
    // itself.
    if (!isUsable(url))
        throw Error(QStringLiteral("URLが不正です"));
    co_return co_await transport().post(std::move(url), std::move(headers), std::move(body), m_timeLimit);
}

QCoro::Task<> HttpClient::download(QUrl url, QString path, HttpTransport::ProgressCallback onProgress,
                                   std::chrono::milliseconds startLimit) {
    co_await transport().download(std::move(url), std::move(path), std::move(onProgress), startLimit);
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, Json body, HttpHeaders headers) {
    headers.append(contentType("application/json"));
    co_return co_await post(std::move(url), std::move(headers), json::dump(body));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, StringMap fields, HttpHeaders headers) {
    QByteArrayList pairs;
    // Names and values are encoded separately, before joining, so a value such as "a&b" becomes
    // "a%26b" and does not split the pair.
    for (const auto& [name, value] : fields)
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    headers.append(contentType("application/x-www-form-urlencoded"));
    co_return co_await post(std::move(url), std::move(headers), pairs.join('&'));
}

} // namespace orvale
