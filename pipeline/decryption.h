// Traditional PKWARE decryption: three keys advanced by every plain byte. The
// 12-byte header in front of each encrypted entry's data is checked by the walk
// (extract/password_check.h); the input pump decrypts the data that follows.
#pragma once

#include <stdint.h>

extern uint32_t key0, key1, key2;
extern char* password;   // what the user typed, or a password file's first line, or null
extern int passwordUtf8; // password is UTF-8 text, else in the ANSI code page

// The longest password in bytes (a password file's; the dialog takes 254 characters).
const uint32_t LONGEST_PASSWORD = 1023;

const uint32_t ENCRYPTION_HEADER_SIZE = 12;

void initKeys(const char* text);
void updateKeys(uint8_t plain);
inline uint8_t decryptByte() {
    uint32_t t = (key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}
// The last byte of an entry's decrypted 12-byte header: the high byte of its CRC,
// or of its time when the CRC was not known yet as the header was written (entries
// with a data descriptor).
inline uint8_t encryptionCheckByte(bool dataDescriptor, uint16_t dosTime, uint32_t crc) {
    return dataDescriptor ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
}
// Decrypts in place, in order, advancing the keys.
void decryptBytes(uint8_t* bytes, uint32_t count);
