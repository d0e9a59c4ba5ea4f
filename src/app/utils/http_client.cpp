/*
 * Sends POST requests through one QNetworkAccessManager and turns the outcome into a status with a
 * body, or into an Error with a Japanese text. postJson and postForm only encode the body and add
 * its content type; post does the sending, waiting and checking. The client must outlive its
 * pending tasks, since they use its manager and time limit. Error texts that come from Qt pass
 * through withoutUrl first.
 */
#include "utils/http_client.h"

#include "utils/error.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace orvale {

namespace {

// Qt asks for a reply to be deleted through the event loop, not directly, as its own signal may
// still be running when the coroutine resumes.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QPair<QByteArray, QByteArray> contentType(const char* type) {
    return {"Content-Type", type};
}

bool isUsable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Scheme, host and port only.
QString maskedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) +
           QStringLiteral("/***");
}

// Qt's own error texts may quote the URL; show it masked instead.
QString withoutUrl(QString text, const QUrl& url) {
    const QString masked = maskedUrl(url);
    // One URL has several spellings: fully encoded, decoded where possible, or without its
    // password. Each is replaced.
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
        text.replace(form, masked);
    return text;
}

QString seconds(std::chrono::milliseconds limit) {
    return QString::number(double(limit.count()) / 1000.0);
}

QString failureText(const QNetworkReply& reply, const QUrl& url) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("接続が拒否されました");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("ホストが見つかりません");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS接続に失敗しました: ") + withoutUrl(reply.errorString(), url);
    default:
        return QStringLiteral("通信エラー: ") + withoutUrl(reply.errorString(), url);
    }
}

HttpResponse responseOf(QNetworkReply& reply, const QUrl& url) {
    // The status exists once the server has answered, so a 404 or 500 is returned as a response
    // for the caller to judge; only a missing status counts as a failure.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Error(failureText(reply, url));
    return {status.toInt(), reply.readAll()};
}

} // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}

// The parameters are taken by value because a coroutine keeps them in its own frame across the
// wait, where a reference could dangle.
QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body) {
    if (!isUsable(url))
        throw Error(QStringLiteral("URLが不正です"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager.post(request, body));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(m_timeLimit);
    if (!finished) {
        reply->abort();
        throw Error(QStringLiteral("制限時間 (%1秒) 内に応答がありませんでした").arg(seconds(m_timeLimit)));
    }
    co_return responseOf(*reply, url);
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, Json body, HttpHeaders headers) {
    // Added last: setRawHeader replaces an earlier header of the same name, so this type wins over
    // one from the caller.
    headers.append(contentType("application/json"));
    co_return co_await post(std::move(url), std::move(headers), json::dump(body));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, StringMap fields, HttpHeaders headers) {
    QByteArrayList pairs;
    // Encoding keeps a "&" or "=" inside a value from being read as a separator: "a&b" becomes
    // "a%26b".
    for (const auto& [name, value] : fields)
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    headers.append(contentType("application/x-www-form-urlencoded"));
    co_return co_await post(std::move(url), std::move(headers), pairs.join('&'));
}

} // namespace orvale
