#include "command_line.h"

#include "platform/silent.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"

char* commandTailOf(char* commandLine) {
    char* p = commandLine;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
    } else if (*p) {
        p++;
        while (*p && *p != ' ') p++;
    }
    if (*p) p++;
    return p;
}

bool hasInfoSwitch(const char* commandTail) {
    for (const char* p = commandTail; *p; p++)
        if (textStartsWith(p, "-info")) return true;
    return false;
}

// The silent switch's keyword: fixed, not in the catalogue.
const char SILENT_KEYWORD[] = "SILENT";

void parseCommandLine(char* commandTail) {
    const char* autoWord = catalogueText(CAT_AUTO);
    const char* noAutoWord = catalogueText(CAT_NOAUTO);
    uint32_t autoLength = textLength(autoWord), noAutoLength = textLength(noAutoWord);
    char* s = commandTail;
    while (*s && *s != '-' && *s != '/') s++;
    if (!*s) return;
    s++;
    uint32_t shorter = autoLength < noAutoLength ? autoLength : noAutoLength;
    if (textLength(s) < shorter) return;
    // Clearing bit 0x20 upper-cases letters, and changes digits, ':' and many other
    // bytes of the word too; that is the switch's documented behaviour.
    for (char* p = s; *p && *p != ' '; p++) *p = char(*p & ~0x20);
    if (textStartsWith(s, noAutoWord)) {
        autoMode = 0;
        return;
    }
    bool silent = textStartsWith(s, SILENT_KEYWORD);
    if (!silent && !textStartsWith(s, autoWord)) return;
    if (silent) silentMode = 1;
    autoMode = 1;
    s += silent ? sizeof SILENT_KEYWORD - 1 : autoLength;
    while (*s == ' ') s++;
    if (!*s) return;
    bool quoted = *s == '"';
    if (quoted) s++;
    // The folder is measured before it is copied: one longer than a path can be
    // is refused whole (unzipFolder keeps its value), never cut into another folder.
    uint32_t length = 0;
    while (s[length] && !(quoted && s[length] == '"')) length++;
    if (length >= PATH_SIZE) return;
    textCopy(unzipFolder, s, length + 1);
}
