// The rules are Windows's, applied on every platform so that both builds make the
// same names:
// - a component of dots and blanks only, with two dots or more, climbs out
//   (Windows drops trailing dots and blanks, so ".. " and "..." act as ".."):
//   refused;
// - ":" (a drive or a stream), < > " | ? * and control characters become "_";
// - a trailing dot or blank, which Windows would drop, becomes "_"; "." alone
//   stays, as the folder it names is the one it stands in;
// - a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) opens the
//   device whatever extension or trailing blanks follow it, in any case: it gets
//   "_" in front.
// A leading separator needs no rule here: the output path drops one, and a second
// one only doubles a separator under the target folder.
#include "name_checks.h"

#include "platform/platform.h"
#include "platform/text.h"

static bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

static char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

static bool climbsOut(const char* start, const char* end) {
    int dots = 0;
    for (const char* p = start; p < end; p++) {
        if (*p == '.')
            dots++;
        else if (*p != ' ')
            return false;
    }
    return dots >= 2;
}

static bool isDeviceName(const char* start, const char* end) {
    // The device is named by the text before the first dot, trailing blanks dropped.
    const char* stem = start;
    while (stem < end && *stem != '.')
        stem++;
    while (stem > start && stem[-1] == ' ')
        stem--;
    char base[8];
    uint32_t n = uint32_t(stem - start);
    if (n < 3 || n > 7) return false;
    for (uint32_t i = 0; i < n; i++)
        base[i] = upper(start[i]);
    base[n] = 0;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (textEqual(base, device)) return true;
    return n == 4 && (textStartsWith(base, "COM") || textStartsWith(base, "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

static bool isForbidden(char c) {
    for (const char* f = ":<>\"|?*"; *f; f++)
        if (c == *f) return true;
    return uint8_t(c) < 32;
}

NameVerdict makeWindowsName(char* name, uint32_t size, bool dbcsName) {
    // A "_" in front takes a component of three characters or more and its
    // separator, so a third more than the 260 characters always fits.
    char made[PATH_SIZE + PATH_SIZE / 3];
    uint32_t n = 0;
    const char* start = name;
    for (const char* p = name;; p++) {
        if (*p && !isSeparator(*p)) continue;
        if (climbsOut(start, p)) return NAME_UNSAFE;
        if (isDeviceName(start, p)) made[n++] = '_';
        bool dotAlone = p - start == 1 && *start == '.';
        for (const char* c = start; c < p; c++) {
            char k = *c; // a lead byte is never forbidden, nor a dot or blank
            if (isForbidden(k) || (c + 1 == p && !dotAlone && (k == '.' || k == ' '))) k = '_';
            // A trail byte may be "|" (or "\", which the walk has always split at).
            if (dbcsName && nextChar(c) == c + 2 && c + 1 < p) {
                made[n++] = k;
                k = *++c;
            }
            made[n++] = k;
        }
        if (!*p) break;
        made[n++] = *p;
        start = p + 1;
    }
    made[n] = 0;
    if (n >= size) return NAME_TOO_LONG;
    textCopy(name, made, size);
    return NAME_WRITTEN;
}

bool isUnsafeName(const char* name) {
    char copy[PATH_SIZE];
    textCopy(copy, name, PATH_SIZE);
    return makeWindowsName(copy, PATH_SIZE, false) == NAME_UNSAFE;
}
