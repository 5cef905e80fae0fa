// The key schedule runs on the shared CRC table (crcStep); there is no table of
// its own. The input pump decrypts an entry's data chunk by chunk, continuing the
// key stream that the encryption header check leaves behind.
#include "decryption.h"

#include "crc32.h"

uint32_t key0, key1, key2; // advanced by every plain byte of the current entry
char* password;            // written by the password prompt or the password file
int passwordUtf8;          // written with password: 1 from a UTF-8 file, 0 from the prompt

void updateKeys(uint8_t plain) {
    key0 = crcStep(key0, plain);
    key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
    key2 = crcStep(key2, uint8_t(key1 >> 24));
}

void initKeys(const char* text) {
    key0 = 0x12345678;
    key1 = 0x23456789;
    key2 = 0x34567890;
    for (const char* p = text; *p; p++) updateKeys(uint8_t(*p));
}

void decryptBytes(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        bytes[i] ^= decryptByte();
        updateKeys(bytes[i]);
    }
}
