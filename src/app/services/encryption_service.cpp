#include "services/encryption_service.h"

#include "platform/app_paths.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QtGlobal>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace orvale {

namespace {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;

QMutex keyMutex;
QByteArray configuredKey;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool isUsableKey(const QByteArray& key) {
    if (key.size() != kKeyLength)
        return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// 32 random printable ASCII characters (0x21..0x7e), drawn without bias.
QByteArray randomPrintableKey() {
    QByteArray key;
    while (key.size() < kKeyLength) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw Error(QStringLiteral("暗号鍵の生成に失敗しました。"));
        if (byte < 94 * 2)
            key.append(static_cast<char>(0x21 + byte % 94));
    }
    return key;
}

QByteArray readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("暗号鍵ファイルを読み込めません: ") + path);
    return file.readAll().trimmed();
}

// Creates the key file exclusively, so two first starts never write two different keys.
void createKeyFile(const QString& path, const QByteArray& key) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw Error(QStringLiteral("暗号鍵ファイルを作成できません: ") + path);
    }
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(native.constData());
        throw Error(QStringLiteral("暗号鍵ファイルを作成できません: ") + path);
    }
}

// AES-256-CBC with PKCS#7 padding in either direction; nothing on failure.
std::optional<QByteArray> runCipher(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& input) {
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray output(input.size() + kIvLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}

} // namespace

void EncryptionService::setKey(const QByteArray& key) {
    QMutexLocker lock(&keyMutex);
    configuredKey = key;
}

QByteArray EncryptionService::key() {
    QMutexLocker lock(&keyMutex);
    if (configuredKey.isEmpty())
        configuredKey = loadOrCreateKey(defaultKeyFile());
    return configuredKey;
}

QString EncryptionService::defaultKeyFile() {
    return AppPaths::configDirectory() + QStringLiteral("/encryption.key");
}

QByteArray EncryptionService::loadOrCreateKey(const QString& keyFile) {
    const QByteArray fromEnvironment = qgetenv("ORVALE_ENCRYPTION_KEY");
    if (!fromEnvironment.isEmpty()) {
        if (!isUsableKey(fromEnvironment))
            throw Error(QStringLiteral("ORVALE_ENCRYPTION_KEY は32文字のASCII文字列である必要があります。"));
        return fromEnvironment;
    }
    if (!QFileInfo::exists(keyFile))
        createKeyFile(keyFile, randomPrintableKey());
    const QByteArray stored = readKeyFile(keyFile);
    if (!isUsableKey(stored))
        throw Error(QStringLiteral("暗号鍵ファイルの内容が不正です（32文字のASCII文字列が必要です）: ") + keyFile);
    return stored;
}

QString EncryptionService::encrypt(const QString& secret) {
    if (secret.isEmpty())
        return {};
    QByteArray iv(kIvLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvLength) != 1)
        qFatal("secure random source unavailable");
    const auto ciphertext = runCipher(true, key(), iv, secret.toUtf8());
    if (!ciphertext)
        qFatal("AES-256-CBC unavailable");
    return QString::fromLatin1((iv + *ciphertext).toBase64());
}

QString EncryptionService::decrypt(const QString& text) {
    return tryDecrypt(text).value_or(QString());
}

std::optional<QString> EncryptionService::tryDecrypt(const QString& text) {
    if (text.isEmpty())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() <= kIvLength)
        return std::nullopt;
    const QByteArray iv = decoded.decoded.left(kIvLength);
    const auto plain = runCipher(false, key(), iv, decoded.decoded.mid(kIvLength));
    if (!plain)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString secret = utf8.decode(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return secret;
}

QString EncryptionService::decryptOrPlain(const QString& text) {
    if (text.isEmpty())
        return text;
    const QString secret = decrypt(text);
    return secret.isEmpty() ? text : secret;
}

} // namespace orvale
