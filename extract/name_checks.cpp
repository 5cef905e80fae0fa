// The rules are Windows's, applied on every platform so that both builds refuse
// the same names:
// - a component of dots and blanks only, with two dots or more, climbs out
//   (Windows drops trailing dots and blanks, so ".. " and "..." act as "..");
// - a ":" anywhere names a drive ("C:x") or an alternate data stream ("a:b");
// - a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) opens the
//   device whatever extension or trailing blanks follow it, in any case.
// A leading separator needs no rule here: the output path drops one, and a second
// one only doubles a separator under the target folder.
#include "name_checks.h"

#include <stdint.h>

#include "platform/text.h"

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

static char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

static bool climbsOut(const char* start, const char* end) {
    int dots = 0;
    for (const char* p = start; p < end; p++) {
        if (*p == '.') dots++;
        else if (*p != ' ') return false;
    }
    return dots >= 2;
}

static bool isDeviceName(const char* start, const char* end) {
    // The device is named by the text before the first dot, trailing blanks dropped.
    const char* stem = start;
    while (stem < end && *stem != '.') stem++;
    while (stem > start && stem[-1] == ' ') stem--;
    char base[8];
    uint32_t n = uint32_t(stem - start);
    if (n < 3 || n > 7) return false;
    for (uint32_t i = 0; i < n; i++) base[i] = upper(start[i]);
    base[n] = 0;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (textEqual(base, device)) return true;
    return n == 4 && (textStartsWith(base, "COM") || textStartsWith(base, "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool isUnsafeName(const char* name) {
    const char* start = name;
    for (const char* p = name;; p++) {
        if (*p == ':') return true;
        if (*p && !isSeparator(*p)) continue;
        if (climbsOut(start, p) || isDeviceName(start, p)) return true;
        if (!*p) return false;
        start = p + 1;
    }
}
