// The key stream is made a buffer at a time: the counter blocks for up to 2048
// bytes are written out and encrypted in one call, so that the system's AES sees
// whole runs of blocks. A chunk that ends inside a block (the last one, or one cut
// by a volume change) leaves the rest of that block's stream for the next chunk.
#include "aes_decryption.h"

#include "platform/crypto.h"

AesField aesField;
int aesActive;

const uint32_t KEY_STREAM_SIZE = 2048;
const uint32_t PBKDF2_ITERATIONS = 1000;
const uint32_t AES_MAX_KEY_SIZE = 32;

static uint8_t keyStream[KEY_STREAM_SIZE]; // encrypted counter blocks
static uint32_t streamUsed;                // bytes of keyStream already XORed
static uint32_t streamFill;                // bytes of keyStream made
static uint64_t blockCounter;              // the next counter block's value

bool aesFieldKnown() {
    return (aesField.vendorVersion == 1 || aesField.vendorVersion == 2) &&
           aesField.vendorId[0] == 'A' && aesField.vendorId[1] == 'E' && aesField.strength >= 1 &&
           aesField.strength <= 3;
}

uint32_t aesSaltSize() {
    return 4 + 4 * uint32_t(aesField.strength);
}

// Derives the keys from password and salt, takes the AES and HMAC keys and
// resets the counter; verifier receives the password verifier. False when the
// system can't.
static bool startKeys(const char* password, const uint8_t* salt, uint8_t* verifier) {
    uint32_t saltSize = aesSaltSize(), keySize = 2 * saltSize;
    uint8_t keys[2 * AES_MAX_KEY_SIZE + AES_VERIFIER_SIZE] = {};
    uint32_t passwordLength = 0;
    while (password[passwordLength])
        passwordLength++;
    bool started =
        deriveKeyPbkdf2Sha1(reinterpret_cast<const uint8_t*>(password), passwordLength, salt,
                            saltSize, PBKDF2_ITERATIONS, keys, 2 * keySize + AES_VERIFIER_SIZE) &&
        aesSetKey(keys, keySize) && hmacSha1Start(keys + keySize, keySize);
    verifier[0] = keys[2 * keySize];
    verifier[1] = keys[2 * keySize + 1];
    for (uint32_t i = 0; i < sizeof keys; i++)
        keys[i] = 0;
    streamUsed = streamFill = 0;
    blockCounter = 1;
    return started;
}

AesStart startAesEntry(const char* password, const uint8_t* saltAndVerifier) {
    uint32_t saltSize = aesSaltSize();
    uint8_t verifier[AES_VERIFIER_SIZE];
    AesStart verdict = AES_UNAVAILABLE;
    if (startKeys(password, saltAndVerifier, verifier))
        verdict =
            verifier[0] == saltAndVerifier[saltSize] && verifier[1] == saltAndVerifier[saltSize + 1]
                ? AES_STARTED
                : AES_WRONG_PASSWORD;
    aesActive = verdict == AES_STARTED;
    if (!aesActive) endCrypto();
    return verdict;
}

bool startAesEncryption(const char* password, uint8_t* saltAndVerifier) {
    return startKeys(password, saltAndVerifier, saltAndVerifier + aesSaltSize());
}

static void makeKeyStream(uint32_t wanted) {
    uint32_t size = (wanted + AES_BLOCK_SIZE - 1) & ~(AES_BLOCK_SIZE - 1);
    if (size > KEY_STREAM_SIZE) size = KEY_STREAM_SIZE;
    for (uint32_t at = 0; at < size; at += AES_BLOCK_SIZE) {
        uint64_t value = blockCounter++;
        for (uint32_t i = 0; i < 8; i++) {
            keyStream[at + i] = uint8_t(value >> (8 * i));
            keyStream[at + 8 + i] = 0;
        }
    }
    aesEncryptBlocks(keyStream, size);
    streamUsed = 0;
    streamFill = size;
}

static void applyKeyStream(uint8_t* bytes, uint32_t count) {
    while (count) {
        if (streamUsed == streamFill) makeKeyStream(count);
        uint32_t part = streamFill - streamUsed;
        if (part > count) part = count;
        const uint8_t* stream = keyStream + streamUsed;
        for (uint32_t i = 0; i < part; i++)
            bytes[i] ^= stream[i];
        bytes += part;
        count -= part;
        streamUsed += part;
    }
}

void aesDecryptBytes(uint8_t* bytes, uint32_t count) {
    hmacSha1Update(bytes, count);
    applyKeyStream(bytes, count);
}

void aesAuthenticateBytes(const uint8_t* bytes, uint32_t count) {
    hmacSha1Update(bytes, count);
}

void aesEncryptBytes(uint8_t* bytes, uint32_t count) {
    applyKeyStream(bytes, count);
    hmacSha1Update(bytes, count);
}

void endAesEncryption(uint8_t* code) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    hmacSha1Finish(digest);
    endCrypto();
    for (uint32_t i = 0; i < AES_CODE_SIZE; i++)
        code[i] = digest[i];
}

bool endAesEntry(const uint8_t* code) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    hmacSha1Finish(digest);
    dropAesEntry();
    uint8_t difference = 0;
    for (uint32_t i = 0; i < AES_CODE_SIZE; i++)
        difference |= uint8_t(digest[i] ^ code[i]);
    return difference == 0;
}

void dropAesEntry() {
    aesActive = 0;
    endCrypto();
}
