#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace orvale {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// What goes over the wire for HttpClient; Qt Network behind it lives in the library of features loaded on
// first use.
class HttpTransport {
public:
    using ProgressCallback = std::function<void(double)>;

    virtual ~HttpTransport() = default;

    // Redirects are answered as they are. Fails when no HTTP answer comes within timeLimit, with a text
    // that never contains the URL.
    virtual QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body,
                                           std::chrono::milliseconds timeLimit) = 0;

    // Streams the body of a GET into the file at path as it arrives, following redirects that are not less
    // safe; only the start of the answer has startLimit. Fails unless the answer is 200 and all of it was
    // written.
    virtual QCoro::Task<> download(QUrl url, QString path, ProgressCallback onProgress,
                                   std::chrono::milliseconds startLimit) = 0;
};

} // namespace orvale
