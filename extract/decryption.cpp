// The key schedule runs on the shared CRC table (crcStep); there is no table of
// its own. The data after the 12-byte header is decrypted by the input pump, which
// continues the key stream that checkEncryptionHeader leaves behind.
#include "decryption.h"

#include "abort.h"
#include "archive_input.h"
#include "archive_walk.h"
#include "inflate/crc32.h"

uint32_t key0, key1, key2; // advanced by every plain byte of the current entry
char* password;            // written only by the password prompt

const uint32_t ENCRYPTION_HEADER_SIZE = 12;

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

// The check byte is the high byte of the CRC, or of the time when the CRC was
// not known yet as the header was written (data descriptor entries).
bool checkEncryptionHeader() {
    if (!password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    if (readFile(archiveFile, header, ENCRYPTION_HEADER_SIZE) != int32_t(ENCRYPTION_HEADER_SIZE))
        showReadError(14);
    inputRemaining -= ENCRYPTION_HEADER_SIZE;
    initKeys(password);
    decryptBytes(header, ENCRYPTION_HEADER_SIZE);
    uint8_t check = dataDescriptorFlag ? uint8_t(localHeader.dosTime >> 8)
                                       : uint8_t(localHeader.crc32 >> 24);
    return header[ENCRYPTION_HEADER_SIZE - 1] == check;
}
