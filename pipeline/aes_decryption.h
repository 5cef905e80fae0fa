// AES entries (compression method 99, extra field 0x9901): a salt and a 2-byte
// password verifier in front of the data, keys from PBKDF2-HMAC-SHA1 with 1,000
// iterations, the data in counter mode (a little-endian block counter from 1),
// and after it 10 bytes of HMAC-SHA1 over the encrypted data. The input pump runs
// every chunk of an AES entry through aesDecryptBytes while aesActive is set.
#pragma once

#include <stdint.h>

const uint16_t AES_METHOD = 99;
const uint16_t AES_EXTRA_FIELD = 0x9901;
const uint32_t AES_VERIFIER_SIZE = 2;
const uint32_t AES_CODE_SIZE = 10;
const uint32_t AES_MAX_SALT_SIZE = 16;

#pragma pack(push, 1)
struct AesField {
    uint16_t vendorVersion; // 1 (CRC checked too) or 2 (CRC 0); 0: the entry has no field
    uint8_t vendorId[2];    // "AE"
    uint8_t strength;       // 1, 2, 3: AES-128, -192, -256
    uint16_t method;        // the real compression method of the data
};
#pragma pack(pop)
static_assert(sizeof(AesField) == 7, "the AES extra field holds 7 bytes");

extern AesField aesField; // the current entry's field; written by the walk
extern int aesActive;     // set while the pump decrypts the current entry as AES

// True when aesField is one this reader knows: version 1 or 2, "AE", strength 1-3.
bool aesFieldKnown();
// Salt bytes of a known field's strength: 8, 12 or 16.
uint32_t aesSaltSize();

enum AesStart { AES_STARTED, AES_WRONG_PASSWORD, AES_UNAVAILABLE };
// Derives the entry's keys from password and the salt and verifier read in front
// of the data; on AES_STARTED the stage is active.
AesStart startAesEntry(const char* password, const uint8_t* saltAndVerifier);
// Authenticates, then decrypts, count bytes of the entry's data in place.
void aesDecryptBytes(uint8_t* bytes, uint32_t count);
// Authenticates count bytes of the entry's data without decrypting them.
void aesAuthenticateBytes(const uint8_t* bytes, uint32_t count);
// Ends the stage: true when code is the authentication code of all the data.
bool endAesEntry(const uint8_t* code);
// Ends the stage without a verdict (a run that unwinds).
void dropAesEntry();

// The same format written, for the builder: aesField's strength and the salt in
// front of saltAndVerifier give the keys, and the verifier is written after the
// salt; false when the system can't. Then the data in order, then the code.
bool startAesEncryption(const char* password, uint8_t* saltAndVerifier);
void aesEncryptBytes(uint8_t* bytes, uint32_t count);
void endAesEncryption(uint8_t* code);
