#include "password_check.h"

#include "archive_walk.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/decryption.h"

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
