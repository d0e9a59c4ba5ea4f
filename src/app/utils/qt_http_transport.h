/*
 * Declares an HttpTransport built on Qt whose two operations are coroutines taking their address,
 * headers and body or path by value, so each call's frame holds its own copies while suspended.
 */
#pragma once

#include "utils/http_transport.h"

#include <QNetworkAccessManager>

namespace orvale {

// HTTP through one QNetworkAccessManager.
class QtHttpTransport : public HttpTransport {
public:
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body,
                                   std::chrono::milliseconds timeLimit) override;
    QCoro::Task<> download(QUrl url, QString path, ProgressCallback onProgress,
                           std::chrono::milliseconds startLimit) override;

private:
    QNetworkAccessManager m_manager;
};

} // namespace orvale
