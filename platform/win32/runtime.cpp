// The few C library routines the compiler may call on its own, since the stub
// links no C runtime. Kept byte-at-a-time: they serve small copies.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (n--) *d++ = *s++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return destination;
}

void* memset(void* destination, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    while (n--) *d++ = static_cast<unsigned char>(value);
    return destination;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; n; n--, x++, y++)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}
}
