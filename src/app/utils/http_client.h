#pragma once

#include "utils/http_transport.h"
#include "utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace orvale {

// Requests awaited on the event loop. Every request is bounded by the client's time limit; redirects are
// answered as they are, not followed. A request that gets no HTTP answer fails with an Error whose text
// never contains the URL (webhook URLs carry their secret in the path). The transport is loaded with the
// first request, so a client that never sends one costs nothing.
class HttpClient {
public:
    explicit HttpClient(std::chrono::milliseconds timeLimit);
    ~HttpClient();

    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);
    QCoro::Task<HttpResponse> postJson(QUrl url, Json body, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> postForm(QUrl url, StringMap fields, HttpHeaders headers = {});
    // See HttpTransport::download.
    QCoro::Task<> download(QUrl url, QString path, HttpTransport::ProgressCallback onProgress,
                           std::chrono::milliseconds startLimit);

private:
    HttpTransport& transport();

    std::unique_ptr<HttpTransport> m_transport;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace orvale
