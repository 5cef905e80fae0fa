// The scan goes byte by byte: no double-byte code page has "%" (0x25) as a trail
// byte, so a "%" is always a character of its own.
#include "folder_variables.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"

// The name as written, and the one that holds the native folder on 64-bit Windows.
static const char* const NATIVE_FOLDER_NAMES[][2] = {
    {"ProgramFiles", "ProgramW6432"},
    {"CommonProgramFiles", "CommonProgramW6432"},
};

// The value written at `at` (room bytes): its length, 0 when undefined or empty,
// room or more when it does not fit.
static uint32_t variableValue(const char* name, char* at, uint32_t room) {
    for (const auto& names : NATIVE_FOLDER_NAMES)
        if (textEqualNoCase(name, names[0])) {
            uint32_t n = environmentValue(names[1], at, room);
            if (n) return n;
        }
    return environmentValue(name, at, room);
}

int expandFolderVariables(const char* text, char* result) {
    uint32_t length = 0;
    const char* p = text;
    for (; *p; p++) {
        const char* end = p + 1;
        if (*p == '%')
            while (*end && *end != '%')
                end++;
        uint32_t room = PATH_SIZE - length;
        if (*p != '%' || !*end || end == p + 1) {
            // A plain character, a "%" without its closing one, or "%%" as one "%".
            if (room <= 1) break;
            result[length++] = *p;
        } else {
            char name[PATH_SIZE];
            textCopy(name, p + 1, uint32_t(end - p));
            uint32_t n = variableValue(name, result + length, room);
            if (n == 0) {
                textCopy(result, name, PATH_SIZE);
                return CAT_UNDEFINED_VARIABLE;
            }
            if (n >= room) break;
            length += n;
        }
        if (*p == '%' && *end) p = end;
    }
    if (*p) {
        textCopy(result, text, PATH_SIZE);
        return CAT_FOLDER_TOO_LONG;
    }
    result[length] = 0;
    return 0;
}

bool expandUnzipFolder() {
    if (unzipFolderExpanded) return true;
    char expanded[PATH_SIZE];
    if (int refusal = expandFolderVariables(unzipFolder, expanded)) {
        formatText(messageBuffer, MESSAGE_BUFFER_SIZE, catalogueText(refusal), expanded);
        return false;
    }
    textCopy(unzipFolder, expanded, PATH_SIZE);
    unzipFolderExpanded = 1;
    return true;
}
