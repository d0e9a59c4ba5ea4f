#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>

namespace orvale {

// One output stream of a local run: a pipe whose write end the shell gets as its standard output or error and
// whose read end is read here as data arrives. Unlike a QProcess channel it is read until every process that
// holds the write end has closed it, so a background child's late output is kept too.
class OutputPipe : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(QByteArrayView bytes)>;

    explicit OutputPipe(Receiver receiver);
    ~OutputPipe() override;

    // The descriptor the child puts in place of its own stream (closed on exec, so no other child inherits
    // it).
    int writeEnd() const { return m_writeEnd; }
    // Once the child has started, only it holds the write end.
    void closeWriteEnd();

    // Why no pipe could be made; empty when it was.
    const QString& error() const { return m_error; }

    bool hasEnded() const { return m_readEnd < 0; }
    // Reads what is there now and stops reading, also when a writer is still left.
    void drain();

Q_SIGNALS:
    void ended();

private:
    bool _read();
    void _close();

    Receiver m_receiver;
    QString m_error;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvale
