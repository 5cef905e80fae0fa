// The few C library routines the compiler may call on its own, since the stub
// links no C runtime. Copies and fills are string instructions: as small as a
// byte loop, and they carry the output's bytes at the speed of the processor's
// own copy. The direction flag is clear at every call, as both ABIs require.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t n) {
    void* d = destination;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(n) : : "memory");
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
    void* d = destination;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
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
