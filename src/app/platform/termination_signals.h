#pragma once

#include <QList>
#include <QObject>

#include <csignal>
#include <initializer_list>

class QSocketNotifier;

namespace orvale {

// Turns termination signals (SIGINT and SIGTERM unless told others) into a Qt signal on the event loop (a
// signal handler may only write to a pipe). The default actions come back when this object goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::initializer_list<int> signalNumbers = {SIGINT, SIGTERM},
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    QList<int> m_signalNumbers;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvale
