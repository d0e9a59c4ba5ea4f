/*
 * Wraps OpenSSL's EVP calls for one-shot use on whole byte arrays: each call creates its own
 * context, and the smart pointers free it on every return path. Failures come back as an empty
 * optional, not as exceptions.
 */
#include "services/openssl_crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace orvale {

namespace {

constexpr int kIvLength = 16;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

std::optional<QByteArray> OpenSslCrypto::aes256Cbc(bool encrypting, const QByteArray& key,
                                                   const QByteArray& iv, const QByteArray& input) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    // AES-256 reads 32 key bytes and the CBC mode 16 IV bytes through bare pointers, so both
    // arrays must hold at least that many.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv),
                          encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes: 15 bytes of input encrypt to 16, 16 bytes to 32. One extra block
    // is therefore enough room.
    QByteArray output(input.size() + kIvLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // When decrypting, the final call fails on invalid padding, so a wrong key usually ends here.
    if (EVP_CipherUpdate(context.get(), out, &written, bytes(input), int(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}

std::optional<bool> OpenSslCrypto::verifyEd25519(const QByteArray& publicKey, const QByteArray& data,
                                                 const QByteArray& signature) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    // Any result but 1 gives false, including a signature of the wrong length.
    return EVP_DigestVerify(context.get(), bytes(signature), size_t(signature.size()), bytes(data),
                            size_t(data.size())) == 1;
}

} // namespace orvale
