#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace orvale {

// One end of a connected Unix stream socket, read a line at a time: on the event loop once watched, or
// blocking with a time limit by a process that has no event loop running. Qt Core only, so a process at rest
// need not load Qt Network for the engine's socket.
class LocalSocket : public QObject {
    Q_OBJECT

public:
    // Takes over fd, a connected stream socket.
    explicit LocalSocket(int fd, QObject* parent = nullptr);
    ~LocalSocket() override;

    // Connected to the socket at path; nothing when nobody listens there.
    static std::unique_ptr<LocalSocket> connectTo(const QString& path);

    // Reads on the event loop from now on: readyRead for data, disconnected when the other side closes.
    void watch();

    bool canReadLine() const;
    // The first line, with its line break; empty when none is complete.
    QByteArray readLine();
    // Waits until a whole line has come; false when the other side closed first or timeoutMs (negative:
    // no limit) passed.
    bool waitForLine(int timeoutMs);

    // Writes all of data; the messages are short. Nothing happens when the other side has gone or takes
    // nothing for a second.
    void write(const QByteArray& data);
    // Closes this end once what was written is on its way; disconnected follows.
    void close();

signals:
    void readyRead();
    void disconnected();

private:
    // Moves what has come into the buffer; false once the other side has closed.
    bool readAvailable();
    void onReadable();

    int m_fd;
    QByteArray m_buffer;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvale
