// Traditional PKWARE decryption: three keys advanced by every plain byte. The
// 12-byte header in front of each encrypted entry's data is checked by the walk
// (extract/password_check.h); the input pump decrypts the data that follows.
#pragma once

#include <stdint.h>

extern uint32_t key0, key1, key2;
extern char* password; // what the user typed, or null

const uint32_t ENCRYPTION_HEADER_SIZE = 12;

void initKeys(const char* text);
void updateKeys(uint8_t plain);
inline uint8_t decryptByte() {
    uint32_t t = (key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}
// Decrypts in place, in order, advancing the keys.
void decryptBytes(uint8_t* bytes, uint32_t count);
