#include "password_check.h"

#include "archive_walk.h"
#include "pipeline/abort.h"
#include "pipeline/aes_decryption.h"
#include "pipeline/archive_input.h"
#include "pipeline/decryption.h"
#include "pipeline/exit_code.h"
#include "pipeline/output_sink.h"
#include "platform/platform.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/process_state.h"

// Room for the longest password once converted: a byte of the ANSI code page takes
// up to three of UTF-8.
const uint32_t KEY_TEXT_SIZE = 3 * LONGEST_PASSWORD + 1;
static_assert(RECODE_LIMIT > LONGEST_PASSWORD, "every password fits the conversions");

static char keyText[KEY_TEXT_SIZE]; // the password converted for the current entry

// The password as the entry's keys take it: in UTF-8 for an entry flagged UTF-8
// (bit 11), in the ANSI code page otherwise, whether it was typed (ANSI) or read from
// a file (either). Text that can't be converted is taken as it is.
static const char* entryPassword() {
    bool entryUtf8 = (localHeader.flags & UTF8_NAME_FLAG) != 0;
    if (entryUtf8 == (passwordUtf8 != 0)) return password;
    bool converted = entryUtf8 ? ansiToUtf8(password, keyText, KEY_TEXT_SIZE)
                               : utf8ToAnsi(password, keyText, KEY_TEXT_SIZE);
    return converted ? keyText : password;
}

bool checkEncryptionHeader() {
    if (!password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    if (readFile(archiveFile, header, ENCRYPTION_HEADER_SIZE) != int32_t(ENCRYPTION_HEADER_SIZE))
        showReadError(14);
    inputRemaining -= ENCRYPTION_HEADER_SIZE;
    initKeys(entryPassword());
    decryptBytes(header, ENCRYPTION_HEADER_SIZE);
    return header[ENCRYPTION_HEADER_SIZE - 1] ==
           encryptionCheckByte(dataDescriptorFlag, localHeader.dosTime, localHeader.crc32);
}

void startAesDecryption() {
    if (!aesFieldKnown()) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_UNSUPPORTED_AES),
                   outputName, aesField.vendorVersion, aesField.strength);
        showFatal(messageBuffer);
    }
    uint32_t headSize = aesSaltSize() + AES_VERIFIER_SIZE;
    if (localHeader.compressedSize < headSize + AES_CODE_SIZE)
        showFatal(catalogueText(CAT_INVALID_HEADER));
    if (!password) showPasswordFailure();
    uint8_t head[AES_MAX_SALT_SIZE + AES_VERIFIER_SIZE];
    if (readFile(archiveFile, head, headSize) != int32_t(headSize)) showReadError(14);
    inputRemaining -= headSize + AES_CODE_SIZE;
    AesStart started = startAesEntry(entryPassword(), head);
    if (started == AES_WRONG_PASSWORD) showPasswordFailure();
    if (started == AES_UNAVAILABLE) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_NO_AES), outputName);
        showFatal(messageBuffer);
    }
    localHeader.method = aesField.method;
}

void showPasswordFailure() {
    if (silentMode && !password) noteDeclined();
    showFatal(catalogueText(password ? CAT_BAD_PASSWORD : CAT_NO_PASSWORD));
}
