#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvale {

// The encrypted-field form of stored secrets: Base64 of a 16-byte IV followed by AES-256-CBC ciphertext.
// The key is a deployment setting: ORVALE_ENCRYPTION_KEY, or a key file in the user's configuration folder
// created on first use. The program checks it once when a command starts; after that nothing here throws
// but the Error of a library of features that cannot be loaded (the cipher is there).
class EncryptionService {
public:
    static QString encrypt(const QString& secret);
    static QString decrypt(const QString& text);
    // The secret, or nothing when text does not decrypt (empty text is an empty secret).
    static std::optional<QString> tryDecrypt(const QString& text);
    static QString decryptOrPlain(const QString& text);

    // Uses this key from now on (32 bytes); an empty key means the default key file, read on first use.
    static void setKey(const QByteArray& key);

    // Reads ORVALE_ENCRYPTION_KEY once and removes it from the program's environment, so no process it starts
    // (a task, git, a helper) ever sees it.
    static QByteArray takeKeyFromEnvironment();

    // The key of a program on dataDirectory: fromEnvironment when given, else the key file, which is created
    // (mode 0600) when missing, but never inside the data folder, which may be pushed to a remote.
    // Throws Error with the reason when the key is unusable.
    static QByteArray loadOrCreateKey(const QByteArray& fromEnvironment, const QString& keyFile,
                                      const QString& dataDirectory);

    // <configuration folder>/<app id>/encryption.key
    static QString defaultKeyFile();

private:
    static std::optional<QByteArray> key();
};

} // namespace orvale
