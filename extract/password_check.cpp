#include "password_check.h"

#include "archive_walk.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "pipeline/decryption.h"

bool checkEncryptionHeader() {
    if (!password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    if (readFile(archiveFile, header, ENCRYPTION_HEADER_SIZE) != int32_t(ENCRYPTION_HEADER_SIZE))
        showReadError(14);
    inputRemaining -= ENCRYPTION_HEADER_SIZE;
    initKeys(password);
    decryptBytes(header, ENCRYPTION_HEADER_SIZE);
    return header[ENCRYPTION_HEADER_SIZE - 1] ==
           encryptionCheckByte(dataDescriptorFlag, localHeader.dosTime, localHeader.crc32);
}
