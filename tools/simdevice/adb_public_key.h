#pragma once
// An RSA public key in adb's own format (the first word of an adbkey.pub line): base64 of a
// little-endian structure of word count, n0inv, modulus, R^2 mod n and exponent.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace driftwell::simdevice {

class ADBPublicKey {
public:
    // Reads "BASE64" or "BASE64 user@host" (trailing blanks, line ends and zero bytes allowed).
    static std::optional<ADBPublicKey> parse(std::string_view text, std::string* error = nullptr);
    // Reads a file of such lines; blank lines and lines starting with '#' are skipped. Fails
    // on an unreadable file or on any line that is not a key, naming its line number.
    static std::optional<std::vector<ADBPublicKey>> readFile(const std::string& path,
                                                             std::string* error = nullptr);
    // The adb form (base64 only, no comment) of an RSA key's public half.
    static std::optional<std::string> encode(const EVP_PKEY* key, std::string* error = nullptr);

    // True when signature is the RSA PKCS#1 v1.5 signature of digest taken as a SHA-1 digest
    // (the way a host signs an AUTH token).
    bool verify(std::string_view digest, std::string_view signature) const;

    // Modulus and exponent bytes; equal for equal keys.
    const std::string& identity() const { return identity_; }
    int bits() const { return bits_; }

private:
    ADBPublicKey() = default;

    std::shared_ptr<EVP_PKEY> key_;
    std::string identity_;
    int bits_ = 0;
};

} // namespace driftwell::simdevice
