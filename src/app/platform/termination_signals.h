#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvale {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (a signal handler may only write to a pipe).
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvale
