/*
 * Signs adb authentication tokens and prepares the public key payload from the key files under a
 * home directory. Signing builds the path, reads the PEM file, parses it into an owned OpenSSL key
 * and makes an RSA signature; a failed step ends the call with an empty result and, if wanted, an
 * error text. Keys are not cached, so a replaced key pair takes effect with the next call.
 * OpenSSL's error queue is cleared before parsing and before signing, so that a reported code
 * belongs to that operation.
 */
#include "usb/adb_key_auth.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace driftwell::usb {

namespace {

void fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// An empty file gives an empty string, not nullopt; callers that need content have to check for
// it.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
    }
    // fread returns 0 both at the end of the file and on an error. Only the stream's error flag
    // tells them apart, and it has to be read before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // The stack buffer may still hold private key bytes. Unlike a plain memset before return, this
    // wipe is not optimized away.
    OPENSSL_cleanse(chunk, sizeof chunk);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

// Wipes the file's bytes when done with them: they hold the private key.
struct SecretBuffer {
    std::string bytes;
    ~SecretBuffer() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
};

std::string lastOpenSSLError() {
    // Takes the most recent entry and empties the queue, so the next failure does not report this
    // one again. A code of 0 means that nothing was queued.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) {
        return "signing failed";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace

void PrivateKeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

std::string ADBKeyAuth::homeDirectory() {
    // A HOME that is set but empty counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

// "/home/u" and "/home/u/" both give "/home/u/.android/adbkey". An empty home gives
// "/.android/adbkey", a path from the root.
std::string ADBKeyAuth::joinHome(const std::string& home, std::string_view relative) {
    std::string path = home;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(relative);
    return path;
}

PrivateKey ADBKeyAuth::loadADBKeyAtPath(const std::string& path, std::string* error) {
    // Its destructor wipes the key text on each way out of this method.
    SecretBuffer file;
    if (auto bytes = readWholeFile(path)) {
        file.bytes = std::move(*bytes);
    } else {
        fail(error, "~/.android/adbkey not found at " + path +
                        ". Run `adb devices` once with the device plugged in to create the key, "
                        "then accept the USB-debugging prompt.");
        return nullptr;
    }
    ERR_clear_error();
    // The memory BIO below reads straight from file.bytes without copying. It is declared after
    // the buffer and so destroyed before it.
    PrivateKey key;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(file.bytes.data(), static_cast<int>(file.bytes.size())), BIO_free);
    if (bio) {
        // No passphrase: an empty callback keeps OpenSSL from prompting on the terminal.
        key.reset(PEM_read_bio_PrivateKey(
            bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
    }
    if (!key) {
        const int status = static_cast<int>(ERR_peek_last_error());
        ERR_clear_error();
        fail(error, "SecItemImport failed (status=" + std::to_string(status) + "). adbkey at " +
                        path + " may be in an unrecognized format.");
        return nullptr;
    }
    return key;
}

std::optional<std::string> ADBKeyAuth::signChallenge(std::string_view token,
                                                     const std::string& home, std::string* error) {
    // The load has already filled in the error text when it returns null.
    PrivateKey key = loadADBKeyAtPath(joinHome(home, kPrivateKeyPath), error);
    if (!key) {
        return std::nullopt;
    }
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    const auto* input = reinterpret_cast<const unsigned char*>(token.data());
    // The checks below run in order and stop at the first failure: sign_init has to come before
    // padding and digest are set. The last call has no output buffer and only asks for the largest
    // signature size, 256 bytes for a 2048-bit key.
    std::size_t length = 0;
    // With SHA-1 named as the digest, the token itself goes into the DigestInfo: not hashed again.
    if (!context || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA ||
        EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, input, token.size()) <= 0) {
        // A wrong key type leaves nothing in OpenSSL's error queue, so it gets its own text.
        const std::string reason = EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA
                                       ? std::string("the key is not an RSA key")
                                       : lastOpenSSLError();
        fail(error, "SecKeyCreateSignature: " + reason);
        return std::nullopt;
    }
    std::string signature(length, '\0');
    // As SHA-1 is set, the token has to be 20 bytes long, the size of that digest; other lengths
    // fail here.
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                      input, token.size()) <= 0) {
        fail(error, "SecKeyCreateSignature: " + lastOpenSSLError());
        return std::nullopt;
    }
    // The second call stores the size actually written, which may be below the maximum.
    signature.resize(length);
    return signature;
}

std::optional<std::string> ADBKeyAuth::signChallenge(std::string_view token, std::string* error) {
    return signChallenge(token, homeDirectory(), error);
}

std::optional<std::string> ADBKeyAuth::publicKeyPayload(const std::string& home,
                                                        std::string* error) {
    const std::string path = joinHome(home, kPublicKeyPath);
    std::optional<std::string> bytes = readWholeFile(path);
    // An empty file is reported like a missing one.
    if (!bytes || bytes->empty()) {
        fail(error, "~/.android/adbkey.pub not found at " + path +
                        ". Run `adb devices` once to regenerate the key pair.");
        return std::nullopt;
    }
    std::string payload = std::move(*bytes);
    while (!payload.empty()) {
        const char last = payload.back();
        if (last != '\t' && last != '\n' && last != '\r' && last != ' ') {
            break;
        }
        payload.pop_back();
    }
    // The zero byte is part of the payload and counts in its size: "AAAA u@h\n" becomes 8
    // characters plus the zero, 9 bytes.
    payload.push_back('\0');
    return payload;
}

} // namespace driftwell::usb
