/*
 * Turns secrets into base64 text, holding a random IV followed by AES-256-CBC ciphertext, and
 * back. All calls share one process-wide key behind a mutex: either the one given to setKey or, on
 * first need, the one in the default key file, which is created if absent. Encrypting and
 * decrypting take a copy of the key and run the cipher outside the lock. The cipher itself comes
 * from a library loaded separately, so it can be unavailable.
 */
#include "services/encryption_service.h"

#include "platform/app_paths.h"
#include "platform/feature_library.h"
#include "platform/features.h"
#include "platform/private_memory.h"
#include "utils/console.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvale {

namespace {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;

const char* const kKeyVariable = "ORVALE_ENCRYPTION_KEY";

// Guards the two variables below, which are read and written only while it is held.
QMutex keyMutex;
// Empty until a key is set or loaded.
QByteArray configuredKey;
// Remembers a failed load, so that later calls neither retry it nor print the error again; setKey
// clears it.
bool defaultKeyUnusable = false;

// Exactly 32 bytes, each from space (0x20) to tilde (0x7e). The characters themselves are the
// 256-bit key; nothing is derived from them.
bool isUsableKey(const QByteArray& key) {
    if (key.size() != kKeyLength)
        return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// The kernel's random source, which blocks only until it is seeded.
bool fillRandom(void* buffer, size_t length) {
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        // May deliver fewer bytes than asked for or be interrupted by a signal, hence the loop
        // over the remainder.
        const ssize_t got = ::getrandom(bytes, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= size_t(got);
    }
    return true;
}

// 32 random printable ASCII characters (0x21..0x7e), drawn without bias.
QByteArray randomPrintableKey() {
    QByteArray key;
    while (key.size() < kKeyLength) {
        unsigned char byte = 0;
        if (!fillRandom(&byte, 1))
            throw Error(QStringLiteral("暗号鍵の生成に失敗しました。"));
        // Of the 256 byte values, 0 to 187 cover each of the 94 characters exactly twice and the
        // rest are drawn again; accepting them would give the first 68 characters a third chance.
        // Byte 187 leaves remainder 93 and becomes 0x7e. Space is left out because readKeyFile
        // trims: a key ending in one would come back with 31 characters.
        if (byte < 94 * 2)
            key.append(static_cast<char>(0x21 + byte % 94));
    }
    return key;
}

QByteArray readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("暗号鍵ファイルを読み込めません: ") + path);
    // Trimmed so that a line break after a key written by hand does not count towards its length.
    return file.readAll().trimmed();
}

// The path as the file system resolves it (links followed), also when its last parts do not exist yet.
QString resolvedPath(const QString& path) {
    QFileInfo existing(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList missing;
    // Climbs to the nearest folder that exists, because canonicalFilePath gives an empty string
    // for a missing path. If /data links to /mnt/d, then /data/new/keys climbs to /data, resolves
    // to /mnt/d and gets the missing parts back: /mnt/d/new/keys.
    while (!existing.exists() && !existing.isRoot()) {
        missing.prepend(existing.fileName());
        existing = QFileInfo(existing.absolutePath());
    }
    QString resolved = existing.canonicalFilePath();
    for (const QString& part : std::as_const(missing))
        resolved += u'/' + part;
    return QDir::cleanPath(resolved);
}

bool isInside(const QString& path, const QString& folder) {
    const QString inner = resolvedPath(path);
    const QString outer = resolvedPath(folder);
    // The slash keeps a sibling with a longer name out: /database is not inside /data.
    return inner == outer || inner.startsWith(outer + u'/');
}

// Writes the key under a name of this process's own, then links it into place: the file appears with its
// whole content, so another first start never reads it half written, and only one of them wins.
void createKeyFile(const QString& path, const QByteArray& key) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const QByteArray written = native + ".tmp." + QByteArray::number(::getpid());
    ::unlink(written.constData()); // left by an earlier process with this id
    const int fd = ::open(written.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("暗号鍵ファイルを作成できません: ") + path);
    // A short write counts as a failure, and the sync comes before the link, so the final name
    // never stands for a partial key.
    const bool complete = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike rename, link refuses to replace an existing file. EEXIST is a success here: another
    // start has put its key in place, and loadOrCreateKey reads that one back.
    const bool linked = complete && (::link(written.constData(), native.constData()) == 0 || errno == EEXIST);
    ::unlink(written.constData());
    if (!linked)
        throw Error(QStringLiteral("暗号鍵ファイルを作成できません: ") + path);
}

// AES-256-CBC in the library of features; fails when it cannot be loaded.
std::optional<QByteArray> runCipher(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& input) {
    return FeatureLibrary::features().aes256Cbc(encrypting, key, iv, input);
}

} // namespace

// Affects later calls only; text encrypted under a former key needs that key to be read. An empty
// key makes key() turn to the default file again.
void EncryptionService::setKey(const QByteArray& key) {
    QMutexLocker lock(&keyMutex);
    configuredKey = key;
    defaultKeyUnusable = false;
}

// Without a key set at start, the default key file serves; a problem with it is reported once and leaves
// secrets unencrypted and undecrypted instead of failing the caller.
std::optional<QByteArray> EncryptionService::key() {
    // Held through the loading too, so threads that need the first key together load it once. The
    // mutex is not recursive: nothing called from here may call key() or setKey().
    QMutexLocker lock(&keyMutex);
    if (!configuredKey.isEmpty())
        return configuredKey;
    if (defaultKeyUnusable)
        return std::nullopt;
    try {
        // An empty data directory skips the check on where the key file lies.
        configuredKey = loadOrCreateKey({}, defaultKeyFile(), {});
        return configuredKey;
    } catch (const std::exception& error) {
        defaultKeyUnusable = true;
        printErr(errorText(error));
        return std::nullopt;
    }
}

QString EncryptionService::defaultKeyFile() {
    return AppPaths::configDirectory() + QStringLiteral("/encryption.key");
}

QByteArray EncryptionService::takeKeyFromEnvironment() {
    return takeEnvironmentVariable(kKeyVariable);
}

QByteArray EncryptionService::loadOrCreateKey(const QByteArray& fromEnvironment, const QString& keyFile,
                                              const QString& dataDirectory) {
    // A key from the environment wins over the file. An unusable one throws instead of falling
    // back, since the file's key could not read what was encrypted under the intended one.
    if (!fromEnvironment.isEmpty()) {
        if (!isUsableKey(fromEnvironment))
            throw Error(QStringLiteral("ORVALE_ENCRYPTION_KEY は32文字のASCII文字列である必要があります。"));
        return fromEnvironment;
    }
    if (!QFileInfo::exists(keyFile)) {
        if (!dataDirectory.isEmpty() && isInside(QFileInfo(keyFile).absolutePath(), dataDirectory))
            throw Error(
                QStringLiteral("暗号鍵ファイルはデータフォルダの中には作成できません（データフォルダはGitで"
                               "リモートに送られることがあります）: ") +
                keyFile +
                QStringLiteral(
                    "。ORVALE_ENCRYPTION_KEY で鍵を指定するか、別のデータフォルダを使用してください。"));
        createKeyFile(keyFile, randomPrintableKey());
    }
    // Read back even just after creation, because the file may hold the key of another process
    // that started at the same time.
    const QByteArray stored = readKeyFile(keyFile);
    if (!isUsableKey(stored))
        throw Error(QStringLiteral("暗号鍵ファイルの内容が不正です（32文字のASCII文字列が必要です）: ") +
                    keyFile);
    return stored;
}

// An empty result means that the secret was empty or that no key is available. A missing random
// source or cipher ends the process instead.
QString EncryptionService::encrypt(const QString& secret) {
    if (secret.isEmpty())
        return {};
    QByteArray iv(kIvLength, Qt::Uninitialized);
    const std::optional<QByteArray> configured = key();
    if (!configured)
        return {};
    // A new IV for every call, so the same secret encrypted twice gives different texts. It need
    // not be secret and travels in front of the ciphertext, where tryDecrypt cuts it off.
    if (!fillRandom(iv.data(), kIvLength))
        qFatal("secure random source unavailable");
    const auto ciphertext = runCipher(true, *configured, iv, secret.toUtf8());
    if (!ciphertext)
        qFatal("AES-256-CBC unavailable");
    return QString::fromLatin1((iv + *ciphertext).toBase64());
}

QString EncryptionService::decrypt(const QString& text) {
    return tryDecrypt(text).value_or(QString());
}

// Empty text is an empty secret, not a failure; nullopt means undecodable text, no key, a failed
// cipher or a result that is not UTF-8.
std::optional<QString> EncryptionService::tryDecrypt(const QString& text) {
    if (text.isEmpty())
        return QString();
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The ciphertext must add at least one byte to the IV: 24 base64 characters ending in == carry
    // just 16 bytes and are refused.
    if (!decoded || decoded.decoded.size() <= kIvLength)
        return std::nullopt;
    const std::optional<QByteArray> configured = key();
    if (!configured)
        return std::nullopt;
    const QByteArray iv = decoded.decoded.left(kIvLength);
    const auto plain = runCipher(false, *configured, iv, decoded.decoded.mid(kIvLength));
    if (!plain)
        return std::nullopt;
    // Decryption with a wrong key can still yield bytes, and invalid UTF-8 gives many such results
    // away. Stateless makes a character cut off at the end an error instead of keeping it for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString secret = utf8.decode(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return secret;
}

// For fields that may hold either form: text that does not decrypt is taken to be plain and
// returned unchanged. The same happens when no key is available, so the result can then be the
// encrypted text itself.
QString EncryptionService::decryptOrPlain(const QString& text) {
    if (text.isEmpty())
        return text;
    const QString secret = decrypt(text);
    return secret.isEmpty() ? text : secret;
}

} // namespace orvale
