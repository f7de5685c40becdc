/*
 * Converts RSA public keys between OpenSSL objects and the one-line base64 text adb uses, and
 * checks signatures with them. The decoded blob is little-endian: a count of 32-bit words, n0inv,
 * the modulus, R^2 mod n and the exponent. Parsing recomputes both Montgomery values from the
 * modulus before building a key, and encoding produces them the same way, so the two directions
 * must keep the same layout and the same R. Reading a key file applies the parser line by line.
 * Failures come back as an empty optional plus a reason, or as false from verification.
 */
#include "adb_public_key.h"

#include <fstream>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace driftwell::simdevice {

namespace {

constexpr std::size_t kMaxWords = 512; // 16384-bit keys

// The free function is a template argument, so each unique_ptr below needs no stored function
// pointer, and the early returns release whatever was built so far.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using BigNumContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// A null error means the caller wants no reason. The result is false whether or not a reason was
// stored.
bool fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return false;
}

// Built byte by byte, so neither host byte order nor alignment matters: 01 00 01 00 gives 65537.
// The casts come before the shifts because a byte shifted by 24 could overflow a signed int.
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void appendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Padded base64 comes in groups of four characters, so any other length, or empty text, is refused
// before decoding.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts three bytes for each group, padding included. 700 characters ending
    // in one '=' report 525 bytes, of which 524 are data; without this the exact size check in
    // parse would fail.
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

BigNum fromLittleEndian(const unsigned char* bytes, std::size_t length) {
    return BigNum(BN_lebin2bn(bytes, static_cast<int>(length), nullptr));
}

// 2^(2*bits) mod n, the Montgomery constant adb stores beside the modulus.
BigNum montgomeryRR(const BIGNUM* n, int bits, BN_CTX* context) {
    // Setting one bit in a fresh zero gives the power of two, which is then reduced in place. R is
    // 2^bits, so bits must be the full width of the stored words, not a shorter modulus length.
    BigNum rr(BN_new());
    if (!rr || !BN_set_bit(rr.get(), 2 * bits) || !BN_mod(rr.get(), rr.get(), n, context)) {
        return nullptr;
    }
    return rr;
}

} // namespace

std::optional<ADBPublicKey> ADBPublicKey::parse(std::string_view text, std::string* error) {
    // Trailing NULs and line ends go first, because the text may come from a C string or a file
    // line. Whatever follows the first inner blank is a comment and is ignored.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    const std::size_t blank = text.find_first_of(" \t");
    const std::string_view encoded = text.substr(0, blank);
    const auto blob = decodeBase64(encoded);
    if (!blob) {
        fail(error, "not base64");
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob->data());
    if (blob->size() < 12) {
        fail(error, "too short for a key");
        return std::nullopt;
    }
    const std::uint32_t words = readU32(bytes);
    // The exact size keeps all the reads below inside the blob: 64 words need 4 + 4 + 512 + 4 =
    // 524 bytes. The upper limit also keeps the bit count passed to montgomeryRR small enough for
    // an int.
    if (words == 0 || words > kMaxWords || blob->size() != 4 + 4 + 8 * std::size_t{words} + 4) {
        fail(error, "length does not match its word count");
        return std::nullopt;
    }
    const std::size_t modulusBytes = 4 * std::size_t{words};
    const std::uint32_t n0inv = readU32(bytes + 4);
    const unsigned char* modulus = bytes + 8;
    const unsigned char* rrBytes = modulus + modulusBytes;
    const std::uint32_t exponent = readU32(rrBytes + modulusBytes);

    const std::uint32_t n0 = readU32(modulus);
    // n0inv is minus the inverse of the lowest modulus word, so their product wraps to 2^32 - 1.
    // An even modulus cannot pass, since its product is even.
    if (static_cast<std::uint32_t>(n0 * n0inv) != 0xFFFFFFFFu) {
        fail(error, "n0inv does not match the modulus");
        return std::nullopt;
    }
    BigNumContext context(BN_CTX_new());
    BigNum n = fromLittleEndian(modulus, modulusBytes);
    BigNum rr = fromLittleEndian(rrBytes, modulusBytes);
    BigNum e(BN_new());
    if (!context || !n || !rr || !e || !BN_set_word(e.get(), exponent)) {
        fail(error, "out of memory");
        return std::nullopt;
    }
    const BigNum expectedRR = montgomeryRR(n.get(), static_cast<int>(words) * 32, context.get());
    if (!expectedRR || BN_cmp(expectedRR.get(), rr.get()) != 0) {
        fail(error, "R^2 mod n does not match the modulus");
        return std::nullopt;
    }

    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both must outlive
    // that call.
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        fail(error, "out of memory");
        return std::nullopt;
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    KeyContext keyContext(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !keyContext || EVP_PKEY_fromdata_init(keyContext.get()) <= 0 ||
        EVP_PKEY_fromdata(keyContext.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        fail(error, "not a usable RSA key");
        return std::nullopt;
    }
    ADBPublicKey result;
    result.key_.reset(key, EVP_PKEY_free);
    // Modulus bytes as stored, then the exponent: 260 bytes for 64 words. The derived values and
    // the comment stay out, so lines differing only in their comment give equal identities.
    result.identity_.assign(reinterpret_cast<const char*>(modulus), modulusBytes);
    appendU32(result.identity_, exponent);
    // Counted from the highest set bit, so this is less than 32 * words when the top word has
    // leading zeros.
    result.bits_ = BN_num_bits(n.get());
    return result;
}

std::optional<std::vector<ADBPublicKey>> ADBPublicKey::readFile(const std::string& path,
                                                                std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail(error, "cannot read " + path);
        return std::nullopt;
    }
    std::vector<ADBPublicKey> keys;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Counted before blank and '#' lines are skipped, so the number in an error matches the
        // line in the file.
        ++number;
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        std::string reason;
        auto key = parse(line, &reason);
        // One bad line rejects the whole file, and keys already read are dropped. A file with no
        // key lines yields an empty vector, not a failure.
        if (!key) {
            fail(error, path + ":" + std::to_string(number) + ": " + reason);
            return std::nullopt;
        }
        keys.push_back(std::move(*key));
    }
    return keys;
}

std::optional<std::string> ADBPublicKey::encode(const EVP_PKEY* key, std::string* error) {
    BIGNUM* rawN = nullptr;
    BIGNUM* rawE = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &rawN) <= 0 ||
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &rawE) <= 0) {
        // The getter allocates the numbers for the caller. If the exponent is what failed, the
        // modulus is already allocated; otherwise this frees null, which does nothing.
        BN_free(rawN);
        fail(error, "not an RSA key");
        return std::nullopt;
    }
    BigNum n(rawN);
    BigNum e(rawE);
    const int bits = BN_num_bits(n.get());
    // The format holds whole words and a one-word exponent. A 2048-bit modulus fits as 64 words,
    // while a 2047-bit one is refused.
    if (bits % 32 != 0 || bits / 32 > static_cast<int>(kMaxWords) || BN_num_bits(e.get()) > 32) {
        fail(error, "key size not representable");
        return std::nullopt;
    }
    const int words = bits / 32;
    BigNumContext context(BN_CTX_new());
    BigNum r32(BN_new());
    BigNum n0(BN_new());
    if (!context || !r32 || !n0 || !BN_set_bit(r32.get(), 32) ||
        !BN_nnmod(n0.get(), n.get(), r32.get(), context.get())) {
        fail(error, "out of memory");
        return std::nullopt;
    }
    // An inverse modulo 2^32 exists only for an odd number, so an even modulus gives null here.
    BigNum inverse(BN_mod_inverse(nullptr, n0.get(), r32.get(), context.get()));
    const BigNum rr = montgomeryRR(n.get(), bits, context.get());
    if (!inverse || !rr) {
        fail(error, "modulus is not odd");
        return std::nullopt;
    }
    // Negation modulo 2^32 gives the value parse checks. For a lowest word of 3 the inverse is
    // 0xAAAAAAAB and n0inv is 0x55555555; 3 * 0x55555555 is 0xFFFFFFFF.
    const auto n0inv =
        static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(BN_get_word(inverse.get())));

    std::string blob;
    appendU32(blob, static_cast<std::uint32_t>(words));
    appendU32(blob, n0inv);
    // One buffer serves both numbers. BN_bn2lebinpad fills its whole width with zeros above the
    // value, so no modulus bytes remain behind a shorter R^2.
    std::string wordsBytes(static_cast<std::size_t>(words) * 4, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(wordsBytes.data());
    BN_bn2lebinpad(n.get(), buffer, static_cast<int>(wordsBytes.size()));
    blob += wordsBytes;
    BN_bn2lebinpad(rr.get(), buffer, static_cast<int>(wordsBytes.size()));
    blob += wordsBytes;
    appendU32(blob, static_cast<std::uint32_t>(BN_get_word(e.get())));

    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. A 524-byte blob needs
    // 701 bytes here and leaves 700 characters after the resize.
    std::string text(4 * ((blob.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(blob.data()),
                                       static_cast<int>(blob.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool ADBPublicKey::verify(std::string_view digest, std::string_view signature) const {
    // The caller passes a finished 20-byte digest, the SHA-1 length; it is not hashed again here.
    // An object without a key verifies nothing.
    if (!key_ || digest.size() != 20) {
        return false;
    }
    KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) <= 0) {
        return false;
    }
    // EVP_PKEY_verify returns 0 for a mismatch and may return a negative value for an error, so
    // the result must be compared with 1 rather than tested for non-zero.
    return EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                           signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                           digest.size()) == 1;
}

} // namespace driftwell::simdevice
