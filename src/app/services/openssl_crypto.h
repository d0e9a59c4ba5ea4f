#pragma once

#include <QByteArray>

#include <optional>

namespace orvale {

// The cipher of stored secrets and the check of update packages, through OpenSSL's libcrypto.
class OpenSslCrypto {
public:
    // AES-256-CBC with PKCS#7 padding in either direction; nothing on failure.
    static std::optional<QByteArray> aes256Cbc(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                               const QByteArray& input);
    // Whether signature is the Ed25519 signature of data by the raw publicKey; nothing when the key cannot
    // be used.
    static std::optional<bool> verifyEd25519(const QByteArray& publicKey, const QByteArray& data,
                                             const QByteArray& signature);
};

} // namespace orvale
