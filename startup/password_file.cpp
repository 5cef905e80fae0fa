// Reads the password file's first line at start-up, through the platform's file
// calls. Only the first PASSWORD_FILE_LIMIT bytes are read, into a buffer of that
// size that is wiped afterwards; a line that does not end within them, an empty
// one, or one with a zero byte (a UTF-16 file) is refused rather than cut, since
// a cut password would only fail later as a wrong one.
#include "password_file.h"

#include "pipeline/abort.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"

int passwordFileNamed;            // a file was named
char passwordFilePath[PATH_SIZE]; // the named file, for opening and messages
static bool pathTooLong;          // its name was cut to fit passwordFilePath

const uint8_t BYTE_ORDER_MARK[3] = {0xEF, 0xBB, 0xBF};

void namePasswordFile(const char* path, uint32_t length) {
    passwordFileNamed = 1;
    pathTooLong = length >= PATH_SIZE;
    textCopy(passwordFilePath, path, pathTooLong ? PATH_SIZE : length + 1);
}

[[noreturn]] static void refusePasswordFile(int message) {
    formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(message), passwordFilePath);
    showFatal(messageBuffer);
}

void takePasswordFile() {
    if (!passwordFileNamed) return;
    uint8_t text[PASSWORD_FILE_LIMIT];
    FileHandle file = pathTooLong ? FILE_ERROR : openFileRead(passwordFilePath, false);
    if (file == FILE_ERROR) refusePasswordFile(CAT_PASSWORD_FILE_UNREADABLE);
    int32_t count = readFile(file, text, PASSWORD_FILE_LIMIT);
    closeFile(file);
    if (count < 0) refusePasswordFile(CAT_PASSWORD_FILE_UNREADABLE);
    uint32_t start = 0, end = 0, read = uint32_t(count);
    if (read >= 3 && text[0] == BYTE_ORDER_MARK[0] && text[1] == BYTE_ORDER_MARK[1] &&
        text[2] == BYTE_ORDER_MARK[2])
        start = end = 3;
    while (end < read && text[end] && text[end] != '\n')
        end++;
    // The line ends at a line feed, or at the file's end when that came before the limit.
    bool ended = end < read ? text[end] == '\n' : read < PASSWORD_FILE_LIMIT;
    if (end > start && text[end - 1] == '\r') end--;
    uint32_t length = end - start;
    if (ended && length) password = static_cast<char*>(allocZeroed(length + 1));
    for (uint32_t i = 0; password && i < length; i++)
        password[i] = char(text[start + i]);
    passwordUtf8 = start != 0 || (password && isUtf8(password));
    for (volatile uint8_t* p = text; p < text + PASSWORD_FILE_LIMIT; p++)
        *p = 0;
    if (!password)
        refusePasswordFile(ended && length ? CAT_PASSWORD_FILE_UNREADABLE
                                           : CAT_PASSWORD_FILE_NO_LINE);
}

bool passwordToAsk() {
    return passwordNeeded && !passwordFileNamed;
}
