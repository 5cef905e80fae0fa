// The stub's cryptography, from CryptoAPI in ADVAPI32 (the AES provider that
// Windows has had since XP SP3, and Wine): AES as ECB with no final block, so
// that nothing is padded; HMAC as CALG_HMAC over a key imported as an HMAC key.
// CryptoAPI has no PBKDF2: CNG's is taken where there is one (bcrypt.dll,
// Windows 7 and later, loaded from the system folder), since an entry's 1,000
// iterations cost thousands of CryptoAPI calls; elsewhere it is put together from
// CryptoAPI's HMAC-SHA1 the way RFC 2898 defines it. SHA-256 is CALG_SHA_256 of
// the same provider. The provider is acquired at first use and kept.
#include <windows.h>

#include "platform/crypto.h"
#include "win32_state.h"

static HCRYPTPROV provider; // the AES provider; 0 until first use
static HCRYPTKEY aesKey;    // the AES key set last; 0 when none
static HCRYPTKEY hmacKey;   // the key of the HMAC in progress; 0 when none
static HCRYPTHASH hmacHash; // the HMAC in progress; 0 when none
static HCRYPTHASH shaHash;  // the SHA-256 in progress; 0 when none

typedef LONG(WINAPI* OpenAlgorithmProc)(void** algorithm, LPCWSTR name, LPCWSTR implementation,
                                        ULONG flags);
typedef LONG(WINAPI* DerivePbkdf2Proc)(void* prf, UCHAR* password, ULONG passwordLength,
                                       UCHAR* salt, ULONG saltLength, ULONGLONG iterations,
                                       UCHAR* key, ULONG keyLength, ULONG flags);
int cngPbkdf2Wanted = 1;            // cleared by the vectors test, to check the composition
static int cngLooked;               // loadCngPbkdf2 ran
static void* cngHmacSha1;           // CNG's HMAC-SHA1 algorithm; null where there is none
static DerivePbkdf2Proc cngPbkdf2;  // BCryptDeriveKeyPBKDF2

const uint32_t HMAC_BLOCK_SIZE = 64;
const ULONG CNG_HMAC_FLAG = 0x8; // BCRYPT_ALG_HANDLE_HMAC_FLAG

struct KeyBlob {
    BLOBHEADER header;
    DWORD size;
    BYTE key[HMAC_BLOCK_SIZE];
};

static bool acquireProvider() {
    return provider ||
           CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
}

// A plain-text key blob; an HMAC key travels as an RC2 key marked for HMAC, of
// any length up to the hash's block (RFC 2104 hashes longer keys first).
static bool importKey(ALG_ID algorithm, const uint8_t* key, uint32_t length, DWORD flags,
                      HCRYPTKEY* out) {
    KeyBlob blob;
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.reserved = 0;
    blob.header.aiKeyAlg = algorithm;
    blob.size = length;
    for (uint32_t i = 0; i < length; i++)
        blob.key[i] = key[i];
    bool imported = CryptImportKey(provider, reinterpret_cast<BYTE*>(&blob),
                                   sizeof blob.header + sizeof blob.size + length, 0, flags, out);
    SecureZeroMemory(&blob, sizeof blob);
    return imported;
}

static void destroyKey(HCRYPTKEY* key) {
    if (*key) CryptDestroyKey(*key);
    *key = 0;
}

static void destroyHash(HCRYPTHASH* hash) {
    if (*hash) CryptDestroyHash(*hash);
    *hash = 0;
}

bool aesSetKey(const uint8_t* key, uint32_t length) {
    destroyKey(&aesKey);
    if (length != 16 && length != 24 && length != 32) return false;
    if (!acquireProvider()) return false;
    ALG_ID algorithm = CALG_AES_128 + (length - 16) / 8;
    DWORD mode = CRYPT_MODE_ECB;
    if (!importKey(algorithm, key, length, 0, &aesKey)) return false;
    return CryptSetKeyParam(aesKey, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0);
}

void aesEncryptBlocks(uint8_t* blocks, uint32_t count) {
    DWORD length = count;
    CryptEncrypt(aesKey, 0, FALSE, 0, blocks, &length, count);
}

// A new hash over hmacKey.
static bool startHash() {
    HMAC_INFO info = {CALG_SHA1, nullptr, 0, nullptr, 0};
    return CryptCreateHash(provider, CALG_HMAC, hmacKey, 0, &hmacHash) &&
           CryptSetHashParam(hmacHash, HP_HMAC_INFO, reinterpret_cast<BYTE*>(&info), 0);
}

static void finishHash(uint8_t* digest) {
    DWORD length = SHA1_DIGEST_SIZE;
    CryptGetHashParam(hmacHash, HP_HASHVAL, digest, &length, 0);
    destroyHash(&hmacHash);
}

// A key longer than the hash's block is replaced by its SHA-1 digest.
static bool takeHmacKey(const uint8_t* key, uint32_t length) {
    destroyHash(&hmacHash);
    destroyKey(&hmacKey);
    if (!acquireProvider()) return false;
    uint8_t digest[SHA1_DIGEST_SIZE];
    if (length > HMAC_BLOCK_SIZE) {
        HCRYPTHASH hash;
        DWORD size = SHA1_DIGEST_SIZE;
        if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) return false;
        bool hashed = CryptHashData(hash, key, length, 0) &&
                      CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
        CryptDestroyHash(hash);
        if (!hashed) return false;
        key = digest;
        length = SHA1_DIGEST_SIZE;
    }
    return importKey(CALG_RC2, key, length, CRYPT_IPSEC_HMAC_KEY, &hmacKey);
}

bool hmacSha1Start(const uint8_t* key, uint32_t length) {
    return takeHmacKey(key, length) && startHash();
}

void hmacSha1Update(const uint8_t* bytes, uint32_t count) {
    CryptHashData(hmacHash, bytes, count, 0);
}

void hmacSha1Finish(uint8_t* digest) {
    finishHash(digest);
    destroyKey(&hmacKey);
}

static bool hmacOnce(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                     uint32_t secondLength, uint8_t* digest) {
    if (!startHash()) return false;
    bool hashed = CryptHashData(hmacHash, first, firstLength, 0) &&
                  (!secondLength || CryptHashData(hmacHash, second, secondLength, 0));
    finishHash(digest);
    return hashed;
}

static bool loadCngPbkdf2() {
    if (!cngPbkdf2Wanted) return false;
    if (!cngLooked) {
        cngLooked = 1;
        HMODULE library = loadSystemLibrary("bcrypt.dll");
        if (!library) return false;
        OpenAlgorithmProc open = reinterpret_cast<OpenAlgorithmProc>(
            reinterpret_cast<void*>(GetProcAddress(library, "BCryptOpenAlgorithmProvider")));
        cngPbkdf2 = reinterpret_cast<DerivePbkdf2Proc>(
            reinterpret_cast<void*>(GetProcAddress(library, "BCryptDeriveKeyPBKDF2")));
        if (!open || !cngPbkdf2 || open(&cngHmacSha1, L"SHA1", nullptr, CNG_HMAC_FLAG) != 0)
            cngHmacSha1 = nullptr;
    }
    return cngHmacSha1 != nullptr;
}

bool deriveKeyPbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                         uint32_t saltLength, uint32_t iterations, uint8_t* key, uint32_t length) {
    uint8_t none = 0;
    if (loadCngPbkdf2() &&
        cngPbkdf2(cngHmacSha1, const_cast<UCHAR*>(passwordLength ? password : &none),
                  passwordLength, const_cast<UCHAR*>(saltLength ? salt : &none), saltLength,
                  iterations, key, length, 0) == 0)
        return true;
    if (!takeHmacKey(password, passwordLength)) return false;
    bool derived = true;
    for (uint32_t block = 1; length && derived; block++) {
        uint8_t index[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
                            uint8_t(block)};
        uint8_t u[SHA1_DIGEST_SIZE], t[SHA1_DIGEST_SIZE];
        derived = hmacOnce(salt, saltLength, index, sizeof index, u);
        for (uint32_t i = 0; i < SHA1_DIGEST_SIZE; i++)
            t[i] = u[i];
        for (uint32_t round = 1; round < iterations && derived; round++) {
            derived = hmacOnce(u, SHA1_DIGEST_SIZE, nullptr, 0, u);
            for (uint32_t i = 0; i < SHA1_DIGEST_SIZE; i++)
                t[i] ^= u[i];
        }
        uint32_t part = length < SHA1_DIGEST_SIZE ? length : SHA1_DIGEST_SIZE;
        for (uint32_t i = 0; i < part; i++)
            *key++ = t[i];
        length -= part;
    }
    destroyKey(&hmacKey);
    return derived;
}

bool sha256Start() {
    destroyHash(&shaHash);
    return acquireProvider() && CryptCreateHash(provider, CALG_SHA_256, 0, 0, &shaHash);
}

void sha256Update(const uint8_t* bytes, uint32_t count) { CryptHashData(shaHash, bytes, count, 0); }

void sha256Finish(uint8_t* digest) {
    DWORD length = SHA256_DIGEST_SIZE;
    CryptGetHashParam(shaHash, HP_HASHVAL, digest, &length, 0);
    destroyHash(&shaHash);
}

void endCrypto() {
    destroyHash(&hmacHash);
    destroyHash(&shaHash);
    destroyKey(&hmacKey);
    destroyKey(&aesKey);
}
