#pragma once
// The host's side of adb key authentication: the user's adb key pair in ~/.android, read
// fresh for every use; signing a device's token and the public key payload sent to the device.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace driftwell::usb {

struct PrivateKeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PrivateKeyDeleter>;

class ADBKeyAuth {
public:
    static constexpr std::string_view kPrivateKeyPath = ".android/adbkey";
    static constexpr std::string_view kPublicKeyPath = ".android/adbkey.pub";

    // $HOME, else the account's home directory from the password database.
    static std::string homeDirectory();
    // home joined with a relative path.
    static std::string joinHome(const std::string& home, std::string_view relative);

    // A PEM RSA private key (PKCS#8 "PRIVATE KEY" or traditional "RSA PRIVATE KEY"), or null.
    static PrivateKey loadADBKeyAtPath(const std::string& path, std::string* error = nullptr);
    // RSA PKCS#1 v1.5 signature of token taken as an already computed SHA-1 digest, made with
    // the key in home's .android/adbkey (read again for every call).
    static std::optional<std::string> signChallenge(std::string_view token, const std::string& home,
                                                    std::string* error = nullptr);
    // The same with the user's home directory.
    static std::optional<std::string> signChallenge(std::string_view token,
                                                    std::string* error = nullptr);
    // home's .android/adbkey.pub without trailing tabs, line ends and blanks, plus one zero byte.
    static std::optional<std::string> publicKeyPayload(const std::string& home,
                                                       std::string* error = nullptr);
};

} // namespace driftwell::usb
