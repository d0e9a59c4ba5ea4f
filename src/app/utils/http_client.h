#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>

namespace orvale {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// Requests awaited on the event loop. Every request is bounded by the client's time limit; redirects are
// answered as they are, not followed. A request that gets no HTTP answer fails with an Error whose text
// never contains the URL (webhook URLs carry their secret in the path).
class HttpClient {
public:
    explicit HttpClient(std::chrono::milliseconds timeLimit);

    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);
    QCoro::Task<HttpResponse> postJson(QUrl url, Json body, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> postForm(QUrl url, StringMap fields, HttpHeaders headers = {});

private:
    QNetworkAccessManager m_manager;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace orvale
