// Candidates for the default folder are tried in a local buffer and copied out
// only when one works. A value that does not fit its buffer (an environment value
// of 261 characters or more, a Windows folder of 250 or more) is skipped, never
// used cut short.
#include "folders.h"

#include "folder_variables.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"

// The Windows folder is fetched with room for 249 characters, so that
// "\TEMP" always fits behind it.
const uint32_t WINDOWS_FOLDER_CAPACITY = 250;

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasUnsupportedChars(const char* path) {
    if (!path) return false;
    for (const char* p = path; *p;) {
        const char* next = nextChar(p);
        if (next - p > 1 && (isSeparator(p[0]) || isSeparator(p[1]))) return true;
        if (next == p) break; // a stepping that does not advance must not hang us
        p = next;
    }
    return false;
}

void appendBackslash(char* path, uint32_t size) {
    uint32_t n = textLength(path);
    if (n > 0 && isSeparator(path[n - 1])) return;
    textAppend(path, "\\", size);
}

void stripTrailingBackslash(char* path) {
    uint32_t n = textLength(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':')
        path[n - 1] = 0;
}

bool tempFromEnvironment(const char* name, char* buffer) {
    uint32_t n = environmentValue(name, buffer, PATH_SIZE);
    if (n == 0 || n >= PATH_SIZE) return false;
    return !hasUnsupportedChars(buffer);
}

bool ensureTempFolder(char* buffer) {
    const char* temp = catalogueText(CAT_TEMP);
    appendBackslash(buffer, PATH_SIZE);
    uint32_t n = textLength(buffer);
    if (!isSeparator(buffer[n - 1]) || n + textLength(temp) >= PATH_SIZE) return false;
    textAppend(buffer, temp, PATH_SIZE);
    switch (findPath(buffer, nullptr)) {
    case PATH_NONE: return createFolder(buffer);
    case PATH_FOLDER: return true;
    default: return false;
    }
}

bool tempUnderWindows(char* buffer) {
    uint32_t n = windowsFolder(buffer, WINDOWS_FOLDER_CAPACITY);
    if (n == 0 || n >= WINDOWS_FOLDER_CAPACITY) return false;
    return ensureTempFolder(buffer) && !hasUnsupportedChars(buffer);
}

bool defaultTempFolder(char* target) {
    char candidate[PATH_SIZE];
    candidate[0] = 0;
    if (!tempFromEnvironment("TMP", candidate) && !tempFromEnvironment("TEMP", candidate) &&
        !tempUnderWindows(candidate))
        return false;
    stripTrailingBackslash(candidate);
    textCopy(target, candidate, PATH_SIZE);
    return true;
}

// The field shows the folder with its variables filled in where that works; a
// refusal is shown when the Unzip command takes the folder.
void resolveUnzipFolder() {
    if (!unzipFolder[0]) {
        defaultTempFolder(unzipFolder);
    } else if (textEqualNoCase(unzipFolder, ".")) {
        char current[PATH_SIZE];
        uint32_t n = currentFolder(current, PATH_SIZE);
        if (n > 0 && n < PATH_SIZE) textCopy(unzipFolder, current, PATH_SIZE);
    } else {
        expandUnzipFolder();
        return;
    }
    unzipFolderExpanded = 1;
}
