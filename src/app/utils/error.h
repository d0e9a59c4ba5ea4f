#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace orvale {

// An operation the person triggered failed; the message is shown as it stands.
class Error : public std::exception {
public:
    explicit Error(QString message);

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of any caught exception, as the failure lines quote it.
QString errorText(const std::exception& error);

} // namespace orvale
