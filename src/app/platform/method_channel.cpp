/*
 * Passes each call to the installed handler, which runs to its end without a suspension, so a slow
 * one holds up the caller.
 */
#include "platform/method_channel.h"

namespace orvale {

MethodChannel::MethodChannel(QString name)
    : m_name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(Handler handler) {
    m_handler = std::move(handler);
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    if (!m_handler)
        co_return MethodResult::notImplemented();
    co_return m_handler(method, arguments);
}

} // namespace orvale
