#pragma once

#include <QString>
#include <QVariant>

namespace orvale {

// The answer to one call over a method channel: a value, an error with code and message, or "not
// implemented".
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
    static MethodResult error(QString code, QString message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

} // namespace orvale
