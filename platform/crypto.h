// Cryptography from the system, never our own: AES block encryption, HMAC-SHA1
// over data given in parts, PBKDF2 with HMAC-SHA1, and SHA-256 over data given in
// parts. platform/win32 uses Windows' CryptoAPI, platform/posix Nettle. One AES
// key, one HMAC and one SHA-256 at a time; the modes built on them (counter mode)
// live in the pipeline.
#pragma once

#include <stdint.h>

const uint32_t AES_BLOCK_SIZE = 16;
const uint32_t SHA1_DIGEST_SIZE = 20;
const uint32_t SHA256_DIGEST_SIZE = 32;

// PBKDF2-HMAC-SHA1 of password and salt into length bytes of key; false when
// the system can't.
bool deriveKeyPbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                         uint32_t saltLength, uint32_t iterations, uint8_t* key, uint32_t length);
// Takes an AES key of 16, 24 or 32 bytes; false when the system has no AES.
bool aesSetKey(const uint8_t* key, uint32_t length);
// Encrypts count bytes, whole blocks, in place, each block on its own.
void aesEncryptBlocks(uint8_t* blocks, uint32_t count);
// Starts an HMAC-SHA1 with key; false when the system can't.
bool hmacSha1Start(const uint8_t* key, uint32_t length);
void hmacSha1Update(const uint8_t* bytes, uint32_t count);
// The digest of everything given since hmacSha1Start; the HMAC is then over.
void hmacSha1Finish(uint8_t* digest);
// Starts a SHA-256; false when the system can't.
bool sha256Start();
void sha256Update(const uint8_t* bytes, uint32_t count);
// The digest of everything given since sha256Start; the hash is then over.
void sha256Finish(uint8_t* digest);
// Lets go of the AES key and of an HMAC or a SHA-256 not finished.
void endCrypto();
