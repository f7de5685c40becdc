// The adb key pair in a temporary home: PEM forms, signing a token as a SHA-1 digest, the
// public key payload, and the texts of each failure.

#include "usb/adb_key_auth.h"

#include "simdevice/test_keys.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <string>

namespace driftwell::usb {
namespace {

using simdevice::testkeys::KeyPointer;

// Writes the key unencrypted in one of two PEM forms: the traditional PKCS#1 one ("BEGIN RSA
// PRIVATE KEY") or PKCS#8 ("BEGIN PRIVATE KEY"). The null cipher and password arguments are what
// leave it without encryption.
std::string pemOf(const KeyPointer& key, bool traditional) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    const int written =
        traditional
            ? PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0,
                                                   nullptr, nullptr)
            : PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(written, 1);
    char* data = nullptr;
    // data points into the BIO's own buffer, which is not null-terminated and goes away with the
    // BIO, so the text is copied by its length before returning.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// EVP_PKEY_verify takes data that is already hashed: setting SHA-1 names the digest inside the
// PKCS#1 padding and does not hash the token again. The result is compared with 1 because OpenSSL
// reports a mismatch as 0 and errors as other values, some of them negative. A failed setup step
// also gives false.
bool verifies(const KeyPointer& key, const std::string& token, const std::string& signature) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    return context && EVP_PKEY_verify_init(context.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
           EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) > 0 &&
           EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                           signature.size(), reinterpret_cast<const unsigned char*>(token.data()),
                           token.size()) == 1;
}

const std::string kToken = "0123456789abcdefghij"; // 20 bytes, like a device's token

TEST(ADBKeyAuthTest, SignsTheTokenAsADigestWithBothPEMForms) {
    for (const bool traditional : {false, true}) {
        SCOPED_TRACE(traditional ? "BEGIN RSA PRIVATE KEY" : "BEGIN PRIVATE KEY");
        support::TempDir home;
        const std::string pem = pemOf(simdevice::testkeys::firstKey(), traditional);
        // Makes sure the file really has the form under test; otherwise both rounds could pass on
        // the same form. Neither header text contains the other.
        EXPECT_NE(pem.find(traditional ? "BEGIN RSA PRIVATE KEY" : "BEGIN PRIVATE KEY"),
                  std::string::npos);
        home.writeFile(".android/adbkey", pem);
        std::string error;
        const auto signature = ADBKeyAuth::signChallenge(kToken, home.path(), &error);
        ASSERT_TRUE(signature) << error;
        // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
        EXPECT_EQ(signature->size(), 256u);
        EXPECT_TRUE(verifies(simdevice::testkeys::firstKey(), kToken, *signature));
        // The same as a host that signs the digest itself: no second hash.
        EXPECT_EQ(*signature,
                  simdevice::testkeys::signToken(simdevice::testkeys::firstKey(), kToken));
    }
}

TEST(ADBKeyAuthTest, ReadsTheKeyAgainForEveryToken) {
    support::TempDir home;
    home.writeFile(".android/adbkey", pemOf(simdevice::testkeys::firstKey(), false));
    const auto first = ADBKeyAuth::signChallenge(kToken, home.path());
    // Overwrites the same path with another key. If the first key were remembered, the second
    // signature would not verify against secondKey().
    home.writeFile(".android/adbkey", pemOf(simdevice::testkeys::secondKey(), false));
    const auto second = ADBKeyAuth::signChallenge(kToken, home.path());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(verifies(simdevice::testkeys::firstKey(), kToken, *first));
    EXPECT_TRUE(verifies(simdevice::testkeys::secondKey(), kToken, *second));
}

TEST(ADBKeyAuthTest, FailureTexts) {
    support::TempDir home;
    const std::string keyPath = home.filePath(".android/adbkey");
    std::string error;
    // The temporary home has no .android directory yet. The message names the file in its ~ form
    // and also by the full path that was tried.
    EXPECT_FALSE(ADBKeyAuth::signChallenge(kToken, home.path(), &error));
    EXPECT_EQ(error, "~/.android/adbkey not found at " + keyPath +
                         ". Run `adb devices` once with the device plugged in to create the key, "
                         "then accept the USB-debugging prompt.");

    home.writeFile(".android/adbkey", "this is not a key\n");
    EXPECT_FALSE(ADBKeyAuth::loadADBKeyAtPath(keyPath, &error));
    // The number after this prefix is the crypto library's own status and may vary, so the test
    // checks the text around it and only that the status is not 0.
    const std::string prefix = "SecItemImport failed (status=";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.substr(prefix.size(), 2), "0)") << "the library's status is not 0";
    EXPECT_NE(error.find("). adbkey at " + keyPath + " may be in an unrecognized format."),
              std::string::npos)
        << error;
    // The words searched for come from the file written above, so finding them would mean that key
    // material can end up in an error message.
    EXPECT_EQ(error.find("not a key"), std::string::npos) << "file contents are never shown";

    // A token that is not a SHA-1 digest long is refused by the signer.
    home.writeFile(".android/adbkey", pemOf(simdevice::testkeys::firstKey(), false));
    // The key file is valid by now, so loading succeeds and the failure comes from the signing
    // step: "short" has 5 bytes where a SHA-1 digest has 20.
    EXPECT_FALSE(ADBKeyAuth::signChallenge("short", home.path(), &error));
    EXPECT_EQ(error.rfind("SecKeyCreateSignature: ", 0), 0u) << error;
    // Some reason has to follow the prefix, whatever its wording.
    EXPECT_GT(error.size(), std::string("SecKeyCreateSignature: ").size());
    EXPECT_EQ(error.find("PRIVATE KEY"), std::string::npos);
}

// The payload is the content of the .pub file without trailing blanks, tabs and line ends,
// followed by one NUL byte.
TEST(ADBKeyAuthTest, PublicKeyPayloadTrimsOnlyBlanksAndLineEnds) {
    struct Case {
        const char* name;
        std::string file;
        std::string payload;
    };
    // Expected values are built with an explicit length because a plain literal would stop at the
    // NUL: "QUFBQQ== user@host" has 18 characters, 19 with the terminator. The form feed row rules
    // out trimming by the usual whitespace class, which includes it. A file of blanks alone still
    // succeeds and yields just the NUL.
    const Case cases[] = {
        {"CR LF", "QUFBQQ== user@host\r\n", std::string("QUFBQQ== user@host\0", 19)},
        {"blanks only", " \t\r\n \n", std::string("\0", 1)},
        {"form feed kept", "KEY\f", std::string("KEY\f\0", 5)},
        {"inner bytes kept", "A \tB\x01\n\t ", std::string("A \tB\x01\0", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir home;
        home.writeFile(".android/adbkey.pub", c.file);
        std::string error;
        const auto payload = ADBKeyAuth::publicKeyPayload(home.path(), &error);
        ASSERT_TRUE(payload) << error;
        EXPECT_EQ(*payload, c.payload);
    }
    // A missing file and one of zero bytes give the same error, unlike the file of blanks above.
    for (const bool exists : {false, true}) {
        support::TempDir home;
        if (exists) {
            home.writeFile(".android/adbkey.pub", "");
        }
        std::string error;
        EXPECT_FALSE(ADBKeyAuth::publicKeyPayload(home.path(), &error));
        EXPECT_EQ(error, "~/.android/adbkey.pub not found at " +
                             home.filePath(".android/adbkey.pub") +
                             ". Run `adb devices` once to regenerate the key pair.");
    }
}

// Checks against files written by the real tool instead of by pemOf(). It is skipped where adb is
// not installed, so the suite does not depend on it.
TEST(ADBKeyAuthTest, ReadsTheKeysTheAdbToolMakes) {
    if (!std::filesystem::exists("/usr/bin/adb")) {
        GTEST_SKIP() << "the adb tool is not installed";
    }
    support::TempDir home;
    // The directory is made first, so that keygen has a place to write the key pair.
    std::filesystem::create_directories(home.filePath(".android"));
    const auto made =
        support::runChild({"/usr/bin/adb", "keygen", home.filePath(".android/adbkey")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string error;
    ASSERT_TRUE(ADBKeyAuth::loadADBKeyAtPath(home.filePath(".android/adbkey"), &error)) << error;
    const auto signature = ADBKeyAuth::signChallenge(kToken, home.path(), &error);
    ASSERT_TRUE(signature) << error;
    EXPECT_EQ(signature->size(), 256u);
    const auto payload = ADBKeyAuth::publicKeyPayload(home.path(), &error);
    ASSERT_TRUE(payload) << error;
    // The terminator is added to a key made by the tool as well, and the blank inside the line
    // survives the trimming.
    EXPECT_EQ(payload->back(), '\0');
    EXPECT_NE(payload->find(' '), std::string::npos) << "the comment after the key is kept";
}

} // namespace
} // namespace driftwell::usb
