#pragma once

#include "utils/json.h"

#include <QString>
#include <optional>

namespace orvale {

// A saved connection to a remote host; the three secrets hold the encrypted-field form.
struct SshProfile {
    QString id;
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    QString authType = QStringLiteral("password"); // any other value means key authentication
    std::optional<QString> encryptedPassword;
    std::optional<QString> encryptedPrivateKey;
    std::optional<QString> encryptedPassphrase;

    static SshProfile fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const SshProfile&) const = default;
};

} // namespace orvale
