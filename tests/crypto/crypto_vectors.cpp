/*
 * Runs the platform layer's AES, HMAC-SHA1, PBKDF2-HMAC-SHA1 and SHA-256 against published
 * vectors. Each check decodes its expected hex into a fixed Bytes buffer, drives the platform
 * calls, and compares. checkCryptoVectors passes each verdict to the caller's callback and returns
 * the number of failures. The HMAC and SHA-256 checks feed their data both whole and in pieces of
 * up to three bytes, so the streaming path must reach the same digest.
 */
#include "crypto_vectors.h"

#include <string.h>

#include "platform/crypto.h"

namespace {

// Capacity of every Bytes value; hex stops decoding once this many bytes are filled.
const unsigned MAX_BYTES = 128;

// A fixed buffer plus its used length, returned by value so each vector table entry holds its own
// bytes.
struct Bytes {
    unsigned char data[MAX_BYTES];
    unsigned size;
};

// Decodes pairs of hex digits; an odd final digit is dropped. For example, "0c" gives 0 << 4 | 12
// = 12.
Bytes hex(const char* text) {
    Bytes b = {{0}, 0};
    for (; text[0] && text[1] && b.size < MAX_BYTES; text += 2) {
        // For letters, OR-ing 0x20 lowers the case, so 'A' and 'a' both map to 10.
        auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        b.data[b.size++] = (unsigned char)(digit(text[0]) << 4 | digit(text[1]));
    }
    return b;
}

// Makes count copies of value, such as the 20 bytes of 0x0b used as the key in RFC 2202 case 1.
Bytes repeated(unsigned char value, unsigned count) {
    Bytes b = {{0}, count};
    memset(b.data, value, count);
    return b;
}

// A size of 0 means strlen. Text with zero bytes inside must pass its size, as "pass\0word" does
// with 9.
Bytes text(const char* t, unsigned size = 0) {
    Bytes b = {{0}, size ? size : unsigned(strlen(t))};
    memcpy(b.data, t, b.size);
    return b;
}

// Compares only want.size bytes, so the output buffer may be longer than the expected value.
bool same(const unsigned char* got, const Bytes& want) {
    return memcmp(got, want.data, want.size) == 0;
}

struct AesVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};
// FIPS-197 appendix C.1 to C.3.
const AesVector AES_VECTORS[] = {
    {"AES-128 (FIPS-197 C.1)", "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192 (FIPS-197 C.2)", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256 (FIPS-197 C.3)", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Each block on its own, several in one call, as the counter mode uses it.
bool checkAes(const AesVector& v) {
    // The key's length (16, 24 or 32 bytes) comes from its hex string and is passed to aesSetKey
    // as is.
    Bytes key = hex(v.key), plain = hex(v.plain), cipher = hex(v.cipher);
    // Three copies of one plaintext block go through a single call. Every block must equal the
    // one-block ciphertext, so each block is encrypted on its own.
    unsigned char blocks[3 * 16];
    for (int i = 0; i < 3; i++)
        memcpy(blocks + 16 * i, plain.data, 16);
    if (!aesSetKey(key.data, key.size)) return false;
    aesEncryptBlocks(blocks, sizeof blocks);
    // Ends the key's use before the result is judged, so a failed comparison still leaves the
    // crypto state ended.
    endCrypto();
    for (int i = 0; i < 3; i++)
        if (!same(blocks + 16 * i, cipher)) return false;
    return true;
}

struct HmacVector {
    const char* name;
    Bytes key;
    Bytes data;
    const char* digest;
};

// Whole, and split at every third byte, as the input pump hands it over.
bool checkHmac(const HmacVector& v) {
    Bytes want = hex(v.digest);
    unsigned char whole[20], parts[20];
    // The state is started twice. The second pass feeds pieces of three bytes and then the
    // remainder; "Hi There" (8 bytes) goes in as 3, 3 and 2.
    if (!hmacSha1Start(v.key.data, v.key.size)) return false;
    hmacSha1Update(v.data.data, v.data.size);
    hmacSha1Finish(whole);
    if (!hmacSha1Start(v.key.data, v.key.size)) return false;
    for (unsigned at = 0; at < v.data.size; at += 3)
        hmacSha1Update(v.data.data + at, v.data.size - at < 3 ? v.data.size - at : 3);
    hmacSha1Finish(parts);
    return same(whole, want) && same(parts, want);
}

struct Pbkdf2Vector {
    const char* name;
    Bytes password;
    Bytes salt;
    unsigned iterations;
    const char* key;
};

bool checkPbkdf2(const Pbkdf2Vector& v) {
    Bytes want = hex(v.key);
    // The output length is taken from the expected key, for example 25 bytes for the vector whose
    // output spans two SHA-1 blocks.
    unsigned char key[MAX_BYTES];
    return deriveKeyPbkdf2Sha1(v.password.data, v.password.size, v.salt.data, v.salt.size,
                               v.iterations, key, want.size) &&
           same(key, want);
}

struct Sha256Vector {
    const char* name;
    Bytes data;
    unsigned times; // the data given this many times, one part each
    const char* digest;
};

// Whole parts, and the first part split at every third byte.
bool checkSha256(const Sha256Vector& v) {
    Bytes want = hex(v.digest);
    unsigned char whole[32], parts[32];
    if (!sha256Start()) return false;
    // The whole pass gives the data times times; for the long vector, 100 bytes × 10000 =
    // 1,000,000.
    for (unsigned k = 0; k < v.times; k++)
        sha256Update(v.data.data, v.data.size);
    sha256Finish(whole);
    if (!sha256Start()) return false;
    // Only the first copy is split into three-byte pieces. With empty data this loop does nothing,
    // and the digest comes from start and finish alone.
    for (unsigned at = 0; at < v.data.size; at += 3)
        sha256Update(v.data.data + at, v.data.size - at < 3 ? v.data.size - at : 3);
    // Starts at 1 because the first copy was already fed in pieces.
    for (unsigned k = 1; k < v.times; k++)
        sha256Update(v.data.data, v.data.size);
    sha256Finish(parts);
    return same(whole, want) && same(parts, want);
}

} // namespace

int checkCryptoVectors(void (*report)(const char* name, bool passed)) {
    int failures = 0;
    // Each vector goes through note, which reports it and counts it as a failure when it did not
    // pass.
    auto note = [&](const char* name, bool passed) {
        report(name, passed);
        failures += !passed;
    };
    for (const AesVector& v : AES_VECTORS)
        note(v.name, checkAes(v));

    // RFC 2202 section 3, cases 1, 2, 3, 6 and 7 (6 and 7: a key longer than the block).
    const HmacVector hmacVectors[] = {
        {"HMAC-SHA1 (RFC 2202 case 1)", repeated(0x0b, 20), text("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"HMAC-SHA1 (RFC 2202 case 2)", text("Jefe"), text("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"HMAC-SHA1 (RFC 2202 case 3)", repeated(0xaa, 20), repeated(0xdd, 50),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"HMAC-SHA1 (RFC 2202 case 6)", repeated(0xaa, 80),
         text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"HMAC-SHA1 (RFC 2202 case 7)", repeated(0xaa, 80),
         text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const HmacVector& v : hmacVectors)
        note(v.name, checkHmac(v));

    // RFC 6070; the output of 25 bytes spans two SHA-1 blocks. RFC 3962 appendix B:
    // passwords of a block and longer (hashed into the HMAC key first).
    const Pbkdf2Vector pbkdf2Vectors[] = {
        {"PBKDF2-HMAC-SHA1 (RFC 6070, 1 iteration)", text("password"), text("salt"), 1,
         "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"PBKDF2-HMAC-SHA1 (RFC 6070, 2 iterations)", text("password"), text("salt"), 2,
         "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"PBKDF2-HMAC-SHA1 (RFC 6070, 4096 iterations)", text("password"), text("salt"), 4096,
         "4b007901b765489abead49d926f721d065a429c1"},
        {"PBKDF2-HMAC-SHA1 (RFC 6070, 25 bytes)", text("passwordPASSWORDpassword"),
         text("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"PBKDF2-HMAC-SHA1 (RFC 6070, zero bytes)", text("pass\0word", 9), text("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {"PBKDF2-HMAC-SHA1 (RFC 3962, password of one block)", repeated('X', 64),
         text("pass phrase equals block size"), 1200,
         "139c30c0966bc32ba55fdbf212530ac9c5ec59f1a452f5cc9ad940fea0598ed1"},
        {"PBKDF2-HMAC-SHA1 (RFC 3962, password longer than a block)", repeated('X', 65),
         text("pass phrase exceeds block size"), 1200,
         "9ccad6d468770cd51b10e6a68721be611a8b4d282601db3b36be9246915ec82a"},
    };
    for (const Pbkdf2Vector& v : pbkdf2Vectors)
        note(v.name, checkPbkdf2(v));

    // FIPS 180-2 appendix B: one block, two blocks, and a million bytes in parts.
    const Sha256Vector sha256Vectors[] = {
        {"SHA-256 (empty)", text(""), 1,
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA-256 (FIPS 180-2 B.1)", text("abc"), 1,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA-256 (FIPS 180-2 B.2)",
         text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA-256 (FIPS 180-2 B.3, a million bytes)", repeated('a', 100), 10000,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Sha256Vector& v : sha256Vectors)
        note(v.name, checkSha256(v));
    return failures;
}
