/*
 * Stores each message as QString and as UTF-8, so the pointer from what() stays valid while the
 * Error lives.
 */
#include "utils/error.h"

namespace orvale {

Error::Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace orvale
