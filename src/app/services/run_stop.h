#pragma once

#include <QObject>
#include <QString>

namespace orvale {

// Asks one run in progress to end early: the executor ends it as a timeout ends it (the whole process group,
// or the SSH channel), records it as failed and puts reason() as the last line of its stderr. Made by the
// scheduler for each run; requested by a quit or a person pressing stop.
class RunStop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Only the first request counts.
    void request(const QString& reason);
    bool isRequested() const { return m_requested; }
    const QString& reason() const { return m_reason; }

Q_SIGNALS:
    void requested();

private:
    bool m_requested = false;
    QString m_reason;
};

} // namespace orvale
