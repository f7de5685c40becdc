#pragma once
// RSA key pairs made with OpenSSL for the tests, and the host's side of adb key
// authentication: signing a token as an already computed SHA-1 digest.

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>
#include <string_view>

namespace driftwell::simdevice::testkeys {

using KeyPointer = std::shared_ptr<EVP_PKEY>;

inline KeyPointer makeKey(unsigned bits = 2048) {
    return KeyPointer(EVP_RSA_gen(bits), EVP_PKEY_free);
}

// Generating a key takes a while: tests share two.
inline const KeyPointer& firstKey() {
    static const KeyPointer key = makeKey();
    return key;
}
inline const KeyPointer& secondKey() {
    static const KeyPointer key = makeKey();
    return key;
}

// RSA PKCS#1 v1.5 over token taken as a SHA-1 digest, as adb hosts sign AUTH tokens.
inline std::string signToken(const KeyPointer& key, std::string_view token) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    std::size_t length = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &length,
                      reinterpret_cast<const unsigned char*>(token.data()), token.size()) <= 0) {
        return {};
    }
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(token.data()), token.size()) <= 0) {
        return {};
    }
    signature.resize(length);
    return signature;
}

} // namespace driftwell::simdevice::testkeys
