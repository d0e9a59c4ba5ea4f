#pragma once

#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace orvale {

// Keeps the system from idle sleep while it is enabled, by running the platform's inhibitor as a child
// process: systemd-inhibit on Linux, caffeinate on macOS. At most one child exists at any time.
class SleepPreventer {
public:
    enum class Platform { linuxDesktop, macOS };

    struct Command {
        QString program; // looked up on PATH when it is started
        QStringList arguments;
        QString platformName; // begins the line written when it starts
    };

    static Command commandFor(Platform platform);

    // The platform this program was built for.
    static Platform currentPlatform();

    explicit SleepPreventer(Platform platform = currentPlatform());
    ~SleepPreventer(); // ends the child, so nothing keeps inhibiting sleep once the program is gone

    SleepPreventer(const SleepPreventer&) = delete;
    SleepPreventer& operator=(const SleepPreventer&) = delete;

    QCoro::Task<> enable();
    void disable();

private:
    void _forget(bool running);

    Command m_command;
    std::unique_ptr<QProcess> m_process;
    std::vector<std::unique_ptr<QProcess>> m_ending; // signalled, not yet seen to end
    qint64 m_pid = 0;                                // also the id of the child's process group
    bool m_active = false;
    bool m_starting = false;
    bool m_wanted = false; // what the latest call asked for, so a disable during a start still wins
};

} // namespace orvale
