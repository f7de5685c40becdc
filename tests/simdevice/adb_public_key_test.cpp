/*
 * Checks how an adb public key is encoded, parsed, used to verify signatures and read from key
 * files. The two base64 helpers go through OpenSSL, so the tests can look into the binary blob or
 * damage one field and wrap it up again. One key signs a token, and the parsed key must accept
 * that signature and refuse variations of it.
 */
#include "adb_public_key.h"

#include "support/temp_dir.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace driftwell::simdevice;
using namespace driftwell::simdevice::testkeys;

namespace {

const std::string kToken = "0123456789abcdefghij"; // 20 bytes, like a device's token

// Expects padded base64 whose length is a multiple of four. EVP_DecodeBlock counts padding as zero
// bytes, so these are cut off again: 700 characters ending in one '=' decode to 525 bytes, of
// which 524 are data.
std::string base64Decode(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::string base64Encode(const std::string& bytes) {
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For 524 bytes the
    // buffer is 701 long and is then cut to the 700 characters returned.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(ADBPublicKeyTest, EncodesTheAdbLayoutAndVerifiesTheHostsSignature) {
    const auto encoded = ADBPublicKey::encode(firstKey().get());
    ASSERT_TRUE(encoded);
    // 2048-bit key: word count 64, n0inv, 256 modulus bytes, 256 rr bytes, exponent.
    const std::string blob = base64Decode(*encoded);
    ASSERT_EQ(blob.size(), 524u);
    // Little-endian 64, and 64 words of 32 bits make 2048. The explicit length keeps the NUL
    // bytes, which would otherwise end the string early.
    EXPECT_EQ(blob.substr(0, 4), std::string("\x40\x00\x00\x00", 4));
    EXPECT_EQ(blob.substr(520, 4), std::string("\x01\x00\x01\x00", 4)); // 65537

    const auto key = ADBPublicKey::parse(*encoded + " user@host\n");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bits(), 2048);
    const std::string signature = signToken(firstKey(), kToken);
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_TRUE(key->verify(kToken, signature));

    std::string tampered = signature;
    tampered[100] ^= 0x01;
    EXPECT_FALSE(key->verify(kToken, tampered));
    // Still 20 bytes long, so the refusal comes from the changed last byte and not from the
    // length.
    EXPECT_FALSE(key->verify("0123456789abcdefghiX", signature));
    EXPECT_FALSE(key->verify(kToken, signToken(secondKey(), kToken)));
    EXPECT_FALSE(key->verify("short", signature));

    const auto other = ADBPublicKey::parse(*ADBPublicKey::encode(secondKey().get()));
    ASSERT_TRUE(other);
    EXPECT_NE(key->identity(), other->identity());
    EXPECT_EQ(key->identity(), ADBPublicKey::parse(*encoded)->identity());
}

TEST(ADBPublicKeyTest, RefusesTextThatIsNoConsistentKey) {
    const std::string blob = base64Decode(*ADBPublicKey::encode(firstKey().get()));
    // Flips one bit and encodes the blob again, so base64 and length stay valid and only the
    // chosen field is wrong. Offset 0 turns the word count 64 into 65; offset 8 + 256 + 10 lies in
    // rr, which starts at 264.
    auto corrupt = [&](std::size_t offset) {
        std::string copy = blob;
        copy[offset] ^= 0x01;
        return base64Encode(copy);
    };
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"not base64!", "not base64"},
        {base64Encode(blob.substr(0, 300)), "cut short"},
        {base64Encode(blob + "xyz"), "too long"},
        {corrupt(0), "word count"},
        {corrupt(4), "n0inv"},
        {corrupt(8 + 256 + 10), "rr"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ADBPublicKey::parse(c.text, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

TEST(ADBPublicKeyTest, ReadsKeyFilesAndNamesTheBadLine) {
    driftwell::support::TempDir dir;
    const std::string first = *ADBPublicKey::encode(firstKey().get());
    const std::string second = *ADBPublicKey::encode(secondKey().get());
    // The comment, the CRLF ending, the blank line and the indentation must neither fail nor count
    // as keys.
    const std::string good =
        dir.writeFile("keys", "# trusted hosts\n" + first + " a@b\r\n\n  " + second + " c@d\n");
    std::string error;
    const auto keys = ADBPublicKey::readFile(good, &error);
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_TRUE((*keys)[1].verify(kToken, signToken(secondKey(), kToken)));

    const std::string bad = dir.writeFile("bad", first + "\nrubbish\n");
    EXPECT_FALSE(ADBPublicKey::readFile(bad, &error));
    // Line numbers start at 1, and the valid first line does not save the file.
    EXPECT_NE(error.find("bad:2:"), std::string::npos) << error;
    EXPECT_FALSE(ADBPublicKey::readFile(dir.filePath("missing"), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

} // namespace
