// Disks of a spanned set: the volume label names the disk ("PKBACK# 001"), the
// user is prompted until the wanted one is in the drive, and the volume file is
// opened under the self-extractor's name with .EXE or .ZIP. Also the name reads
// of the walk, which share the plain-read rules of this file.
#include "abort.h"
#include "archive_input.h"
#include "platform/text.h"
#include "resources/catalogue.h"
#include "startup/process_state.h"

const uint32_t LABEL_SIZE = 32;
// archivePath with its extension replaced may grow by the length of ".EXE".
const uint32_t VOLUME_NAME_SIZE = PATH_SIZE + 4;

static bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A label whose number part holds no digit at all counts as no label: the search
// stops at the label's end rather than read on past it.
uint16_t readDiskNumber(const char* drive) {
    char root[4] = {drive[0], drive[1], '\\', 0};
    char label[LABEL_SIZE + 1];
    if (!volumeLabel(root, label, LABEL_SIZE)) return NO_DISK;
    label[LABEL_SIZE] = 0;
    if (!textStartsWith(label, "PKBACK#")) return NO_DISK;
    const char* p = label;
    while (*p && *p != ' ' && *p != '.')
        p++;
    if (!*p) return NO_DISK;
    while (*p && !isDigit(*p))
        p++;
    if (!*p) return NO_DISK;
    uint16_t number = 0;
    for (; isDigit(*p); p++)
        number = uint16_t(number * 10 + (*p - '0'));
    return number;
}

static void volumeFileName(char* name, int exeNames) {
    textCopy(name, archivePath, VOLUME_NAME_SIZE);
    uint32_t n = textLength(name);
    uint32_t dot = n;
    for (uint32_t i = n; i > 0; i--)
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    // A path without any "." gets the extension appended.
    name[dot] = 0;
    textAppend(name, exeNames ? ".EXE" : ".ZIP", VOLUME_NAME_SIZE);
}

void changeDisk(uint16_t wanted, int exeNames) {
    if (archiveFile) {
        closeFile(archiveFile);
        archiveFile = 0;
    }
    char drive[3] = {archivePath[0], ':', 0};
    for (;;) {
        uint16_t n = readDiskNumber(drive);
        while (n == NO_DISK) {
            formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_WRONG_DISK),
                       int32_t(wanted));
            int answer =
                showMessageBox(messageBuffer, SFX_CAPTION, BOX_ABORTRETRYIGNORE | BOX_ICONQUESTION);
            if (answer == ANSWER_IGNORE) {
                n = wanted;
            } else if (answer == ANSWER_RETRY) {
                n = readDiskNumber(drive);
            } else {
                abortSilently();
            }
        }
        currentDisk = n;
        if (n == wanted) break;
        if (wanted == 0)
            formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_INSERT_LAST_DISK),
                       drive);
        else
            formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(CAT_INSERT_DISK),
                       int32_t(wanted), drive);
        if (!askOkCancel(messageBuffer)) abortSilently();
    }
    char name[VOLUME_NAME_SIZE];
    volumeFileName(name, exeNames);
    archiveFile = openFileRead(name, true);
    if (archiveFile == FILE_ERROR) {
        archiveFile = 0;
        showHeaderCorrupt();
    }
}

void readNameField(uint32_t length, char* text) {
    if (readArchive(text, length) != int32_t(length)) showReadError(1);
    text[length] = 0;
}
