// The cryptography of the native build, from Nettle: its AES (with the
// processor's AES instructions where there are any), HMAC-SHA1, PBKDF2 and
// SHA-256. Its PBKDF2 runs in place, a few hundred microseconds for an entry's 1,000
// iterations; libcrypto's took several times that, in allocations.
#include "platform/crypto.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <string.h>

static union {
    aes128_ctx aes128;
    aes192_ctx aes192;
    aes256_ctx aes256;
} aesContext;                     // the AES key set last
static uint32_t aesKeySize;       // its size in bytes; 0 when none
static hmac_sha1_ctx hmacContext; // the HMAC in progress
static sha256_ctx shaContext;     // the SHA-256 in progress

bool deriveKeyPbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                         uint32_t saltLength, uint32_t iterations, uint8_t* key, uint32_t length) {
    if (iterations == 0 || length == 0) return false;
    pbkdf2_hmac_sha1(passwordLength, password, iterations, saltLength, salt, length, key);
    return true;
}

bool aesSetKey(const uint8_t* key, uint32_t length) {
    aesKeySize = length;
    if (length == 16)
        aes128_set_encrypt_key(&aesContext.aes128, key);
    else if (length == 24)
        aes192_set_encrypt_key(&aesContext.aes192, key);
    else if (length == 32)
        aes256_set_encrypt_key(&aesContext.aes256, key);
    else
        aesKeySize = 0;
    return aesKeySize != 0;
}

void aesEncryptBlocks(uint8_t* blocks, uint32_t count) {
    if (aesKeySize == 16)
        aes128_encrypt(&aesContext.aes128, count, blocks, blocks);
    else if (aesKeySize == 24)
        aes192_encrypt(&aesContext.aes192, count, blocks, blocks);
    else if (aesKeySize == 32)
        aes256_encrypt(&aesContext.aes256, count, blocks, blocks);
}

bool hmacSha1Start(const uint8_t* key, uint32_t length) {
    hmac_sha1_set_key(&hmacContext, length, key);
    return true;
}

void hmacSha1Update(const uint8_t* bytes, uint32_t count) {
    hmac_sha1_update(&hmacContext, count, bytes);
}

void hmacSha1Finish(uint8_t* digest) {
    hmac_sha1_digest(&hmacContext, SHA1_DIGEST_SIZE, digest);
    memset(&hmacContext, 0, sizeof hmacContext);
}

bool sha256Start() {
    sha256_init(&shaContext);
    return true;
}

void sha256Update(const uint8_t* bytes, uint32_t count) { sha256_update(&shaContext, count, bytes); }

void sha256Finish(uint8_t* digest) { sha256_digest(&shaContext, SHA256_DIGEST_SIZE, digest); }

void endCrypto() {
    memset(&aesContext, 0, sizeof aesContext);
    memset(&hmacContext, 0, sizeof hmacContext);
    memset(&shaContext, 0, sizeof shaContext);
    aesKeySize = 0;
}
