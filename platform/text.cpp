/*
 * Bounded text helpers for a build without a C runtime: length, copy, append, comparisons, path
 * splitting and a small printf-style formatter. The formatter sends every character through a
 * Writer that stops one byte before the end, so the closing terminator always has room. formatText
 * only gathers its variable arguments for formatTextList.
 */
#include "text.h"

uint32_t textLength(const char* text) {
    uint32_t n = 0;
    while (text[n]) n++;
    return n;
}

void textCopy(char* destination, const char* source, uint32_t size) {
    uint32_t i = 0;
    for (; i + 1 < size && source[i]; i++) destination[i] = source[i];
    destination[i] = 0;
}

void textAppend(char* destination, const char* source, uint32_t size) {
    uint32_t used = textLength(destination);
    // If the existing text already reaches size bytes, nothing is appended.
    if (used < size) textCopy(destination + used, source, size - used);
}

bool textEqual(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

static char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool textEqualNoCase(const char* a, const char* b) {
    while (*a && lowerAscii(*a) == lowerAscii(*b)) a++, b++;
    return lowerAscii(*a) == lowerAscii(*b);
}

namespace {
struct Writer {
    char* cursor;
    char* last; // where the terminator goes at the latest
    // Characters beyond last are dropped, so long output is cut rather than overrun.
    void put(char c) {
        if (cursor < last) *cursor++ = c;
    }
};
} // namespace

// Digits are collected least significant first and emitted reversed after any padding; 0x1f with
// width 8 and pad '0' gives "0000001f".
static void putNumber(Writer& out, uint32_t value, unsigned base, unsigned width, char pad,
                      bool negative) {
    char digits[12];
    unsigned n = 0;
    do {
        unsigned d = value % base;
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    if (negative) digits[n++] = '-';
    for (unsigned i = n; i < width; i++) out.put(pad);
    while (n) out.put(digits[--n]);
}

void formatTextList(char* destination, uint32_t size, const char* format, va_list arguments) {
    if (size == 0) return;
    Writer out = {destination, destination + size - 1};
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        p++;
        char pad = ' ';
        unsigned width = 0;
        if (*p == '0') pad = '0', p++;
        while (*p >= '0' && *p <= '9') width = width * 10 + unsigned(*p++ - '0');
        // The 'l' is skipped, so %lx and %08lx read the same 32-bit argument as %x.
        if (*p == 'l') p++;
        switch (*p) {
        case 's': {
            const char* s = va_arg(arguments, const char*);
            while (s && *s) out.put(*s++);
            break;
        }
        case 'd': {
            int32_t v = va_arg(arguments, int32_t);
            // Negating as unsigned keeps INT32_MIN in range: its magnitude 2147483648 fits
            // uint32_t.
            putNumber(out, v < 0 ? 0u - uint32_t(v) : uint32_t(v), 10, width, pad, v < 0);
            break;
        }
        case 'u': putNumber(out, va_arg(arguments, uint32_t), 10, width, pad, false); break;
        case 'x': putNumber(out, va_arg(arguments, uint32_t), 16, width, pad, false); break;
        case '%': out.put('%'); break;
        // A '%' ending the format steps back so the loop's p++ lands on the terminator.
        case 0: p--; break;
        default: out.put(*p); break;
        }
    }
    *out.cursor = 0;
}

void formatText(char* destination, uint32_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formatTextList(destination, size, format, arguments);
    va_end(arguments);
}

const char* fileNamePart(const char* path) {
    const char* part = path;
    if (!*path) return path;
    // The scan starts after the first character, so "/" returns itself, while for "a\b/c" it
    // returns "c".
    for (const char* p = path + 1; *p; p++)
        if (*p == '\\' || *p == '/') part = p + 1;
    return part;
}

bool textStartsWith(const char* text, const char* prefix) {
    while (*prefix && *text == *prefix) text++, prefix++;
    return *prefix == 0;
}
