#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvale {

// The hand-over from an updated program to its new version. Both would hold the same data folder, so the new
// one, told the old one's process id, waits until it has ended before it starts.
class UpdateRelaunch {
public:
    // Starts program detached with the arguments; fails with an Error when it does not start.
    static void start(const QString& program, const QStringList& arguments);

    // In a relaunched program: returns once the replaced one has ended (or after a minute).
    static void waitForPredecessor();

private:
    static QString variable() { return QStringLiteral("ORVALE_UPDATED_FROM_PID"); }
};

} // namespace orvale
