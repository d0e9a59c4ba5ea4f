#pragma once

#include "platform/method_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace orvale {

// A named in-process call channel between the library and the program that hosts it. The program installs
// the handler; the library invokes methods by name. A channel without a handler answers "not implemented".
class MethodChannel {
public:
    using Handler = std::function<MethodResult(const QString& method, const QVariant& arguments)>;

    explicit MethodChannel(QString name);

    const QString& name() const { return m_name; }

    void setMethodCallHandler(Handler handler);

    // The arguments are usually a QVariantMap; they stay a QVariant so a receiver can reject anything else.
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

private:
    QString m_name;
    Handler m_handler;
};

} // namespace orvale
