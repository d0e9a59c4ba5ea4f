/*
 * Checks that text survives encryption and decryption, that damaged input decrypts to empty text,
 * and where the 32-byte key comes from. The fixture tests use one process-wide key, which the
 * fixture sets again before each of them. The key tests call the loading functions directly, on
 * files in a temporary folder, and the last one clears the shared key and then puts it back.
 * encryptRaw builds stored text with OpenSSL alone, so the format is compared with something other
 * than the service's own encrypt.
 */
#include "services/encryption_service.h"

#include "fixtures/test_files.h"
#include "fixtures/test_key.h"
#include "utils/error.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

using namespace orvale;
using orvale::test::kTestKey;

namespace {

// Encrypts raw bytes with a given key and IV, as another installation would have.
QString encryptRaw(const QByteArray& key, const QByteArray& plain) {
    // The fixed vector makes the result repeatable: the same key and text give the same stored
    // field on every run.
    const QByteArray iv(16, '\x07');
    // CBC padding adds between 1 and 16 bytes, so 32 spare bytes are enough for any input.
    QByteArray out(plain.size() + 32, '\0');
    int length = 0, finalLength = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // Writes the padded last block behind what the update produced. For "secret" (6 bytes) the
    // update gives 0 bytes and this call 16, so the result encodes 16 + 16 = 32 bytes.
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength);
    EVP_CIPHER_CTX_free(context);
    out.truncate(length + finalLength);
    // The vector goes in front of the ciphertext, because decrypt has to read it from the field
    // itself.
    return QString::fromLatin1((iv + out).toBase64());
}

class EncryptionServiceTest : public ::testing::Test {
protected:
    // The key is static state that other tests in this process change, so it is set again before
    // each test.
    void SetUp() override { EncryptionService::setKey(kTestKey); }
};

} // namespace

TEST_F(EncryptionServiceTest, encryptsToANewTextEachTimeThatDecryptsBack) {
    for (const QString& secret :
         {QStringLiteral("x"), QStringLiteral("https://hooks.slack.com/services/T/B/C"),
          QStringLiteral("パスワード🔑"), QStringLiteral("-----BEGIN KEY-----\nabc\n")}) {
        const QString first = EncryptionService::encrypt(secret);
        const QString second = EncryptionService::encrypt(secret);
        // Equal secrets must not give equal fields, which requires a new vector for each call.
        EXPECT_NE(first, second);
        EXPECT_EQ(EncryptionService::decrypt(first), secret);
        EXPECT_EQ(EncryptionService::decrypt(second), secret);
        // A single letter such as "x" can turn up in Base64 by chance, so only the longer secrets
        // are searched for.
        if (secret.size() > 3) {
            EXPECT_FALSE(first.contains(secret));
        }
    }
    // Empty text stays empty instead of becoming a vector with a block of padding.
    EXPECT_EQ(EncryptionService::encrypt(QString()), QString());
}

TEST_F(EncryptionServiceTest, theFieldIsBase64OfVectorAndWholeBlocks) {
    const QString one = EncryptionService::encrypt(QStringLiteral("a"));
    // One byte is padded to a 16-byte block; with the 16-byte vector that is 32 bytes, and Base64
    // turns 32 bytes into 44 characters.
    EXPECT_EQ(one.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(one.toLatin1()).size(), 32);
    // A text that fills its block exactly still gets a whole block of padding: 16 + 16 + 16 = 48
    // bytes.
    const QString block = EncryptionService::encrypt(QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(QByteArray::fromBase64(block.toLatin1()).size(), 48);
    // Readable by any AES-256-CBC implementation with the same key.
    EXPECT_EQ(EncryptionService::decrypt(encryptRaw(kTestKey, "from elsewhere")), u"from elsewhere");
}

TEST_F(EncryptionServiceTest, anythingThatDoesNotDecryptGivesEmptyText) {
    // Key, vector and text are all fixed here, so whether the padding check catches the wrong key
    // cannot vary between runs.
    const QString otherKey = encryptRaw("ffffffffffffffffffffffffffffffff", "secret");
    // Exactly one vector long, with no ciphertext after it.
    const QString sixteenBytes = QString::fromLatin1(QByteArray(16, 'v').toBase64());
    // The 20 characters encrypt to 16 + 32 = 48 bytes, or 64 Base64 characters. The first 40
    // decode to 30 bytes: the vector and 14 bytes, less than one block.
    const QString cutCiphertext = EncryptionService::encrypt(QStringLiteral("secret secret secret")).left(40);
    // This one decrypts without error, but the resulting bytes are not valid UTF-8.
    const QString notUtf8 = encryptRaw(kTestKey, "\xff\xfe\xfd");
    for (const QString& text : {QString(), sixteenBytes, otherKey, QStringLiteral("not base64!"),
                                cutCiphertext, notUtf8, QStringLiteral("https://example.test/hook")})
        EXPECT_EQ(EncryptionService::decrypt(text), QString()) << text.toStdString();
}

TEST_F(EncryptionServiceTest, plainCredentialsFromEarlierVersionsStayReadable) {
    const QString url = QStringLiteral("https://discord.com/api/webhooks/1/abc");
    // Text that does not decrypt comes back unchanged, where decrypt would return empty text.
    EXPECT_EQ(EncryptionService::decryptOrPlain(url), url);
    EXPECT_EQ(EncryptionService::decryptOrPlain(EncryptionService::encrypt(url)), url);
    EXPECT_EQ(EncryptionService::decryptOrPlain(QString()), QString());
}

TEST(EncryptionKeyTest, keyComesFromTheEnvironmentOrAPrivateKeyFile) {
    QTemporaryDir folder;
    const QString keyFile = folder.path() + QStringLiteral("/config/encryption.key");
    const QString data = folder.path() + QStringLiteral("/data");

    // Read once and gone from the environment every child process inherits.
    qputenv("ORVALE_ENCRYPTION_KEY", kTestKey);
    const QByteArray fromEnvironment = EncryptionService::takeKeyFromEnvironment();
    EXPECT_EQ(fromEnvironment, kTestKey);
    EXPECT_FALSE(qEnvironmentVariableIsSet("ORVALE_ENCRYPTION_KEY"));
    // A key passed in is used as it is, and no key file is written for it.
    EXPECT_EQ(EncryptionService::loadOrCreateKey(fromEnvironment, keyFile, data), kTestKey);
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    EXPECT_THROW(EncryptionService::loadOrCreateKey("too short", keyFile, data), Error);

    // With no key passed in, the file decides. Its config folder does not exist yet, so it has to
    // be made along with the file.
    const QByteArray created = EncryptionService::loadOrCreateKey({}, keyFile, data);
    EXPECT_EQ(created.size(), 32);
    // Each byte must lie in 0x21 to 0x7e: printable ASCII without the space.
    for (char c : created)
        EXPECT_TRUE(c > 0x20 && c < 0x7f);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    // The mask drops the file type bits; only the owner may read and write the key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The second call must read the stored key back, since a new key would make everything
    // encrypted earlier unreadable. Another path has no file yet and gets a key of its own.
    EXPECT_EQ(EncryptionService::loadOrCreateKey({}, keyFile, data), created);
    EXPECT_NE(EncryptionService::loadOrCreateKey({}, folder.path() + QStringLiteral("/other.key"), data),
              created);

    // A key file of the wrong length is an error and is not treated like a missing one.
    orvale::test::writeFile(keyFile, "short");
    EXPECT_THROW(EncryptionService::loadOrCreateKey({}, keyFile, data), Error);
}

TEST(EncryptionKeyTest, theKeyFileIsNeverCreatedInsideTheDataFolder) {
    QTemporaryDir folder;
    const QString config = folder.path() + QStringLiteral("/config");
    // Only the configuration folder and the link to it exist; /config/app does not, so the check
    // must also work for key folders that are not there yet.
    QDir().mkpath(config);
    QFile::link(config, folder.path() + QStringLiteral("/link"));
    const struct {
        const char* keyFolder;
        const char* dataFolder;
        bool refused;
    } cases[] = {
        {"/config", "/config", true},               // the data folder is the configuration folder
        {"/config/app", "/config", true},           // a new data folder holding the configuration folder
        {"/config/app", "/link", true},             // the same, reached through a link
        {"/config/app/./", "/config/", true},       // other spellings of the same folders
        {"/config/app", "/config/app/data", false}, // a data folder inside the configuration folder is fine
        {"/config/app", "/conf", false},            // a name that only starts the same
    };
    // The order of the rows matters: both accepted rows use /config/app/encryption.key, which the
    // first creates and the second finds. A refused row for that path after them would fail its
    // check that no file exists.
    for (const auto& c : cases) {
        const QString keyFile =
            folder.path() + QString::fromLatin1(c.keyFolder) + QStringLiteral("/encryption.key");
        const QString data = folder.path() + QString::fromLatin1(c.dataFolder);
        SCOPED_TRACE(keyFile.toStdString() + " in " + data.toStdString());
        if (c.refused) {
            EXPECT_THROW(EncryptionService::loadOrCreateKey({}, keyFile, data), Error);
            EXPECT_FALSE(QFileInfo::exists(keyFile));
        } else {
            EXPECT_EQ(EncryptionService::loadOrCreateKey({}, keyFile, data).size(), 32);
        }
        // The key from the environment needs no file.
        EXPECT_EQ(EncryptionService::loadOrCreateKey(kTestKey, keyFile, data), kTestKey);
    }
}

TEST(EncryptionKeyTest, anUnusableKeyFileMakesNoOperationThrow) {
    orvale::test::writeFile(EncryptionService::defaultKeyFile(), "not a key");
    // Clearing the key makes the next operation look for the default key file, which therefore has
    // to be written first.
    EncryptionService::setKey({});
    const QString stored = encryptRaw(kTestKey, "secret");
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(EXPECT_EQ(EncryptionService::encrypt(QStringLiteral("secret")), QString()));
    EXPECT_NO_THROW(EXPECT_EQ(EncryptionService::decrypt(stored), QString()));
    // Without a key nothing can be decrypted, so the stored text itself comes back.
    EXPECT_NO_THROW(EXPECT_EQ(EncryptionService::decryptOrPlain(stored), stored));
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(printed.count(u'\n'), 1) << printed.toStdString(); // said once
    QFile::remove(EncryptionService::defaultKeyFile());
    // Later tests in the same process share this static key.
    EncryptionService::setKey(kTestKey);
}
