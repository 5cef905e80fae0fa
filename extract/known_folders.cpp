/*
 * Remembers one checked drive letter and one folder known to exist, with the name encoding it was
 * recorded in, so a later path can be matched against them without asking the file system.
 */
#include "known_folders.h"

#include "platform/platform.h"

static char knownDrive; // 0: none
static char knownFolder[UTF8_PATH_SIZE];
static uint32_t knownLength; // 0: none
static int knownUtf8;        // the encoding knownFolder is in

void forgetKnownFolders() {
    knownDrive = 0;
    knownLength = 0;
}

bool driveKnown(char letter) {
    return letter == knownDrive;
}
void rememberDrive(char letter) {
    knownDrive = letter;
}

bool folderKnown(const char* path, uint32_t length) {
    if (!knownLength || knownUtf8 != entryNameUtf8 || length > knownLength) return false;
    for (uint32_t i = 0; i < length; i++)
        if (path[i] != knownFolder[i]) return false;
    // A prefix counts only if it ends at a separator of the known folder: with "C:\ab" known,
    // "C:\a" does not match.
    return length == knownLength || knownFolder[length] == '\\';
}

void rememberFolder(const char* path, uint32_t length) {
    // A folder too long to store is recorded as length 0, meaning none is known.
    if (length >= UTF8_PATH_SIZE) length = 0;
    for (uint32_t i = 0; i < length; i++)
        knownFolder[i] = path[i];
    knownLength = length;
    knownUtf8 = entryNameUtf8;
}
