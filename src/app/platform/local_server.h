#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace orvale {

class LocalSocket;

// A Unix stream socket listening at a path that only this user may connect to; every connection comes as a
// watched LocalSocket owned by the server. The path is removed when the server goes.
class LocalServer : public QObject {
    Q_OBJECT

public:
    explicit LocalServer(QObject* parent = nullptr);
    ~LocalServer() override;

    // Listens at path, replacing a socket left there; false when the socket cannot be made.
    bool listen(const QString& path);

signals:
    void newConnection(LocalSocket* socket);

private:
    void accept();

    int m_fd = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvale
