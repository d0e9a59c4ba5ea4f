#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvale {

// The encrypted-field form of stored secrets: Base64 of a 16-byte IV followed by AES-256-CBC ciphertext.
// The key is a deployment setting: ORVALE_ENCRYPTION_KEY, or a key file in the user's configuration folder
// created on first use. Nothing here ever throws on bad input.
class EncryptionService {
public:
    static QString encrypt(const QString& secret);
    static QString decrypt(const QString& text);
    // The secret, or nothing when text does not decrypt (empty text is an empty secret).
    static std::optional<QString> tryDecrypt(const QString& text);
    static QString decryptOrPlain(const QString& text);

    // Uses this key from now on (32 bytes).
    static void setKey(const QByteArray& key);

    // The key from the environment, else from keyFile, which is created (mode 0600) when missing.
    // Throws Error when the configured key is unusable.
    static QByteArray loadOrCreateKey(const QString& keyFile);

    // <configuration folder>/<app id>/encryption.key
    static QString defaultKeyFile();

private:
    static QByteArray key();
};

} // namespace orvale
