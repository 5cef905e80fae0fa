// The cryptography of the native build, from libcrypto: AES through its ECB
// cipher without padding (the counter mode above it feeds whole blocks), HMAC
// through EVP_MAC, PBKDF2 through its own call.
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

static EVP_CIPHER_CTX* aesContext; // the AES key set last; null when none
static EVP_MAC* hmacMethod;        // fetched once, kept for the process
static EVP_MAC_CTX* hmacContext;   // the HMAC in progress; null when none

bool deriveKeyPbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                         uint32_t saltLength, uint32_t iterations, uint8_t* key, uint32_t length) {
    return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password), int(passwordLength),
                                  salt, int(saltLength), int(iterations), int(length), key) == 1;
}

bool aesSetKey(const uint8_t* key, uint32_t length) {
    const EVP_CIPHER* cipher = length == 16   ? EVP_aes_128_ecb()
                               : length == 24 ? EVP_aes_192_ecb()
                               : length == 32 ? EVP_aes_256_ecb()
                                              : nullptr;
    if (!cipher) return false;
    if (!aesContext) aesContext = EVP_CIPHER_CTX_new();
    if (!aesContext || EVP_EncryptInit_ex(aesContext, cipher, nullptr, key, nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(aesContext, 0);
    return true;
}

void aesEncryptBlocks(uint8_t* blocks, uint32_t count) {
    int written = 0;
    EVP_EncryptUpdate(aesContext, blocks, &written, blocks, int(count));
}

bool hmacSha1Start(const uint8_t* key, uint32_t length) {
    if (!hmacMethod) hmacMethod = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmacMethod) return false;
    EVP_MAC_CTX_free(hmacContext);
    hmacContext = EVP_MAC_CTX_new(hmacMethod);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return hmacContext && EVP_MAC_init(hmacContext, key, length, params) == 1;
}

void hmacSha1Update(const uint8_t* bytes, uint32_t count) {
    EVP_MAC_update(hmacContext, bytes, count);
}

void hmacSha1Finish(uint8_t* digest) {
    size_t written = 0;
    EVP_MAC_final(hmacContext, digest, &written, SHA1_DIGEST_SIZE);
    EVP_MAC_CTX_free(hmacContext);
    hmacContext = nullptr;
}

void endCrypto() {
    EVP_CIPHER_CTX_free(aesContext);
    aesContext = nullptr;
    EVP_MAC_CTX_free(hmacContext);
    hmacContext = nullptr;
}
