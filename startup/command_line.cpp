#include "command_line.h"

#include "password_file.h"
#include "platform/silent.h"
#include "platform/text.h"
#include "process_state.h"
#include "resources/catalogue.h"

char* commandTailOf(char* commandLine) {
    char* p = commandLine;
    if (*p == '"') {
        p++;
        while (*p && *p != '"')
            p++;
    } else if (*p) {
        p++;
        while (*p && *p != ' ')
            p++;
    }
    if (*p) p++;
    return p;
}

bool hasInfoSwitch(const char* commandTail) {
    for (const char* p = commandTail; *p; p++)
        if (textStartsWith(p, "-info")) return true;
    return false;
}

// The password file switch's keyword, fixed too; the path follows the "=" at once.
const char PASSWORD_FILE_KEYWORD[] = "PASSWORDFILE=";

// The text after the next switch character from s on; null when there is none.
static char* afterSwitch(char* s) {
    while (*s && *s != '-' && *s != '/')
        s++;
    return *s ? s + 1 : nullptr;
}

// An argument that starts at s: the text up to the closing double quote when it
// is quoted (s is then past the opening one), else up to end (a blank, or the
// tail's end).
static uint32_t argumentLength(const char* s, bool quoted, char end) {
    uint32_t length = 0;
    while (s[length] && s[length] != (quoted ? '"' : end))
        length++;
    return length;
}

// "PASSWORDFILE=path" in any case at s names the password file; the tail stays as
// it is (upper-casing would spoil the path). Returns where the parse goes on: past
// the path, or s itself when s holds no such switch.
static char* takePasswordFileSwitch(char* s) {
    for (uint32_t i = 0; PASSWORD_FILE_KEYWORD[i]; i++)
        if ((s[i] & ~0x20) != (PASSWORD_FILE_KEYWORD[i] & ~0x20)) return s;
    s += sizeof PASSWORD_FILE_KEYWORD - 1;
    bool quoted = *s == '"';
    if (quoted) s++;
    uint32_t length = argumentLength(s, quoted, ' ');
    namePasswordFile(s, length);
    s += length;
    return *s == '"' ? s + 1 : s;
}

void parseCommandLine(char* commandTail) {
    const char* autoWord = catalogueText(CAT_AUTO);
    const char* noAutoWord = catalogueText(CAT_NOAUTO);
    const char* silentWord = catalogueText(CAT_SILENT);
    uint32_t autoLength = textLength(autoWord), noAutoLength = textLength(noAutoWord);
    char* s = afterSwitch(commandTail);
    if (!s) return;
    // The password file switch stands first; the unattended-mode switch may follow.
    char* rest = takePasswordFileSwitch(s);
    if (rest != s && !(s = afterSwitch(rest))) return;
    uint32_t shorter = autoLength < noAutoLength ? autoLength : noAutoLength;
    if (textLength(s) < shorter) return;
    // Clearing bit 0x20 upper-cases letters, and changes digits, ':' and many other
    // bytes of the word too; that is the switch's documented behaviour.
    for (char* p = s; *p && *p != ' '; p++)
        *p = char(*p & ~0x20);
    if (textStartsWith(s, noAutoWord)) {
        autoMode = 0;
        return;
    }
    bool silent = textStartsWith(s, silentWord);
    if (!silent && !textStartsWith(s, autoWord)) return;
    if (silent) silentMode = 1;
    autoMode = 1;
    s += silent ? textLength(silentWord) : autoLength;
    while (*s == ' ')
        s++;
    if (!*s) return;
    bool quoted = *s == '"';
    if (quoted) s++;
    // The folder is measured before it is copied: one longer than a path can be
    // is refused whole (unzipFolder keeps its value), never cut into another folder.
    uint32_t length = argumentLength(s, quoted, 0);
    if (length >= PATH_SIZE) return;
    textCopy(unzipFolder, s, length + 1);
}
