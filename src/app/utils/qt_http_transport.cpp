/*
 * Sends HTTP requests through Qt's network manager and turns their outcome into a response or an
 * Error. post() waits for the whole answer within its limit and hands back whatever status came.
 * download() writes to a file as data arrives: signal handlers record a timeout or write error and
 * abort the reply, and the coroutine sorts out the cause once the reply has finished.
 */
#include "utils/qt_http_transport.h"

#include "utils/error.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace orvale {

namespace {

// The coroutine may resume from within one of the reply's own signals, where deleting it at once
// is not allowed by Qt.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Scheme, host and port only.
QString maskedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) +
           QStringLiteral("/***");
}

// Qt's own error texts may quote the URL; show it masked instead.
QString withoutUrl(QString text, const QUrl& url) {
    const QString masked = maskedUrl(url);
    // The same URL can be spelt percent-encoded, decoded or without its password, so each spelling
    // is replaced.
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
        text.replace(form, masked);
    return text;
}

QString seconds(std::chrono::milliseconds limit) {
    // Fractions are kept: 1500 ms gives 1.5 and 10000 ms gives 10.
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
    // A status code exists once an HTTP answer came. A 404 is therefore returned as a response,
    // although Qt also reports it as a reply error.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Error(failureText(reply, url));
    return {status.toInt(), reply.readAll()};
}

} // namespace

QCoro::Task<HttpResponse> QtHttpTransport::post(QUrl url, HttpHeaders headers, QByteArray body,
                                                std::chrono::milliseconds timeLimit) {
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default; the manual policy hands a 3xx answer to the caller.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager.post(request, body));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(timeLimit);
    if (!finished) {
        reply->abort();
        throw Error(QStringLiteral("制限時間 (%1秒) 内に応答がありませんでした").arg(seconds(timeLimit)));
    }
    co_return responseOf(*reply, url);
}

// Streams the body into the file as it arrives; only the start of the answer has a time limit.
QCoro::Task<> QtHttpTransport::download(QUrl url, QString path, ProgressCallback onProgress,
                                        std::chrono::milliseconds startLimit) {
    // Opened before the request, so a path that cannot be written fails without any traffic. An
    // existing file is emptied here.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("ダウンロード先のファイルを作成できません: ") + file.errorString());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager.get(request));

    // Also the context object of the handlers below. It is destroyed before reply is released,
    // which disconnects them, so a reply deleted later cannot call into locals that are gone.
    QTimer startTimer;
    startTimer.setSingleShot(true);
    bool timedOut = false;
    // -1 means the length header has not been read yet; 0 means the length is unknown, and no
    // progress is reported.
    qint64 total = -1;
    qint64 received = 0;
    QString writeError;
    const auto writeAvailable = [&] {
        // The body of any other status, such as an error page, stays out of the file. After a
        // write error nothing more is written.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 ||
            !writeError.isEmpty())
            return;
        if (total < 0)
            total = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        if (file.write(chunk) != chunk.size()) {
            // Recorded before abort(), which makes the reply finish and lets the waiting coroutine
            // look at the cause.
            writeError = file.errorString();
            reply->abort();
            return;
        }
        received += chunk.size();
        // With 250 of 1000 bytes received, this reports 0.25.
        if (total > 0 && onProgress)
            onProgress(double(received) / double(total));
    };
    QObject::connect(&startTimer, &QTimer::timeout, &startTimer, [&] {
        timedOut = true;
        reply->abort();
    });
    // The arrival of headers ends the start limit, so a long body is not cut off by it.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &startTimer, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &startTimer, writeAvailable);
    startTimer.start(startLimit);
    co_await qCoro(reply.get()).waitForFinished();
    startTimer.stop();
    // Takes whatever is still buffered when the reply finishes.
    writeAvailable();

    // Timeout and write error are checked first: both abort the reply, whose own error would then
    // only tell of a cancelled request.
    if (timedOut)
        throw Error(QStringLiteral("制限時間 (%1秒) 内に応答がありませんでした").arg(seconds(startLimit)));
    if (!writeError.isEmpty())
        throw Error(QStringLiteral("ダウンロードしたデータを書き込めません: ") + writeError);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Error(QStringLiteral("通信エラー: ") + reply->errorString());
    if (status.toInt() != 200)
        throw Error(QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: ") +
                    QString::number(status.toInt()));
    // A transfer that broke off midway still has status 200, so the reply's error must be checked
    // too.
    if (reply->error() != QNetworkReply::NoError)
        throw Error(QStringLiteral("通信エラー: ") + reply->errorString());
    // QFile buffers its writes, so a full disk may show up only at this point.
    if (!file.flush())
        throw Error(QStringLiteral("ダウンロードしたデータを書き込めません: ") + file.errorString());
    file.close();
}

} // namespace orvale
